/*
 * Simulates the handheld's raw disk: reads give sector 0 or the reply at the command place, and
 * each 512-byte write to the command place is one command record run by RunCommand. Commands read
 * and write the handheld's own sector store, answer the write-enable challenge, take passwords,
 * and encipher or program a project slot. CipherFile and StartIsp first call GoAway, so the disk
 * vanishes and comes back with both write markers cleared. Every public method takes mutex_, and
 * Read and Write can block on answered_ while the handheld is made to hang. Store sectors never
 * written read as 0xFF, as erased flash.
 */
#include "Handheld.h"

#include "DeviceCipher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace handheldsim {

namespace {

constexpr std::size_t SectorBytes = 512;
// A project header is 24 sectors of 512 bytes: 24 * 512 = 0x3000.
constexpr std::size_t HeaderBytes = 0x3000;
constexpr std::uint32_t HeaderSectors = 24;
constexpr std::uint32_t MaxCodeBytes = 0x80000;

bool IsMini(const std::string& deviceType)
{
    return deviceType.compare(0, 4, "mini") == 0;
}

// The count check over the header's CountLimit and PasswordProof.
Digest CountCheckOf(const std::uint8_t* header)
{
    std::uint8_t countBlock[64] = {};
    // The 64-byte block holds the 4-byte count limit at 0 and the 20-byte password proof at 32,
    // with the rest zero.
    std::memcpy(countBlock, header + 384, 4);
    std::memcpy(countBlock + 32, header + 448, 20);
    return CompressOne(countBlock);
}

// Text of a fixed field, cut at its end when it has no terminator.
std::string FieldText(const std::uint8_t* field, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, std::find(text, text + size, '\0'));
}

}  // namespace

Handheld::Handheld(HandheldSettings settings) : settings_(std::move(settings))
{
    SetSectorText("Ready");
}

std::uint32_t Handheld::SlotBase(std::uint32_t slot) const
{
    // Mini slots are 0x600 sectors apart from sector 0x200; other types start at 0xC000 and are
    // 0x800 sectors apart, so slot 1 is at 0xC800.
    if (IsMini(settings_.DeviceTypeName))
        return 0x200 + slot * (0xC0000 / 512);
    return 0x8000 + 0x4000 + slot * (0x100000 / 512);
}

std::uint32_t Handheld::UpdateBase(std::uint32_t k) const
{
    if (IsMini(settings_.DeviceTypeName))
        return 0;
    // Update slots are 0x200 sectors apart from 0xA000, and k wraps at 16; mini types always get
    // 0.
    return 0x8000 + 0x2000 + (k % 16) * (0x40000 / 512);
}

bool Handheld::Present()
{
    std::lock_guard lock(mutex_);
    // An absence ends by itself once backAt_ has passed; VanishAtWrite sets backAt_ to the far
    // future, so only ComeBack ends that one.
    if (away_ && !settings_.NeverComesBack && std::chrono::steady_clock::now() >= backAt_)
        away_ = false;
    return !away_;
}

void Handheld::WaitWhileHung(std::unique_lock<std::mutex>& lock)
{
    // waiting_ lets Hanging report a blocked caller; wait releases mutex_ while blocked, so Answer
    // can take it.
    ++waiting_;
    answered_.wait(lock, [this] { return !hung_; });
    --waiting_;
}

int Handheld::Read(std::uint64_t offset, std::uint8_t* out, std::size_t length)
{
    // Present takes mutex_ itself, so it must run before the lock here, as std::mutex is not
    // recursive.
    if (!Present())
        return -ENODEV;
    std::unique_lock lock(mutex_);
    WaitWhileHung(lock);
    if (offset % SectorBytes != 0 || length % SectorBytes != 0 || offset + length > settings_.DiskSize)
        return -EINVAL;
    for (std::size_t done = 0; done < length; done += SectorBytes) {
        // reads_ counts sectors, not calls, so FailReadAt can hit the middle of a multi-sector
        // read.
        if (++reads_ == settings_.FailReadAt)
            return -EIO;
        const std::uint64_t at = offset + done;
        Sector sector{};
        if (at == 0)
            sector = Sector0();
        else if (at == CommandPlace)
            sector = CommandReply();
        std::memcpy(out + done, sector.data(), SectorBytes);
    }
    return 0;
}

