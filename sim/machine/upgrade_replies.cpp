/*
 * Answers the upgrade commands by changing MachineState. Each payload begins with an MD5 of the
 * rest, and a wrong digest, size or order gets the status kRefused. The ARM path runs in order:
 * Enter clears earlier transfers, Query reports state 9 once pollsToReady polls pass, Block stores
 * resource blocks by index, Program stores the program, and Header patches it and keeps its
 * version record. End installs CRCs and versions only when a header has arrived, and VersionBlock
 * reports the installed records afterwards.
 */
#include "upgrade_replies.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "command_replies.h"
#include "crc.h"
#include "fixed_text.h"
#include "machine_state.h"
#include "md5.h"

namespace machinesim {

using namespace ostrevan;
using namespace ostrevan::command;

namespace {

constexpr std::uint32_t kRefused = static_cast<std::uint32_t>(-1);
constexpr std::uint32_t kReadyState = 9;
constexpr std::size_t kArmProgramPayload = 0x1C010;
constexpr std::size_t kResourcePayload = kMd5Size + 4 + kResourceBlockSize;

bool Sealed(std::span<const std::uint8_t> payload)
{
    if (payload.size() < kMd5Size)
        return false;
    std::array<std::uint8_t, kMd5Size> digest{};
    // The digest covers everything after the first kMd5Size bytes and must equal those leading
    // bytes.
    Md5Digest(digest, payload.data() + kMd5Size, payload.size() - kMd5Size);
    return std::memcmp(digest.data(), payload.data(), kMd5Size) == 0;
}

std::uint32_t VersionOf(const VERSION_RECORD& record)
{
    const std::string_view text = FixedText(record.version);
    std::uint32_t value = 0;
    // Parsing stops at the first non-digit, and text with no leading digits leaves the value at 0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

MachineReply Status(std::uint32_t status) { return {status, {}}; }

MachineReply Image(MachineState& machine, std::uint16_t code, std::span<const std::uint8_t> payload)
{
    if (!Sealed(payload))
        return Status(kRefused);
    const auto image = payload.subspan(kMd5Size);
    machine.images[code] = Bytes(image.begin(), image.end());
    // An image shorter than 4 bytes is still stored but leaves the versions as they are. DSP codes
    // write versions[0]; the others write versions[1].
    if (image.size() >= 4) {
        const bool dsp = code == kOldDspImage || code == kDspImage;
        std::memcpy(&machine.versions[dsp ? 0 : 1], image.data(), 4);
    }
    return {};
}

MachineReply Query(MachineState& machine)
{
    UpgradeSide& side = machine.upgrade;
    // Short-circuiting counts polls only in upgrade mode with pollsToReady >= 0. With pollsToReady
    // 3, the third poll after Enter sets state 9; with -1, the state never changes here.
    if (machine.inArmUpgrade && side.pollsToReady >= 0 && ++side.pollsSinceEnter >= side.pollsToReady)
        machine.armUpgradeState = kReadyState;
    // The reply holds the 4-byte state word, then 3 bytes of armUpgradeBytes, then a zero byte.
    Bytes data(8, 0);
    std::memcpy(data.data(), &machine.armUpgradeState, 4);
    std::memcpy(data.data() + 4, machine.armUpgradeBytes.data(), 3);
    return {0, data};
}

MachineReply Enter(MachineState& machine)
{
    UpgradeSide& side = machine.upgrade;
    machine.inArmUpgrade = true;
    side.pollsSinceEnter = 0;
    // Re-entering discards any partial transfer, so End can only install what arrived after this
    // call.
    side.blocks.clear();
    side.blockCounts.clear();
    side.armProgram.clear();
    side.armHeader.reset();
    return {};
}

// Every block received so far must match the CRC the CRC block gives it.
bool BlocksMatchCrcBlock(const UpgradeSide& side, std::span<const std::uint8_t> crcBlock)
{
    for (const auto& [index, block] : side.blocks) {
        // Only indexes below kCrcBlockEntry have entries in the CRC block, so the CRC block itself
        // and any later indexes are skipped.
        if (index >= kCrcBlockEntry)
            continue;
        // Each CRC is a little-endian 16-bit value at offset 2*index.
        const auto stored = static_cast<std::uint16_t>(crcBlock[2 * index] | (crcBlock[2 * index + 1] << 8));
        if (Crc16Modbus(block.data(), block.size()) != stored)
            return false;
    }
    return true;
}

MachineReply Block(MachineState& machine, std::span<const std::uint8_t> payload)
{
    UpgradeSide& side = machine.upgrade;
    if (!machine.inArmUpgrade || payload.size() != kResourcePayload || !Sealed(payload))
        return Status(kRefused);
    std::uint16_t count = 0;
    std::uint16_t index = 0;
    std::memcpy(&count, payload.data() + kMd5Size, 2);
    std::memcpy(&index, payload.data() + kMd5Size + 2, 2);
    // Both the index and the count must lie within kResourceEntryCount, and the count must not be
    // zero.
    if (index >= kResourceEntryCount || count == 0 || count > kResourceEntryCount)
        return Status(kRefused);
    const auto block = payload.subspan(kMd5Size + 4);
    // A repeated index replaces its earlier block, while blockCounts gains one entry per accepted
    // call.
    side.blocks[index] = Bytes(block.begin(), block.end());
    side.blockCounts.push_back(count);
    // The CRC block is stored before the check, and it checks only the blocks received so far.
    if (index == kCrcBlockEntry && !BlocksMatchCrcBlock(side, block))
        return Status(kRefused);
    return {};
}

MachineReply Program(MachineState& machine, std::span<const std::uint8_t> payload)
{
    if (!machine.inArmUpgrade || payload.size() != kArmProgramPayload || !Sealed(payload))
        return Status(kRefused);
    // The stored program is the payload without its digest, and Header later needs it to be
    // non-empty.
    machine.images[kArmProgram] = Bytes(payload.begin() + kMd5Size, payload.end());
    machine.upgrade.armProgram = machine.images[kArmProgram];
    return {};
}

MachineReply Header(MachineState& machine, std::span<const std::uint8_t> payload)
{
    UpgradeSide& side = machine.upgrade;
    if (!machine.inArmUpgrade || side.armProgram.empty() || payload.size() != kArmHeaderSize || !Sealed(payload))
        return Status(kRefused);
    const auto record = VersionRecordAt(payload.subspan(kMd5Size));
    // The header's version record must parse and match its own CRC.
    if (!record || VersionRecordCrc(*record) != record->crc32)
        return Status(kRefused);
    // The header replaces the program's first 1024 bytes.
    std::memcpy(side.armProgram.data(), payload.data() + kMd5Size, kArmHeaderSize - kMd5Size);
    side.armHeader = *record;
    return {};
}

// Leaving upgrade mode installs what a complete transfer brought.
MachineReply End(MachineState& machine)
{
    UpgradeSide& side = machine.upgrade;
    ++side.endUpgrades;
    // Without an accepted header, End installs nothing but still leaves upgrade mode and counts
    // the call.
    if (machine.inArmUpgrade && side.armHeader) {
        for (const auto& [index, block] : side.blocks) {
            if (index < kCrcBlockEntry)
                side.resourceCrcs[index] = Crc16Modbus(block.data(), block.size());
        }
        if (const auto found = side.blocks.find(kResourceRecordEntry); found != side.blocks.end()) {
            side.resourceRecord = *VersionRecordAt(found->second);
            machine.versions[3] = VersionOf(side.resourceRecord);
        }
        side.armRecord = *side.armHeader;
        machine.versions[2] = VersionOf(side.armRecord);
    }
    machine.inArmUpgrade = false;
    machine.armUpgradeState = 0;
    return {};
}

}  // namespace

Bytes VersionBlock(const UpgradeSide& side)
{
    // The armRecord sits at 16, the CRC table at 1040 and the resource record at 5136. The digest
    // written into the first bytes makes the block pass the same Sealed check the machine applies.
    Bytes block(kVersionBlockSize, 0);
    std::memcpy(block.data() + 16, &side.armRecord, sizeof side.armRecord);
    std::memcpy(block.data() + 1040, side.resourceCrcs.data(), sizeof side.resourceCrcs);
    std::memcpy(block.data() + 5136, &side.resourceRecord, sizeof side.resourceRecord);
    Md5Digest(std::span<std::uint8_t, kMd5Size>(block.data(), kMd5Size), block.data() + kMd5Size,
              block.size() - kMd5Size);
    return block;
}

std::optional<MachineReply> AnswerUpgrade(MachineState& machine, std::uint16_t code,
                                          std::span<const std::uint8_t> payload)
{
    // While the side is disabled, every code falls through to the caller's own handling.
    if (!machine.upgrade.enabled)
        return std::nullopt;
    switch (code) {
    case kOldDspImage: case kOldFpgaImage: case kDspImage: case kFpgaImage:
        return Image(machine, code, payload);
    case kQueryArmUpgrade:
        return Query(machine);
    case kEnterArmUpgrade:
        return Enter(machine);
    case kReadVersionBlock:
        return MachineReply{0, VersionBlock(machine.upgrade)};
    case kResourceBlock:
        return Block(machine, payload);
    case kArmProgram:
        return Program(machine, payload);
    case kArmHeader:
        return Header(machine, payload);
    case kEndUpgrade:
        return End(machine);
    case kUpgradeHandshake:
        // A refused handshake is answered by closing the connection with no data; otherwise the
        // caller handles the handshake.
        if (machine.upgrade.refuseHandshake) {
            MachineReply reply;
            reply.closeConnection = true;
            return reply;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

}  // namespace machinesim
