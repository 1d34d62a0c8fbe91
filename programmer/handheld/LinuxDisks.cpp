/*
 * Implements the disk system on Linux: drives are the sorted entries of the sysfs block directory,
 * probed by their sysfs size and removable flag, and opened as FdDisk objects over file
 * descriptors. ReadDiskCount must run first, since ProbePhysicalDrive indexes the names it stored.
 * Every open goes through Open, which checks the node's type before and after opening and records
 * a classified failure that LastOpenFailure returns until the next probe or open.
 */
#include "LinuxDisks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo {

namespace {

// O_DIRECT wants the buffer aligned to the device's logical block.
constexpr std::size_t BufferAlignment = 4096;

class FdDisk : public RawDisk {
public:
    // The buffer is aligned for O_DIRECT; if it cannot be allocated the descriptor is closed here,
    // as no destructor runs after a throwing constructor.
    explicit FdDisk(int fd) : fd_(fd)
    {
        void* memory = nullptr;
        if (posix_memalign(&memory, BufferAlignment, DiskSectorBytes) != 0) {
            ::close(fd_);
            throw std::bad_alloc();
        }
        buffer_ = static_cast<std::uint8_t*>(memory);
    }
    ~FdDisk() override
    {
        std::free(buffer_);
        ::close(fd_);
    }
    FdDisk(const FdDisk&) = delete;
    FdDisk& operator=(const FdDisk&) = delete;

    // A regular file reports its length, a block device its byte size from BLKGETSIZE64; 0 means
    // the size could not be read.
    std::uint64_t Size() override
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return 0;
        if (S_ISREG(st.st_mode))
            return static_cast<std::uint64_t>(st.st_size);
        std::uint64_t size = 0;
        return ::ioctl(fd_, BLKGETSIZE64, &size) == 0 ? size : 0;
    }

    bool ReadSector(std::uint64_t offset, std::uint8_t* sector) override
    {
        // A short read counts as failure, so a sector past the end of the disk gives false.
        if (::pread(fd_, buffer_, DiskSectorBytes, static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(DiskSectorBytes))
            return false;
        std::memcpy(sector, buffer_, DiskSectorBytes);
        return true;
    }

    bool WriteSector(std::uint64_t offset, const std::uint8_t* sector) override
    {
        std::memcpy(buffer_, sector, DiskSectorBytes);
        return ::pwrite(fd_, buffer_, DiskSectorBytes, static_cast<off_t>(offset)) ==
               static_cast<ssize_t>(DiskSectorBytes);
    }

private:
    int fd_;
    std::uint8_t* buffer_ = nullptr;
};

// The first line of a small sysfs attribute; empty when it cannot be read.
std::string ReadAttribute(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool ParseUnsigned(const std::string& text, std::uint64_t& value)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // At most 20 digits, the length of UINT64_MAX; strtoull sets ERANGE for a 20-digit value above
    // it.
    if (text.empty() || text.size() > 20 || !std::all_of(text.begin(), text.end(), isDigit))
        return false;
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

}  // namespace

LinuxDiskSystem::LinuxDiskSystem(DiskLocations locations) : where_(std::move(locations)) {}

int LinuxDiskSystem::ReadDiskCount()
{
    std::error_code error;
    std::filesystem::directory_iterator it(where_.SysBlockRoot, error);
    if (error)
        return -1;
    names_.clear();
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            return -1;
        names_.push_back(it->path().filename().string());
    }
    // Sorting fixes the drive numbers: with sdb, loop0 and sda listed in any order, loop0 is drive
    // 0 and sda drive 1.
    std::sort(names_.begin(), names_.end());
    return static_cast<int>(names_.size());
}

int LinuxDiskSystem::ProbePhysicalDrive(int n, DriveProbe& probe)
{
    failure_ = {};
    if (n < 0 || static_cast<std::size_t>(n) >= names_.size())
        return -1;
    const std::filesystem::path entry = std::filesystem::path(where_.SysBlockRoot) / names_[n];
    std::uint64_t sysfsSectors = 0;
    const std::string removable = ReadAttribute(entry / "removable");
    if (!ParseUnsigned(ReadAttribute(entry / "size"), sysfsSectors) || removable.empty())
        return -1;
    // The sysfs size counts 512-byte units; a count whose byte size would overflow 64 bits is
    // refused.
    if (sysfsSectors > UINT64_MAX / 512)
        return -1;

    probe.DiskSize = sysfsSectors * 512;
    // Only the exact text "1" is removable; anything else is fixed.
    probe.MediaType = removable == "1" ? RemovableMedia : FixedMedia;
    probe.DevicePath = (std::filesystem::path(where_.DevRoot) / names_[n]).string();
    // The device node must agree with sysfs, as a drive's two size answers must.
    std::unique_ptr<RawDisk> disk = OpenToRead(probe.DevicePath);
    return disk && disk->Size() == probe.DiskSize ? 0 : -1;
}

std::unique_ptr<RawDisk> LinuxDiskSystem::OpenToRead(const std::string& devicePath)
{
    return Open(devicePath, O_RDONLY | O_NONBLOCK | O_DIRECT, false);
}

std::unique_ptr<RawDisk> LinuxDiskSystem::OpenExclusive(const std::string& devicePath)
{
    return Open(devicePath, O_RDWR | O_DIRECT | O_SYNC | O_EXCL, true);
}

std::unique_ptr<RawDisk> LinuxDiskSystem::Open(const std::string& devicePath, int flags, bool exclusive)
{
    // Only block devices (or regular files in tests) are opened: opening some
    // character devices already acts on them.
    auto allowed = [this](const struct stat& st) {
        return S_ISBLK(st.st_mode) || (where_.AllowRegularFiles && S_ISREG(st.st_mode));
    };
    failure_ = {};
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0)
        return Fail(devicePath, errno);
    if (!allowed(st))
        return Fail(devicePath, ENOTBLK);
    // O_NOCTTY and O_CLOEXEC go with every open, so a terminal node never becomes the controlling
    // terminal and child processes do not inherit the descriptor.
    const int fd = ::open(devicePath.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Fail(devicePath, errno);
    struct stat opened {};
    int error = 0;
    // Checked again on the descriptor, as the path may have changed between stat and open.
    if (::fstat(fd, &opened) != 0)
        error = errno;
    else if (!allowed(opened))
        error = ENOTBLK;
    else if (exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno;
    int logicalSector = 0;
    // Every transfer here is one DiskSectorBytes sector through O_DIRECT, so a block device with
    // another logical sector size is refused with ENOTBLK.
    if (error == 0 && S_ISBLK(opened.st_mode)
        && (::ioctl(fd, BLKSSZGET, &logicalSector) != 0 || logicalSector != static_cast<int>(DiskSectorBytes)))
        error = ENOTBLK;
    if (error != 0) {
        ::close(fd);
        return Fail(devicePath, error);
    }
    return std::make_unique<FdDisk>(fd);
}

std::unique_ptr<RawDisk> LinuxDiskSystem::Fail(const std::string& devicePath, int error)
{
    PathFacts facts = ReadPathFacts(devicePath);
    // Where files stand for disks, a file is no reason of its own.
    if (where_.AllowRegularFiles)
        facts.IsRegularFile = false;
    // failure_ keeps the classified cause until the next open or probe clears it; the result is
    // always null.
    failure_ = ClassifyPortOpenFailure(OpenedDevice::Disk, devicePath, error, facts);
    return nullptr;
}

}  // namespace brimvo
