#pragma once

// The narrow interface the handheld's disk link talks through: whole 512-byte
// sectors at absolute byte offsets of one open disk, and the disks a search
// may look at. The Linux block devices implement it (LinuxDisks.h); tests put
// a simulated handheld behind it.

#include "PortOpenFailure.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brimvo {

constexpr std::size_t DiskSectorBytes = 512;

// One open disk; closed when destroyed.
class RawDisk {
public:
    virtual ~RawDisk() = default;
    // Size in bytes as this open descriptor sees it; 0 when unknown.
    virtual std::uint64_t Size() = 0;
    // Exactly 512 bytes; false on any error or short transfer.
    virtual bool ReadSector(std::uint64_t offset, std::uint8_t* sector) = 0;
    virtual bool WriteSector(std::uint64_t offset, const std::uint8_t* sector) = 0;
};

// Media type of a removable disk, as the search expects it.
constexpr std::int32_t RemovableMedia = 11;
constexpr std::int32_t FixedMedia = 12;

struct DriveProbe {
    std::uint64_t DiskSize = 0;
    std::int32_t MediaType = 0;
    std::string DevicePath;
};

// The disks of this machine, numbered 0 .. ReadDiskCount() - 1.
class DiskSystem {
public:
    virtual ~DiskSystem() = default;
    // -1 when the disks cannot be listed.
    virtual int ReadDiskCount() = 0;
    // 0 with size, media type and path, or -1. When the listing knows the
    // disk but its device node would not open, -1 comes with the listing's
    // size, media type and path, and LastOpenFailure tells why.
    virtual int ProbePhysicalDrive(int n, DriveProbe& probe) = 0;
    // For the search: reading only, so that no disk is disturbed.
    virtual std::unique_ptr<RawDisk> OpenToRead(const std::string& devicePath) = 0;
    // For commands: reading and writing, no other writer at the same time.
    virtual std::unique_ptr<RawDisk> OpenExclusive(const std::string& devicePath) = 0;
    // Why the last open failed; Cause None after one that worked, or when
    // the disks cannot tell.
    virtual PortOpenFailure LastOpenFailure() const { return {}; }
};

}  // namespace brimvo
