#pragma once

// The disks as a worker sees them: once closed, every listing, probe, open,
// read and write fails at once. A worker that outlives the window (held in a
// read or a write by a handheld that stopped answering) then writes nothing
// more when the handheld answers again, and ends. The disks it opens must
// not outlive it.

#include "RawDisk.h"

#include <atomic>
#include <memory>

namespace brimvo {

class ClosableDisks : public DiskSystem {
public:
    explicit ClosableDisks(std::unique_ptr<DiskSystem> disks);

    // Any thread; a transfer already under way still ends.
    void Close() { closed_ = true; }

    int ReadDiskCount() override;
    int ProbePhysicalDrive(int n, DriveProbe& probe) override;
    std::unique_ptr<RawDisk> OpenToRead(const std::string& devicePath) override;
    std::unique_ptr<RawDisk> OpenExclusive(const std::string& devicePath) override;
    PortOpenFailure LastOpenFailure() const override { return disks_->LastOpenFailure(); }

private:
    std::unique_ptr<RawDisk> Guard(std::unique_ptr<RawDisk> disk);

    std::unique_ptr<DiskSystem> disks_;
    std::atomic<bool> closed_{false};
};

}  // namespace brimvo
