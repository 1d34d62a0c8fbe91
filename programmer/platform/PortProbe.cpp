#include "PortProbe.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace brimvo {

namespace fs = std::filesystem;

namespace {

// Unix98 pseudo-terminal slaves use majors 136 to 143.
bool IsPseudoTerminal(dev_t device)
{
    return major(device) >= 136 && major(device) <= 143;
}

bool PseudoTerminalInUse(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    int exclusive = 0;
    const bool inUse = flock(fd, LOCK_EX | LOCK_NB) != 0
        || (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0);
    close(fd);
    return inUse;
}

// A line of the lock table names its file as major:minor:inode (the first
// two in hexadecimal); waiting requests ("->") hold nothing.
bool LockedByAnyProcess(const std::string& procRoot, const struct stat& node)
{
    std::ifstream locks(procRoot + "/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string field;
        while (fields >> field) {
            unsigned deviceMajor = 0;
            unsigned deviceMinor = 0;
            unsigned long long inode = 0;
            char end = 0;
            if (std::sscanf(field.c_str(), "%x:%x:%llu%c", &deviceMajor, &deviceMinor, &inode, &end) == 3) {
                if (deviceMajor == major(node.st_dev) && deviceMinor == minor(node.st_dev) && inode == node.st_ino)
                    return true;
                break;
            }
        }
    }
    return false;
}

bool IsNumber(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Processes we may not look into are passed over.
bool OpenInAnyProcess(const std::string& procRoot, dev_t device)
{
    // Processes come and go while we look: every step takes an error code.
    std::error_code error;
    for (fs::directory_iterator process(procRoot, error), end; !error && process != end; process.increment(error)) {
        if (!IsNumber(process->path().filename().string()))
            continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
            struct stat target {};
            if (stat(fd->path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) && target.st_rdev == device)
                return true;
        }
    }
    return false;
}

}  // namespace

bool PortInUse(const std::string& portName, const PortProbeRoots& roots)
{
    const std::string path = roots.Dev + "/" + portName;
    struct stat node {};
    if (stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode) || access(path.c_str(), R_OK | W_OK) != 0)
        return true;
    if (IsPseudoTerminal(node.st_rdev))
        return PseudoTerminalInUse(path);
    return LockedByAnyProcess(roots.Proc, node) || OpenInAnyProcess(roots.Proc, node.st_rdev);
}

}  // namespace brimvo
