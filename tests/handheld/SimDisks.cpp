#include "SimDisks.h"

#include <string>

namespace handheldtest {

namespace {

class SimRawDisk : public brimvo::RawDisk {
public:
    explicit SimRawDisk(handheldsim::Handheld& handheld) : handheld_(handheld) {}
    std::uint64_t Size() override { return handheld_.DiskSize(); }
    bool ReadSector(std::uint64_t offset, std::uint8_t* sector) override
    {
        return handheld_.Read(offset, sector, brimvo::DiskSectorBytes) == 0;
    }
    bool WriteSector(std::uint64_t offset, const std::uint8_t* sector) override
    {
        return handheld_.Write(offset, sector, brimvo::DiskSectorBytes) == 0;
    }

private:
    handheldsim::Handheld& handheld_;
};

}  // namespace

int SimDisks::ProbePhysicalDrive(int n, brimvo::DriveProbe& probe)
{
    if (n < 0 || n >= ReadDiskCount() || !handhelds_[n]->Present())
        return -1;
    probe.DiskSize = handhelds_[n]->DiskSize();
    probe.MediaType = handhelds_[n]->Removable() ? brimvo::RemovableMedia : brimvo::FixedMedia;
    probe.DevicePath = "sim" + std::to_string(n);
    return 0;
}

handheldsim::Handheld* SimDisks::Find(const std::string& devicePath)
{
    for (std::size_t n = 0; n < handhelds_.size(); ++n)
        if (devicePath == "sim" + std::to_string(n))
            return handhelds_[n]->Present() ? handhelds_[n] : nullptr;
    return nullptr;
}

std::unique_ptr<brimvo::RawDisk> SimDisks::OpenToRead(const std::string& devicePath)
{
    handheldsim::Handheld* handheld = Find(devicePath);
    return handheld ? std::make_unique<SimRawDisk>(*handheld) : nullptr;
}

std::unique_ptr<brimvo::RawDisk> SimDisks::OpenExclusive(const std::string& devicePath)
{
    return OpenToRead(devicePath);
}

}  // namespace handheldtest