int Handheld::Write(std::uint64_t offset, const std::uint8_t* in, std::size_t length)
{
    if (!Present())
        return -ENODEV;
    std::unique_lock lock(mutex_);
    WaitWhileHung(lock);
    if (offset % SectorBytes != 0 || length % SectorBytes != 0 || offset + length > settings_.DiskSize)
        return -EINVAL;
    for (std::size_t done = 0; done < length; done += SectorBytes) {
        // The write that reaches hangAtWrite_ blocks here until Answer, which also resets
        // hangAtWrite_ to 0 so the same count cannot hang again.
        if (++writes_ == hangAtWrite_) {
            hung_ = true;
            WaitWhileHung(lock);
        }
        // The fault checks run before the place check, so a write counted here fails even if it
        // was aimed at a read-only sector.
        if (writes_ == settings_.FailWriteAt)
            return -EIO;
        if (writes_ == vanishAtWrite_) {
            away_ = true;
            backAt_ = std::chrono::steady_clock::time_point::max();
            return -ENODEV;
        }
        // Only the command place takes writes; the rest of the drive disk is
        // read-only to the programmer.
        if (offset + done != CommandPlace)
            return -EROFS;
        Sector record;
        std::memcpy(record.data(), in + done, SectorBytes);
        RunCommand(record);
        // Once a command sends the disk away, the rest of the sectors in this write are dropped,
        // yet the write still reports success.
        if (away_)
            break;
    }
    return 0;
}

