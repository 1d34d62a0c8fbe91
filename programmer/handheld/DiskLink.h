#pragma once

// The handheld programmer seen as a removable disk: finding it by its size and
// the keyed signature in its sector 0, the 512-byte command records at byte
// 0xC000 of the raw disk, and the challenge that unlocks writing.
//
// Every operation opens the device and closes it before it returns. Nothing
// read from the device is trusted: texts are cut at their field's end, and a
// device is written only through an open that has just checked its size,
// signature and id (OpenHandheld).

#include "RawDisk.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace brimvo {

constexpr std::uint64_t HandheldDiskSize = 0x7D82000;
constexpr std::uint64_t CommandPlaceOffset = 0xC000;
constexpr std::uint32_t WriteEnabledMarker = 0x48482899;
constexpr const char* DefaultDeviceTypeName = "RavivarodUvudiZarodi";

// Values the handheld's firmware uses too.
extern const std::array<std::uint8_t, 20> SignatureConstant;
extern const std::array<std::uint8_t, 16> UserWriteConstant;
extern const std::array<std::uint8_t, 16> DriveWriteConstant;

using Sector = std::array<std::uint8_t, DiskSectorBytes>;

struct TDiskInfo {
    std::string DevicePath;
    std::string IdText;  // 24 upper-case hex digits of sector-0 bytes 0-11
    std::int32_t MediaType = 0;
    std::int32_t DriveNumber = 0;
    std::uint64_t DiskSize = 0;
    std::string DeviceTypeName;
    std::array<std::uint8_t, 64> SectorText{};
};

// Sector numbers here are the handheld's own, carried as command arguments.
struct HandheldGeometry {
    std::uint32_t AreaBase = 0;
    std::uint32_t UpdateAreaOffset = 0;
    std::uint32_t UpdateSlotBytes = 0;
    std::uint32_t UpdateSlotCount = 0;
    std::uint32_t SlotAreaOffset = 0;
    std::uint32_t SlotBytes = 0;
    std::uint32_t SlotCount = 0;
};

// "mini" (case matters) only when it begins the device-type text.
HandheldGeometry GeometryForDeviceType(const std::string& deviceTypeName);
std::uint32_t SlotBase(const HandheldGeometry& geometry, std::uint32_t slot);
std::uint32_t UpdateBase(const HandheldGeometry& geometry, std::uint32_t updateSlot);

// Sector-0 fields, each bounded by its place in the sector.
std::string SectorIdText(const std::uint8_t* sector0);
std::string SectorDeviceTypeName(const std::uint8_t* sector0);
bool SectorSignatureValid(const std::uint8_t* sector0);

// 0 found (info and geometry filled), -1 no disk count, -2 no drive
// qualified, -3 an error during the search. Otherwise nothing changes.
int FindHandheld(DiskSystem& disks, TDiskInfo& info, HandheldGeometry& geometry);

// Why no handheld could be used although one seems attached: a removable
// disk of the handheld's size (the udev rule's test) whose device node is
// there but does not open for the search or for commands. Cause None when
// there is no such disk, when its node has gone, or when it opens.
PortOpenFailure HandheldOpenFailure(DiskSystem& disks);

// Opens info.DevicePath exclusively for commands, only when its size, its
// sector-0 signature and its id are still those of the handheld found.
std::unique_ptr<RawDisk> OpenHandheld(DiskSystem& disks, const TDiskInfo& info);

// The command record: name, argument, phase, parameters, half a sector.
struct CommandSector {
    Sector bytes{};

    CommandSector(const char* name, std::uint32_t argument);
    void SetPhase(std::uint8_t phase) { bytes[36] = phase; }
    void SetParameters(const std::uint8_t* block, std::size_t count);
    void SetHalf(const std::uint8_t* data256);
};

// "WREN" and the other password tags read as a little-endian word.
std::uint32_t PasswordTag(const char* fourCharacters);

// Each 0 or -1; any failed transfer ends the command at once.
int ReadToBuffer(RawDisk& disk, std::uint8_t* sector512, std::uint32_t sector);
int WriteToBuffer(RawDisk& disk, const std::uint8_t* data512, std::uint32_t sector);
int CipherFile(RawDisk& disk, std::uint32_t slot, const std::uint8_t* block64);
int StartIsp(RawDisk& disk, std::uint32_t slot, const std::uint8_t* block64);
int WritePwd(RawDisk& disk, std::uint32_t tag, const std::uint8_t* block448);

// 0 enabled, -1 device not usable or not the same handheld, -2 still not
// enabled after four answers.
int EnableUserWrite(DiskSystem& disks, const TDiskInfo& info);
int EnableDriveDiskWrite(DiskSystem& disks, const TDiskInfo& info);

constexpr std::size_t MaxSlots = 16;
struct SlotCopies {
    std::array<std::array<std::uint8_t, 128>, MaxSlots> SlotHeaderCopies{};
    std::array<std::array<std::uint8_t, 256>, MaxSlots> SlotInfoCopies{};
};

// Reads the first header sector of every slot; 0 or -1.
int ReadSlotHeaders(DiskSystem& disks, const TDiskInfo& info, const HandheldGeometry& geometry,
                    SlotCopies& copies);

}  // namespace brimvo
