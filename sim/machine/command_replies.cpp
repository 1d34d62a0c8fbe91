/*
 * Answers one request of the simulated machine's command set against the shared MachineState,
 * giving a status, reply data, an optional delay, or a dropped connection. The upgrade handler
 * sees each request first, and the general switch answers only when the upgrade handler returns
 * nothing. After either one, any status or data forced for that code replaces what was worked out.
 * Images, settings and the blacklist arrive sealed: the first kMd5Size bytes hold the MD5 of the
 * bytes that follow them, and a request whose digest does not match changes nothing.
 */
#include "command_replies.h"

#include <cstring>

#include "md5.h"
#include "tuning_replies.h"

namespace machinesim {

using namespace ostrevan;
using namespace ostrevan::command;

namespace {

// These are the status words sent back to the station: 0 accepted, 1 digest mismatch, 2 wrong
// length or format.
constexpr std::uint32_t kAccepted = 0;
constexpr std::uint32_t kDigestWrong = 1;
constexpr std::uint32_t kLengthWrong = 2;

// The reply carries the object's raw bytes in host layout, padding included.
template <typename T>
Bytes AsBytes(const T& value)
{
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The payload must be exactly the size of the object; otherwise the value is left untouched and
// false is returned.
template <typename T>
bool ReadPayload(std::span<const std::uint8_t> payload, T& value)
{
    if (payload.size() != sizeof value)
        return false;
    std::memcpy(&value, payload.data(), sizeof value);
    return true;
}

// The digest covers everything after the first kMd5Size bytes and is compared with those bytes. A
// payload of exactly kMd5Size bytes is checked against the digest of no data at all.
bool DigestMatches(std::span<const std::uint8_t> sealed)
{
    if (sealed.size() < kMd5Size)
        return false;
    std::array<std::uint8_t, kMd5Size> digest{};
    Md5Digest(digest, sealed.data() + kMd5Size, sealed.size() - kMd5Size);
    return std::memcmp(digest.data(), sealed.data(), kMd5Size) == 0;
}

// The stored image leaves out the digest and replaces any earlier image under the same code.
std::uint32_t StoreImage(MachineState& machine, std::uint16_t code, std::span<const std::uint8_t> payload)
{
    if (!DigestMatches(payload))
        return kDigestWrong;
    machine.images[code] = Bytes(payload.begin() + kMd5Size, payload.end());
    return kAccepted;
}

// The length is checked before the digest, so a payload of the wrong size reports 2 even when its
// digest would also fail.
std::uint32_t StoreSettings(MachineState& machine, std::span<const std::uint8_t> payload)
{
    if (payload.size() != sizeof(MACHINE_SETTINGS))
        return kLengthWrong;
    if (!DigestMatches(payload))
        return kDigestWrong;
    std::memcpy(machine.settings.body.data(), payload.data() + kMd5Size, kSettingsBodySize);
    return kAccepted;
}

// The head is read from the start of the payload, but entryOffset counts from just after the
// digest.
std::uint32_t StoreBlacklist(MachineState& machine, std::span<const std::uint8_t> payload)
{
    SERIAL_LIST_HEAD head;
    if (payload.size() < sizeof head)
        return kLengthWrong;
    if (!DigestMatches(payload))
        return kDigestWrong;
    std::memcpy(&head, payload.data(), sizeof head);
    // The end is summed in 64 bits so that a large count or offset cannot wrap around. For
    // example, entryOffset 16 and count 3 need kMd5Size + 16 + 3 * kSerialEntrySize bytes.
    const std::uint64_t end = kMd5Size + std::uint64_t{head.entryOffset} + kSerialEntrySize * std::uint64_t{head.count};
    if (head.version != kSerialListVersion || end > payload.size())
        return kLengthWrong;
    // The old list is cleared only after every check has passed, so a rejected upload keeps the
    // previous blacklist.
    machine.blacklist.clear();
    for (std::uint32_t i = 0; i < head.count; ++i) {
        const auto* entry = reinterpret_cast<const char*>(payload.data() + kMd5Size + head.entryOffset
                                                          + kSerialEntrySize * i);
        // Each serial number stops at its first zero byte and is at most kSerialEntrySize - 1
        // characters long.
        machine.blacklist.emplace_back(entry, strnlen(entry, kSerialEntrySize - 1));
    }
    return kAccepted;
}

// No reply: the machine drops the connection.
MachineReply Dropped()
{
    MachineReply reply;
    reply.closeConnection = true;
    return reply;
}

// An empty payload reads the current parameters back. A non-empty one is an upload: failUpload
// drops the connection, and a payload of the wrong size gets status 2 and leaves the parameters
// unchanged.
MachineReply CisParameters(MachineState& machine, std::span<const std::uint8_t> payload)
{
    if (payload.empty())
        return {kAccepted, AsBytes(machine.cisParameters)};
    if (machine.cisSensor && machine.cisSensor->faults.failUpload)
        return Dropped();
    return {ReadPayload(payload, machine.cisParameters) ? kAccepted : kLengthWrong, {}};
}

// An empty payload asks for the image itself, and only that request can be dropped by failCapture.
// A non-empty payload stores the parameters for the next capture and gets an empty status-0 reply.
MachineReply Capture(MachineState& machine, std::span<const std::uint8_t> payload)
{
    if (payload.empty() && machine.cisSensor && machine.cisSensor->faults.failCapture)
        return Dropped();
    if (payload.empty()) {
        MachineReply reply{kAccepted, CaptureImage(machine)};
        if (machine.cisSensor)
            reply.delay = machine.cisSensor->captureDelay;
        return reply;
    }
    // The four optional extra bytes hold the selector. Without them the selector is reset to -1,
    // so an earlier selector never carries over to the next capture.
    if (payload.size() != sizeof(CIS_PARAMETERS) && payload.size() != sizeof(CIS_PARAMETERS) + 4)
        return {kLengthWrong, {}};
    std::memcpy(&machine.cisParameters, payload.data(), sizeof(CIS_PARAMETERS));
    machine.captureSelector = -1;
    if (payload.size() > sizeof(CIS_PARAMETERS))
        std::memcpy(&machine.captureSelector, payload.data() + sizeof(CIS_PARAMETERS), 4);
    return {};
}

// Every light code is recorded, but side and colour change only with a 4-byte payload; any other
// size keeps the earlier values.
MachineReply Light(MachineState& machine, const FRAME_HEADER& header, std::span<const std::uint8_t> payload)
{
    machine.light.lastCode = header.code;
    if (payload.size() == 4) {
        std::memcpy(&machine.light.side, payload.data(), 2);
        std::memcpy(&machine.light.colour, payload.data() + 2, 2);
    }
    return {};
}

MachineReply Status(std::uint32_t status) { return {status, {}}; }

MachineReply Answer(MachineState& machine, const FRAME_HEADER& header, std::span<const std::uint8_t> payload)
{
    switch (header.code) {
    case kCisParameters:
        return CisParameters(machine, payload);
    case kCaptureCisImage:
        return Capture(machine, payload);
    case kLightCycle: case kLightWhite: case kLightStop: case kLightOn: case kLightOff:
        return Light(machine, header, payload);
    case kLinkNotify:
        ++machine.linkNotifies;
        return {};
    case kStatus:
        return Status(ReadPayload(payload, machine.dataRequest) ? kAccepted : kLengthWrong);
    case kReadNetSettings:
        return {kAccepted, AsBytes(machine.netSettings)};
    case kWriteNetSettings:
        return Status(ReadPayload(payload, machine.netSettings) ? kAccepted : kLengthWrong);
    case kReadSerialNumber: {
        // With no serial number set, the reply is an empty status 0. Otherwise the text is padded
        // with zeros, or cut, to exactly kSerialNumberReplySize bytes.
        if (machine.serialNumber.empty())
            return {};
        Bytes text(kSerialNumberReplySize, 0);
        std::memcpy(text.data(), machine.serialNumber.data(), std::min(text.size(), machine.serialNumber.size()));
        return {kAccepted, text};
    }
    case kSetMachineTime:
        return Status(ReadPayload(payload, machine.clock) ? kAccepted : kLengthWrong);
    case kReadSettings:
        return {kAccepted, AsBytes(SealedSettings(machine))};
    case kWriteSettings:
        return Status(StoreSettings(machine, payload));
    case kWriteBlacklist:
        return Status(StoreBlacklist(machine, payload));
    case kReadBlacklist:
        return {kAccepted, BlacklistBlock(machine.blacklist)};
    case kOldDspImage: case kOldFpgaImage: case kDspImage: case kFpgaImage:
        return Status(StoreImage(machine, header.code, payload));
    // These are stored as they came, with no digest check and no length check, and always get an
    // empty status-0 reply.
    case kArmProgram: case kArmHeader: case kResourceBlock:
        machine.images[header.code] = Bytes(payload.begin(), payload.end());
        return {};
    case kQueryArmUpgrade: {
        // The eight bytes are the 4-byte state, three bytes of armUpgradeBytes, and a final zero
        // byte.
        Bytes data(8, 0);
        std::memcpy(data.data(), &machine.armUpgradeState, 4);
        std::memcpy(data.data() + 4, machine.armUpgradeBytes.data(), 3);
        return {kAccepted, data};
    }
    case kReadVersionBlock:
        return {kAccepted, machine.versionBlock};
    case kEnterArmUpgrade:
        machine.inArmUpgrade = true;
        return {};
    case kEndUpgrade:
        machine.inArmUpgrade = false;
        return {};
    case kUpgradeHandshake:
        return {kAccepted, AsBytes(machine.versions)};
    case kSetPotentiometers: {
        POTENTIOMETER_BLOCK block;
        if (!ReadPayload(payload, block))
            return Status(kLengthWrong);
        ApplyPotentiometers(machine, block);
        return Status(kAccepted);
    }
    case kReadMachineState:
        // The tuning is advanced before the state is copied, so successive reads can return
        // different states.
        AdvanceTuning(machine);
        return {kAccepted, AsBytes(machine.state)};
    case kRheostatDebug: {
        std::uint32_t on = 0;
        if (!ReadPayload(payload, on))
            return Status(kLengthWrong);
        machine.rheostatDebug = on != 0;
        return {};
    }
    case kSaveToFlash:
        ++machine.flashSaves;
        return {};
    case kReloadFromFlash:
        ++machine.flashReloads;
        return {};
    case kTapeLearning:
        // Besides setting a device status flag, both learning commands hold their reply back by
        // learningDelay.
        machine.deviceStatus.words[DEVICE_STATUS::kTapeLearning] = 1;
        return {kAccepted, AsBytes(machine.tapeLearning), machine.learningDelay};
    case kAdaptiveLearning:
        for (int word : {DEVICE_STATUS::kAdaptiveLearning1, DEVICE_STATUS::kAdaptiveLearning2,
                         DEVICE_STATUS::kAdaptiveLearning3})
            machine.deviceStatus.words[static_cast<std::size_t>(word)] = 1;
        return {kAccepted, AsBytes(machine.adaptiveLearning), machine.learningDelay};
    case kReadDeviceStatus:
        return {kAccepted, AsBytes(machine.deviceStatus)};
    default:
        return Status(kUnknownCommandStatus);
    }
}

}  // namespace

MachineReply AnswerCommand(MachineState& machine, const FRAME_HEADER& header, std::span<const std::uint8_t> payload)
{
    // An empty optional from AnswerUpgrade means the code is not one it handles, and only then
    // does the general switch answer.
    const auto upgrade = AnswerUpgrade(machine, header.code, payload);
    MachineReply reply = upgrade ? *upgrade : Answer(machine, header, payload);
    // Forced entries apply to every answer for that code, including the upgrade handler's. Forced
    // data replaces the data entirely; on a dropped reply neither one is sent.
    if (const auto forced = machine.forcedStatus.find(header.code); forced != machine.forcedStatus.end())
        reply.status = forced->second;
    if (const auto forced = machine.forcedData.find(header.code); forced != machine.forcedData.end())
        reply.data = forced->second;
    return reply;
}

}  // namespace machinesim