Sector Handheld::Sector0() const
{
    Sector s{};
    std::memcpy(s.data(), settings_.Id.data(), settings_.Id.size());
    // Bytes 12-31 and 52-63 carry fixed patterns; 52-63 also stay in the signed block below.
    for (int i = 12; i < 32; ++i)
        s[i] = static_cast<std::uint8_t>(0x5A ^ i);
    for (int i = 52; i < 64; ++i)
        s[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    if (settings_.UnterminatedDeviceType)
        std::memset(s.data() + 64, 'M', 64);
    else
        std::memcpy(s.data() + 64, settings_.DeviceTypeName.data(), std::min<std::size_t>(settings_.DeviceTypeName.size(), 63));
    std::memcpy(s.data() + 128, sectorText_.data(), sectorText_.size());
    if (settings_.UserMarkerSet)
        PutLe32(s.data() + 256, WriteEnabledMarker);
    if (settings_.DriveMarkerSet)
        PutLe32(s.data() + 260, WriteEnabledMarker);

    std::uint8_t block[64];
    std::memcpy(block, s.data(), 64);
    // The signature covers the first 64 bytes of the sector with bytes 32-51 replaced by the
    // signature constant, then it is stored at byte 32.
    std::memcpy(block + 32, settings_.SignatureConstant.data(), 20);
    Digest signature = CompressOne(block);
    if (settings_.BadSignature)
        signature[7] ^= 0x01;
    std::memcpy(s.data() + 32, signature.data(), signature.size());
    return s;
}

Sector Handheld::CommandReply()
{
    // The reply echoes the last record written, so a command that answers nothing reads back as
    // its own record.
    Sector reply = lastRecord_;
    if (readHalf_ >= 0) {
        auto found = store_.find(readSector_);
        Sector data{};
        if (found != store_.end())
            data = found->second;
        else
            data.fill(0xFF);
        std::memcpy(reply.data() + 256, data.data() + 256 * readHalf_, 256);
        // Consecutive reads after ReadToBuffer alternate between the sector's first and second
        // half at reply bytes 256-511.
        readHalf_ ^= 1;
    }
    return reply;
}

void Handheld::RunCommand(const Sector& record)
{
    lastRecord_ = record;
    readHalf_ = -1;
    // Record layout: name in bytes 0-31, 32-bit little-endian argument at 32, phase byte at 36,
    // data from byte 256.
    const std::string name = FieldText(record.data(), 32);
    const std::uint32_t argument = Le32(record.data() + 32);
    const std::uint8_t phase = record[36];
    // A sector's two halves arrive in consecutive records.
    const bool pendingHalf = pendingHalf_;
    // Any record other than the matching second half drops a pending first half.
    pendingHalf_ = false;

    if (name == "ReadToBuffer") {
        readSector_ = argument;
        readHalf_ = 0;
    } else if (name == "WriteToBuffer") {
        // A sector is committed only when both halves arrived while writing
        // to the data area is enabled.
        if (phase == 0) {
            // Without the user marker no half is kept, so phase 1 then commits nothing.
            pendingHalf_ = settings_.UserMarkerSet;
            pendingSector_ = argument;
            std::memcpy(pendingData_.data(), record.data() + 256, 256);
        } else if (phase == 1 && pendingHalf && pendingSector_ == argument && settings_.UserMarkerSet) {
            std::memcpy(pendingData_.data() + 256, record.data() + 256, 256);
            store_[argument] = pendingData_;
        }
    } else if (name == "WritePwd") {
        // For WritePwd bytes 32-35 are a 4-byte tag and the parameters start at byte 64.
        const std::string tag(reinterpret_cast<const char*>(record.data() + 32), 4);
        if (tag == "WREN") {
            WriteEnable(Le32(record.data() + 64), record.data() + 64);
        } else {
            TakePassword(tag, record.data() + 64);
        }
    } else if (name == "CipherFile") {
        Encipher(argument);
    } else if (name == "StartIsp") {
        ProgramChip(argument);
    }
}

void Handheld::WriteEnable(std::uint32_t phase, const std::uint8_t* parameters)
{
    // Phases 0 and 1 enable the user marker, 2 and 3 the drive marker; other values are ignored.
    const bool user = phase < 2;
    if (phase == 0 || phase == 2) {
        // A fresh challenge each time; bytes 32-47 are replaced by the constant.
        for (auto& b : challenge_) {
            // A linear congruential step; each of the 64 challenge bytes takes bits 16-23 of the
            // new seed.
            challengeSeed_ = challengeSeed_ * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(challengeSeed_ >> 16);
        }
        // Placing the challenge in lastRecord_ makes the next read of the command place return it.
        std::memcpy(lastRecord_.data() + 256, challenge_.data(), challenge_.size());
        return;
    }
    if (phase != 1 && phase != 3)
        return;
    std::uint8_t block[64];
    // Only one challenge is kept, so phase 1 or 3 is checked against whichever of phase 0 or 2 ran
    // last.
    std::memcpy(block, challenge_.data(), 64);
    const auto& constant = user ? settings_.UserWriteConstant : settings_.DriveWriteConstant;
    std::memcpy(block + 32, constant.data(), constant.size());
    const Digest expected = CompressOne(block);
    // The answer sits 4 bytes into the parameters, after the little-endian phase word.
    if (settings_.IgnoreAnswers || std::memcmp(expected.data(), parameters + 4, expected.size()) != 0)
        return;
    (user ? settings_.UserMarkerSet : settings_.DriveMarkerSet) = true;
}

void Handheld::GoAway()
{
    // Back as a new disk: writing has to be enabled again.
    away_ = true;
    // Clearing readHalf_ stops any half-read sequence across the absence.
    backAt_ = std::chrono::steady_clock::now() + settings_.AwayTime;
    settings_.UserMarkerSet = false;
    settings_.DriveMarkerSet = false;
    readHalf_ = -1;
}

struct Handheld::SlotProject {
    std::uint32_t base = 0;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> code;  // as stored, MaxCodeBytes
    std::vector<std::uint8_t> plain;
    std::uint32_t codeLength = 0;
};

Handheld::SlotProject Handheld::LoadProject(std::uint32_t slot)
{
    SlotProject project;
    project.base = SlotBase(IsMini(settings_.DeviceTypeName) ? 0 : slot % 16);
    project.header.assign(HeaderBytes, 0xFF);
    for (std::uint32_t k = 0; k < HeaderSectors; ++k) {
        // The header lies 1024 sectors after the slot base; missing header sectors stay 0xFF.
        auto found = store_.find(project.base + 1024 + k);
        if (found != store_.end())
            std::memcpy(project.header.data() + k * SectorBytes, found->second.data(), SectorBytes);
    }
    project.codeLength = Le32(project.header.data() + 20);
    project.code.assign(MaxCodeBytes, 0xFF);
    // Only sectors that the code length reaches are loaded: a length of 1000 loads sectors 0 and
    // 1.
    for (std::uint32_t i = 0; i * SectorBytes < std::min(project.codeLength, MaxCodeBytes); ++i) {
        auto found = store_.find(project.base + i);
        if (found != store_.end())
            std::memcpy(project.code.data() + i * SectorBytes, found->second.data(), SectorBytes);
    }
    return project;
}

void Handheld::StoreProject(const SlotProject& project)
{
    for (std::uint32_t k = 0; k < HeaderSectors; ++k)
        std::memcpy(store_[project.base + 1024 + k].data(), project.header.data() + k * SectorBytes, SectorBytes);
    for (std::uint32_t i = 0; i * SectorBytes < project.codeLength; ++i)
        std::memcpy(store_[project.base + i].data(), project.code.data() + i * SectorBytes, SectorBytes);
}

void Handheld::Encipher(std::uint32_t slot)
{
    // The disk goes away even when the command is refused below.
    GoAway();
    if (IsMini(settings_.DeviceTypeName)) {
        SetSectorText("CipherFile refused");
        return;
    }
    SlotProject project = LoadProject(slot);
    if (std::memcmp(project.header.data(), "Brimvopf", 8) != 0) {
        SetSectorText("CipherFile: no plain project");
        return;
    }
    if (const std::string error = CheckProject(project, false); !error.empty()) {
        SetSectorText("CipherFile: " + error);
        return;
    }
    // CheckProject left the deciphered code in plain, which is enciphered again with the
    // handheld's own cipher under "DECO".
    project.code = project.plain;
    DeviceCipher(passwords_["DECO"], settings_.Id, project.code.data(), project.codeLength);
    // The header gets a new CRC of the enciphered code at byte 24 and the enciphered tag, so a
    // later CheckProject takes the other branch.
    PutLe32(project.header.data() + 24, Crc32Of(project.code.data(), project.codeLength));
    std::memcpy(project.header.data(), "Brimvocf", 8);
    StoreProject(project);
    SetSectorText("OK CipherFile");
}

void Handheld::ProgramChip(std::uint32_t slot)
{
    GoAway();
    SlotProject project = LoadProject(slot);
    if (const std::string error = CheckProject(project, true); !error.empty()) {
        SetSectorText("ISP: " + error);
        return;
    }
    const std::uint32_t limit = Le32(project.header.data() + 384);
    if (limit != 0xFFFFFFFF) {
        // An unlimited project (0xFFFFFFFF) is never written back; otherwise the count goes down
        // by one, e.g. 5 to 4, and the count check at 416 is redone to match.
        PutLe32(project.header.data() + 384, limit - 1);
        const Digest countCheck = CountCheckOf(project.header.data());
        std::memcpy(project.header.data() + 416, countCheck.data(), countCheck.size());
        StoreProject(project);
    }
    ++chipsProgrammed_;
    // plain holds the whole buffer; only codeLength bytes are kept.
    lastProgrammed_.assign(project.plain.begin(), project.plain.begin() + project.codeLength);
    SetSectorText("OK ISP");
}

// The reason the project cannot be used, or empty; project.plain holds the
// deciphered code afterwards.
std::string Handheld::CheckProject(SlotProject& project, bool programming)
{
    const std::uint8_t* h = project.header.data();
    // Header fields: tag at 0, code length at 20, CRC at 24, code digest at 96, count limit at
    // 384, count check at 416, password proof at 448, code proof at 480.
    const bool plain = std::memcmp(h, "Brimvopf", 8) == 0;
    if (!plain && std::memcmp(h, "Brimvocf", 8) != 0)
        return "no project";
    const std::uint32_t codeLength = project.codeLength;
    // The length must be 1 to 0x80000 bytes and a multiple of 128.
    if (codeLength == 0 || codeLength > MaxCodeBytes || codeLength % 128 != 0)
        return "bad code length";
    if (Crc32Of(project.code.data(), codeLength) != Le32(h + 24))
        return "CRC error";

    project.plain = project.code;
    if (plain)
        DecipherCode(passwords_["VERI"], settings_.Id, project.plain.data(), codeLength);
    else
        DeviceCipher(passwords_["DECO"], settings_.Id, project.plain.data(), codeLength);
    const Digest digest = CodeDigest(project.plain.data(), codeLength);
    if (std::memcmp(digest.data(), h + 96, digest.size()) != 0)
        return "digest error";

    const std::uint32_t limit = Le32(h + 384);
    // With no limit password and an unlimited count, the count block is not checked at all.
    if (settings_.LimitPassword.empty() && limit == 0xFFFFFFFF)
        return {};
    const Digest passwordProof = LimitPasswordProof(settings_.LimitPassword, settings_.Id, settings_.CountKeyText);
    if (std::memcmp(passwordProof.data(), h + 448, passwordProof.size()) != 0)
        return "password proof error";
    if (CodeProof(passwordProof, digest, settings_.Id, settings_.CountKeyText) != Digest(ToDigest(h + 480)))
        return "code proof error";
    if (CountCheckOf(h) != ToDigest(h + 416))
        return "count check error";
    // A limit of 0 fails only StartIsp; CipherFile still accepts it.
    if (programming && limit == 0)
        return "count limit reached";
    return {};
}

void Handheld::SetSectorText(const std::string& text)
{
    sectorText_.fill(0);
    // At most 63 characters are copied into the zeroed field, so it always stays terminated.
    std::memcpy(sectorText_.data(), text.data(), std::min<std::size_t>(text.size(), sectorText_.size() - 1));
}

void Handheld::ChangeId(const std::array<std::uint8_t, 12>& id)
{
    std::lock_guard lock(mutex_);
    settings_.Id = id;
}

void Handheld::ComeBack()
{
    std::lock_guard lock(mutex_);
    away_ = false;
}

void Handheld::VanishAtWrite(int n)
{
    std::lock_guard lock(mutex_);
    // The count is relative to writes made so far: n = 1 picks the next raw sector written.
    vanishAtWrite_ = writes_ + n;
}

void Handheld::HangAtWrite(int n)
{
    std::lock_guard lock(mutex_);
    hangAtWrite_ = writes_ + n;
}

void Handheld::Answer()
{
    {
        std::lock_guard lock(mutex_);
        hung_ = false;
        hangAtWrite_ = 0;
    }
    // Notified after the lock is released so woken callers can take it at once.
    answered_.notify_all();
}

bool Handheld::Hanging()
{
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
}

void Handheld::SetLimitPassword(const std::string& password)
{
    std::lock_guard lock(mutex_);
    settings_.LimitPassword = password;
}

void Handheld::ChangeDiskSize(std::uint64_t size)
{
    std::lock_guard lock(mutex_);
    settings_.DiskSize = size;
}

std::uint64_t Handheld::DiskSize()
{
    std::lock_guard lock(mutex_);
    return settings_.DiskSize;
}

Sector Handheld::StoreSector(std::uint32_t sector)
{
    std::lock_guard lock(mutex_);
    auto found = store_.find(sector);
    if (found != store_.end())
        return found->second;
    // A sector never written reads as erased flash, all 0xFF.
    Sector erased;
    erased.fill(0xFF);
    return erased;
}

void Handheld::PutStoreSector(std::uint32_t sector, const Sector& data)
{
    std::lock_guard lock(mutex_);
    store_[sector] = data;
}

std::string Handheld::Password(const std::string& tag)
{
    std::lock_guard lock(mutex_);
    auto found = passwords_.find(tag);
    return found == passwords_.end() ? std::string() : found->second;
}

bool Handheld::UserMarker()
{
    std::lock_guard lock(mutex_);
    return settings_.UserMarkerSet;
}

bool Handheld::DriveMarker()
{
    std::lock_guard lock(mutex_);
    return settings_.DriveMarkerSet;
}

std::string Handheld::SectorText()
{
    std::lock_guard lock(mutex_);
    return FieldText(sectorText_.data(), sectorText_.size());
}

int Handheld::RawWrites()
{
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<std::uint8_t> Handheld::LastProgrammedCode()
{
    std::lock_guard lock(mutex_);
    return lastProgrammed_;
}

int Handheld::ChipsProgrammed()
{
    std::lock_guard lock(mutex_);
    return chipsProgrammed_;
}

}  // namespace handheldsim
