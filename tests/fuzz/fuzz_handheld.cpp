// The handheld's disk link on any disk: the input is sector 0 (512 bytes,
// its signature made valid when the first byte is odd, so that the search
// finds it) followed by the sectors the handheld answers with at its
// command place, in order. The search, both write enables, the slot headers
// and a sector read run on it; a disk with no answer left fails the read.

#include "DiskLink.h"
#include "Sha1Kit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using brimvo::Sector;

class FuzzDisk final : public brimvo::RawDisk {
public:
    FuzzDisk(const Sector& sector0, const std::uint8_t*& next, const std::uint8_t* end)
        : sector0_(sector0), next_(next), end_(end)
    {
    }
    std::uint64_t Size() override { return brimvo::HandheldDiskSize; }
    bool ReadSector(std::uint64_t offset, std::uint8_t* sector) override
    {
        if (offset == 0) {
            std::copy(sector0_.begin(), sector0_.end(), sector);
            return true;
        }
        if (static_cast<std::size_t>(end_ - next_) < brimvo::DiskSectorBytes)
            return false;
        std::copy_n(next_, brimvo::DiskSectorBytes, sector);
        next_ += brimvo::DiskSectorBytes;
        return true;
    }
    bool WriteSector(std::uint64_t, const std::uint8_t*) override { return true; }

private:
    const Sector& sector0_;
    const std::uint8_t*& next_;
    const std::uint8_t* end_;
};

class FuzzDisks final : public brimvo::DiskSystem {
public:
    FuzzDisks(const Sector& sector0, const std::uint8_t* replies, const std::uint8_t* end)
        : sector0_(sector0), next_(replies), end_(end)
    {
    }
    int ReadDiskCount() override { return 1; }
    int ProbePhysicalDrive(int, brimvo::DriveProbe& probe) override
    {
        probe = {brimvo::HandheldDiskSize, brimvo::RemovableMedia, "fuzz0"};
        return 0;
    }
    std::unique_ptr<brimvo::RawDisk> OpenToRead(const std::string& path) override { return Open(path); }
    std::unique_ptr<brimvo::RawDisk> OpenExclusive(const std::string& path) override { return Open(path); }

private:
    std::unique_ptr<brimvo::RawDisk> Open(const std::string& path)
    {
        if (path != "fuzz0")
            return nullptr;
        return std::make_unique<FuzzDisk>(sector0_, next_, end_);
    }

    const Sector& sector0_;
    const std::uint8_t* next_;
    const std::uint8_t* end_;
};

// The keyed signature of bytes 32-51 over the first 64 bytes.
void Seal(Sector& sector0)
{
    std::uint8_t block[64];
    std::memcpy(block, sector0.data(), sizeof block);
    std::memcpy(block + 32, brimvo::SignatureConstant.data(), brimvo::SignatureConstant.size());
    brimvo::Sha1Context context;
    brimvo::Sha1Init(context);
    brimvo::Sha1Transform(context, block);
    brimvo::Sha1Final(context, sector0.data() + 32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 + brimvo::DiskSectorBytes)
        return 0;
    Sector sector0;
    std::copy_n(data + 1, sector0.size(), sector0.begin());
    if (data[0] & 1)
        Seal(sector0);
    FuzzDisks disks(sector0, data + 1 + sector0.size(), data + size);

    brimvo::TDiskInfo info;
    brimvo::HandheldGeometry geometry;
    if (brimvo::FindHandheld(disks, info, geometry) != 0)
        return 0;
    brimvo::EnableUserWrite(disks, info);
    brimvo::EnableDriveDiskWrite(disks, info);
    brimvo::SlotCopies copies;
    brimvo::ReadSlotHeaders(disks, info, geometry, copies);
    if (auto disk = brimvo::OpenHandheld(disks, info)) {
        Sector sector;
        brimvo::ReadToBuffer(*disk, sector.data(), 5);
    }
    return 0;
}
