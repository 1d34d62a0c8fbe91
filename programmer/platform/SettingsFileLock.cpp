#include "SettingsFileLock.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo {

namespace {

// As the system's own path lookup gives up.
constexpr int MaxLinks = 40;

}  // namespace

std::string ResolvedSettingsPath(const std::string& path)
{
    std::string current = path;
    for (int i = 0; i < MaxLinks; ++i) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
            return current;
        std::string next(target, static_cast<std::size_t>(n));
        if (next.front() != '/') {
            const auto slash = current.rfind('/');
            next.insert(0, slash == std::string::npos ? std::string() : current.substr(0, slash + 1));
        }
        current = next;
    }
    return current;
}

SettingsFileLock::SettingsFileLock(const std::string& settingsPath)
{
    const std::string lockPath = ResolvedSettingsPath(settingsPath) + ".lock";
    // Readable and writable by all whom the umask lets in: a lock file made
    // by one user must not shut out another who may change the settings.
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS)) {
        const int createError = errno;
        fd_ = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // No lock file yet, and the folder does not let one be made.
        if (fd_ < 0 && errno == ENOENT)
            throw std::runtime_error("cannot make the lock file " + lockPath + ": the settings folder may not be written ("
                                     + std::strerror(createError) + ")");
    }
    if (fd_ < 0)
        throw std::runtime_error("cannot open the lock file " + lockPath + ": " + std::strerror(errno));
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        const std::string reason = std::strerror(errno);
        ::close(fd_);
        throw std::runtime_error("cannot lock " + lockPath + ": " + reason);
    }
}

SettingsFileLock::~SettingsFileLock()
{
    ::close(fd_);
}

}  // namespace brimvo
