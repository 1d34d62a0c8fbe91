#include "DiskLink.h"

#include "EngineText.h"
#include "Helpers.h"
#include "Sha1Kit.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace brimvo {

const std::array<std::uint8_t, 20> SignatureConstant = {
    'P', 'o', 'c', 'k', 'l', 'a', 'r', ' ', 'd', 'i', 's', 'k', ' ', 's', 'e', 'a', 'l', '0', '1', 0};
const std::array<std::uint8_t, 16> UserWriteConstant = {
    'P', 'o', 'c', 'k', 'l', 'a', 'r', 'U', 's', 'e', 'r', 'W', 'r', 'i', 't', 'e'};
const std::array<std::uint8_t, 16> DriveWriteConstant = {
    'P', 'o', 'c', 'k', 'l', 'a', 'r', 'D', 'r', 'i', 'v', 'e', 'D', 'i', 's', 'k'};

namespace {

constexpr std::size_t DeviceTypeOffset = 64;
constexpr std::size_t DeviceTypeEnd = 128;
constexpr std::size_t SectorTextOffset = 128;
constexpr std::size_t SignatureOffset = 32;
constexpr std::size_t UserMarkerOffset = 256;
constexpr std::size_t DriveMarkerOffset = 260;
constexpr std::size_t HalfSector = 256;
constexpr int WriteEnableRounds = 4;

// Five SHA-1 state words in memory order after one unpadded compression.
std::array<std::uint8_t, 20> CompressOnce(const std::uint8_t* block64)
{
    Sha1Context context;
    Sha1Init(context);
    Sha1Transform(context, block64);
    std::array<std::uint8_t, 20> out{};
    Sha1Final(context, out.data());
    return out;
}

// The bounded zero-terminated text in bytes [begin, end).
std::string FieldText(const std::uint8_t* bytes, std::size_t begin, std::size_t end)
{
    const auto* first = reinterpret_cast<const char*>(bytes + begin);
    const auto* last = std::find(first, first + (end - begin), '\0');
    return std::string(first, last);
}

int SendRecord(RawDisk& disk, const CommandSector& record)
{
    return disk.WriteSector(CommandPlaceOffset, record.bytes.data()) ? 0 : -1;
}

struct WriteEnableKind {
    std::size_t markerOffset;
    std::uint32_t firstPhase;
    const std::array<std::uint8_t, 16>& constant;
};

std::array<std::uint8_t, 20> WriteEnableAnswer(const Sector& reply,
                                                const std::array<std::uint8_t, 16>& constant)
{
    std::uint8_t block[64];
    std::memcpy(block, reply.data() + 256, 64);
    std::memcpy(block + 32, constant.data(), constant.size());
    return CompressOnce(block);
}

int SendWriteEnable(RawDisk& disk, std::uint32_t phase, const std::uint8_t* answer20)
{
    std::uint8_t block[448] = {};
    WriteU32LE(block, phase);
    if (answer20 != nullptr)
        std::memcpy(block + 4, answer20, 20);
    return WritePwd(disk, PasswordTag("WREN"), block);
}

int EnableWrite(DiskSystem& disks, const TDiskInfo& info, const WriteEnableKind& kind)
{
    std::unique_ptr<RawDisk> disk = disks.OpenExclusive(info.DevicePath);
    if (!disk || disk->Size() != HandheldDiskSize)
        return -1;
    const std::string expectedId = info.IdText.substr(0, 24);
    for (int round = 0; round < WriteEnableRounds; ++round) {
        Sector sector0;
        if (!disk->ReadSector(0, sector0.data()))
            return -1;
        if (SectorIdText(sector0.data()) != expectedId || !SectorSignatureValid(sector0.data()))
            return -1;
        if (ReadU32LE(sector0.data() + kind.markerOffset) == WriteEnabledMarker)
            return 0;

        // The answers' results are not checked: the next round's sector 0 tells.
        SendWriteEnable(*disk, kind.firstPhase, nullptr);
        Sector reply;
        if (!disk->ReadSector(CommandPlaceOffset, reply.data()))
            return -1;
        const std::array<std::uint8_t, 20> answer = WriteEnableAnswer(reply, kind.constant);
        SendWriteEnable(*disk, kind.firstPhase + 1, answer.data());
    }
    return -2;
}

}  // namespace

