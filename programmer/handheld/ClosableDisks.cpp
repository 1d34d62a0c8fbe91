#include "ClosableDisks.h"

namespace brimvo {

namespace {

class ClosableDisk : public RawDisk {
public:
    ClosableDisk(std::unique_ptr<RawDisk> disk, const std::atomic<bool>& closed) : disk_(std::move(disk)), closed_(closed)
    {
    }

    std::uint64_t Size() override { return closed_ ? 0 : disk_->Size(); }
    bool ReadSector(std::uint64_t offset, std::uint8_t* sector) override
    {
        return !closed_ && disk_->ReadSector(offset, sector);
    }
    bool WriteSector(std::uint64_t offset, const std::uint8_t* sector) override
    {
        return !closed_ && disk_->WriteSector(offset, sector);
    }

private:
    std::unique_ptr<RawDisk> disk_;
    const std::atomic<bool>& closed_;
};

}  // namespace

ClosableDisks::ClosableDisks(std::unique_ptr<DiskSystem> disks) : disks_(std::move(disks)) {}

int ClosableDisks::ReadDiskCount()
{
    return closed_ ? -1 : disks_->ReadDiskCount();
}

int ClosableDisks::ProbePhysicalDrive(int n, DriveProbe& probe)
{
    return closed_ ? -1 : disks_->ProbePhysicalDrive(n, probe);
}

std::unique_ptr<RawDisk> ClosableDisks::OpenToRead(const std::string& devicePath)
{
    return closed_ ? nullptr : Guard(disks_->OpenToRead(devicePath));
}

std::unique_ptr<RawDisk> ClosableDisks::OpenExclusive(const std::string& devicePath)
{
    return closed_ ? nullptr : Guard(disks_->OpenExclusive(devicePath));
}

std::unique_ptr<RawDisk> ClosableDisks::Guard(std::unique_ptr<RawDisk> disk)
{
    if (!disk)
        return nullptr;
    return std::make_unique<ClosableDisk>(std::move(disk), closed_);
}

}  // namespace brimvo
