#pragma once

// The disks of this machine as the handheld search sees them: the whole disks
// listed under /sys/block, numbered by their place in that list (sorted by
// name), with their device nodes under /dev. Both roots are settings so that
// tests can point them at a fake tree.
//
// The search opens read-only and non-blocking: closing a descriptor that was
// open for writing makes udev probe the disk again. Commands go through
// O_DIRECT (a cached read of the command place would return our own record,
// not the device's reply), O_SYNC and an exclusive open plus flock.

#include "RawDisk.h"

#include <string>
#include <vector>

namespace brimvo {

struct DiskLocations {
    std::string SysBlockRoot = "/sys/block";
    std::string DevRoot = "/dev";
    // A regular file stands for a disk only when this is set (tests).
    bool AllowRegularFiles = false;
};

class LinuxDiskSystem : public DiskSystem {
public:
    explicit LinuxDiskSystem(DiskLocations locations = {});

    int ReadDiskCount() override;
    int ProbePhysicalDrive(int n, DriveProbe& probe) override;
    std::unique_ptr<RawDisk> OpenToRead(const std::string& devicePath) override;
    std::unique_ptr<RawDisk> OpenExclusive(const std::string& devicePath) override;
    PortOpenFailure LastOpenFailure() const override { return failure_; }

    // The disk names of the last ReadDiskCount, in drive-number order.
    const std::vector<std::string>& DiskNames() const { return names_; }

private:
    std::unique_ptr<RawDisk> Open(const std::string& devicePath, int flags, bool exclusive);
    std::unique_ptr<RawDisk> Fail(const std::string& devicePath, int error);

    DiskLocations where_;
    std::vector<std::string> names_;
    PortOpenFailure failure_;
};

}  // namespace brimvo