HandheldGeometry GeometryForDeviceType(const std::string& deviceTypeName)
{
    if (deviceTypeName.compare(0, 4, "mini") == 0)
        return {0, 0, 0x40000, 1, 0x200, 0xC0000, 1};
    return {0x8000, 0x2000, 0x40000, 16, 0x4000, 0x100000, 16};
}

std::uint32_t SlotBase(const HandheldGeometry& g, std::uint32_t slot)
{
    return g.AreaBase + g.SlotAreaOffset + slot * (g.SlotBytes / 512);
}

std::uint32_t UpdateBase(const HandheldGeometry& g, std::uint32_t updateSlot)
{
    return g.AreaBase + g.UpdateAreaOffset + updateSlot * (g.UpdateSlotBytes / 512);
}

std::string SectorIdText(const std::uint8_t* sector0)
{
    return HexBytesText(sector0, 12);
}

std::string SectorDeviceTypeName(const std::uint8_t* sector0)
{
    return FieldText(sector0, DeviceTypeOffset, DeviceTypeEnd);
}

bool SectorSignatureValid(const std::uint8_t* sector0)
{
    std::uint8_t block[64];
    std::memcpy(block, sector0, 64);
    std::memcpy(block + SignatureOffset, SignatureConstant.data(), SignatureConstant.size());
    const std::array<std::uint8_t, 20> signature = CompressOnce(block);
    return std::memcmp(signature.data(), sector0 + SignatureOffset, signature.size()) == 0;
}

int FindHandheld(DiskSystem& disks, TDiskInfo& info, HandheldGeometry& geometry)
{
    try {
        const int count = disks.ReadDiskCount();
        if (count <= 0)
            return -1;
        for (int n = 0; n < count; ++n) {
            DriveProbe probe;
            if (disks.ProbePhysicalDrive(n, probe) != 0 || probe.DiskSize < 100 ||
                probe.MediaType != RemovableMedia)
                continue;
            Sector sector0;
            {
                std::unique_ptr<RawDisk> disk = disks.OpenToRead(probe.DevicePath);
                if (!disk || !disk->ReadSector(0, sector0.data()))
                    continue;
            }
            if (probe.DiskSize != HandheldDiskSize || !SectorSignatureValid(sector0.data()))
                continue;

            TDiskInfo found;
            found.DevicePath = probe.DevicePath;
            found.IdText = SectorIdText(sector0.data());
            found.MediaType = probe.MediaType;
            found.DriveNumber = n;
            found.DiskSize = probe.DiskSize;
            found.DeviceTypeName = SectorDeviceTypeName(sector0.data());
            if (found.DeviceTypeName.empty())
                found.DeviceTypeName = DefaultDeviceTypeName;
            std::memcpy(found.SectorText.data(), sector0.data() + SectorTextOffset, found.SectorText.size());
            geometry = GeometryForDeviceType(found.DeviceTypeName);
            info = std::move(found);
            return 0;
        }
        return -2;
    } catch (const std::exception&) {
        return -3;
    }
}

PortOpenFailure HandheldOpenFailure(DiskSystem& disks)
{
    const int count = disks.ReadDiskCount();
    for (int n = 0; n < count; ++n) {
        DriveProbe probe;
        const bool probed = disks.ProbePhysicalDrive(n, probe) == 0;
        if (probe.DiskSize != HandheldDiskSize || probe.MediaType != RemovableMedia)
            continue;
        if (probed && disks.OpenExclusive(probe.DevicePath))
            continue;
        // A disk whose node has gone is simply not found, as the line says.
        const PortOpenFailure failure = disks.LastOpenFailure();
        if (failure.Cause != PortOpenCause::None && failure.Cause != PortOpenCause::NoSuchDevice)
            return failure;
    }
    return {};
}

