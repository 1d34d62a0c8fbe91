#pragma once

// Simulated handhelds behind the programmer's disk interface, in-process:
// drive n is the n-th handheld added, its path "sim<n>".

#include "Handheld.h"
#include "RawDisk.h"

#include <vector>

namespace handheldtest {

class SimDisks : public brimvo::DiskSystem {
public:
    void Add(handheldsim::Handheld& handheld) { handhelds_.push_back(&handheld); }

    int ReadDiskCount() override { return static_cast<int>(handhelds_.size()); }
    int ProbePhysicalDrive(int n, brimvo::DriveProbe& probe) override;
    std::unique_ptr<brimvo::RawDisk> OpenToRead(const std::string& devicePath) override;
    std::unique_ptr<brimvo::RawDisk> OpenExclusive(const std::string& devicePath) override;

private:
    handheldsim::Handheld* Find(const std::string& devicePath);
    std::vector<handheldsim::Handheld*> handhelds_;
};

}  // namespace handheldtest