std::unique_ptr<RawDisk> OpenHandheld(DiskSystem& disks, const TDiskInfo& info)
{
    std::unique_ptr<RawDisk> disk = disks.OpenExclusive(info.DevicePath);
    if (!disk || disk->Size() != HandheldDiskSize)
        return nullptr;
    Sector sector0;
    if (!disk->ReadSector(0, sector0.data()) || !SectorSignatureValid(sector0.data()) ||
        SectorIdText(sector0.data()) != info.IdText.substr(0, 24))
        return nullptr;
    return disk;
}

CommandSector::CommandSector(const char* name, std::uint32_t argument)
{
    std::memcpy(bytes.data(), name, std::min<std::size_t>(std::strlen(name), 31));
    WriteU32LE(bytes.data() + 32, argument);
}

void CommandSector::SetParameters(const std::uint8_t* block, std::size_t count)
{
    std::memcpy(bytes.data() + 64, block, std::min<std::size_t>(count, bytes.size() - 64));
}

void CommandSector::SetHalf(const std::uint8_t* data256)
{
    std::memcpy(bytes.data() + HalfSector, data256, HalfSector);
}

std::uint32_t PasswordTag(const char* fourCharacters)
{
    return ReadU32LE(reinterpret_cast<const std::uint8_t*>(fourCharacters));
}

int ReadToBuffer(RawDisk& disk, std::uint8_t* sector512, std::uint32_t sector)
{
    CommandSector record("ReadToBuffer", sector);
    if (SendRecord(disk, record) != 0)
        return -1;
    for (std::size_t half = 0; half < 2; ++half) {
        Sector reply;
        if (!disk.ReadSector(CommandPlaceOffset, reply.data()))
            return -1;
        std::memcpy(sector512 + half * HalfSector, reply.data() + HalfSector, HalfSector);
    }
    return 0;
}

int WriteToBuffer(RawDisk& disk, const std::uint8_t* data512, std::uint32_t sector)
{
    CommandSector record("WriteToBuffer", sector);
    for (std::uint8_t half = 0; half < 2; ++half) {
        record.SetPhase(half);
        record.SetHalf(data512 + half * HalfSector);
        if (SendRecord(disk, record) != 0)
            return -1;
    }
    return 0;
}

int CipherFile(RawDisk& disk, std::uint32_t slot, const std::uint8_t* block64)
{
    CommandSector record("CipherFile", slot);
    record.SetParameters(block64, 64);
    return SendRecord(disk, record);
}

int StartIsp(RawDisk& disk, std::uint32_t slot, const std::uint8_t* block64)
{
    CommandSector record("StartIsp", slot);
    record.SetParameters(block64, 64);
    return SendRecord(disk, record);
}

int WritePwd(RawDisk& disk, std::uint32_t tag, const std::uint8_t* block448)
{
    CommandSector record("WritePwd", tag);
    record.SetParameters(block448, 448);
    return SendRecord(disk, record);
}

int EnableUserWrite(DiskSystem& disks, const TDiskInfo& info)
{
    return EnableWrite(disks, info, {UserMarkerOffset, 0, UserWriteConstant});
}

int EnableDriveDiskWrite(DiskSystem& disks, const TDiskInfo& info)
{
    return EnableWrite(disks, info, {DriveMarkerOffset, 2, DriveWriteConstant});
}

int ReadSlotHeaders(DiskSystem& disks, const TDiskInfo& info, const HandheldGeometry& geometry,
                    SlotCopies& copies)
{
    std::unique_ptr<RawDisk> disk = OpenHandheld(disks, info);
    if (!disk)
        return -1;
    const std::uint32_t count = std::min<std::uint32_t>(geometry.SlotCount, MaxSlots);
    for (std::uint32_t i = 0; i < count; ++i) {
        Sector header;
        if (ReadToBuffer(*disk, header.data(), SlotBase(geometry, i) + 1024) != 0)
            return -1;
        std::memcpy(copies.SlotHeaderCopies[i].data(), header.data(), 128);
        std::memcpy(copies.SlotInfoCopies[i].data(), header.data() + 128, 256);
    }
    return 0;
}

}  // namespace brimvo
