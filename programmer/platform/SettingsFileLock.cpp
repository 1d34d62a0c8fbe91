/*
 * Takes an exclusive flock on "<resolved settings file>.lock" and holds it for the life of a
 * SettingsFileLock. OpenLockFile makes the lock file exclusively, so only its maker copies the
 * settings file's owner, group and mode onto it; otherwise the existing file is opened. The
 * constructor then retries a non-blocking lock every 20 ms, asking the caller's stop callback each
 * time and, once after a second, naming the holder found in /proc/locks. Closing the descriptor in
 * the destructor gives the lock back.
 */
#include "SettingsFileLock.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace brimvo {

namespace {

// As the system's own path lookup gives up.
constexpr int MaxLinks = 40;
// How often a wait for the lock looks again, and at its stop.
constexpr auto LockPollPeriod = std::chrono::milliseconds(20);
constexpr auto HolderNoticeAfter = std::chrono::seconds(1);

std::string ErrnoText()
{
    return std::strerror(errno);
}

// The lock file, made like the settings file when this process makes it.
int OpenLockFile(const std::string& settingsPath, const std::string& lockPath)
{
    // O_EXCL tells whether this call made the file; O_NOFOLLOW refuses a lock path that is itself
    // a symbolic link, and O_CLOEXEC keeps the descriptor, and so the lock, out of started
    // programs.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (!ShareLikeSettingsFile(fd, settingsPath)) {
            const std::string reason = ErrnoText();
            ::close(fd);
            ::unlink(lockPath.c_str());
            throw std::runtime_error("cannot give the lock file " + lockPath + " the group of " + settingsPath + ": "
                                     + reason);
        }
        return fd;
    }
    if (errno == EACCES || errno == EROFS)
        throw std::runtime_error("cannot make the lock file " + lockPath + ": the settings folder may not be written ("
                                 + ErrnoText() + ")");
    // Any other error returns -1 with errno untouched, which the constructor reports.
    if (errno != EEXIST)
        return -1;
    fd = ::open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // flock needs no write access: a lock file this user may only read locks as well.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

}  // namespace

std::string ResolvedSettingsPath(const std::string& path)
{
    std::string current = path;
    for (int i = 0; i < MaxLinks; ++i) {
        struct stat status {};
        // A missing path is returned as it is, which is how a link to a file not yet made resolves
        // to that file's name.
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
        // A result filling the whole buffer may be cut short, so resolution stops at the current
        // link.
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
            return current;
        std::string next(target, static_cast<std::size_t>(n));
        // A relative target is taken from the link's folder: "/home/u/a.ini" linking to "b.ini"
        // gives "/home/u/b.ini".
        if (next.front() != '/') {
            const auto slash = current.rfind('/');
            next.insert(0, slash == std::string::npos ? std::string() : current.substr(0, slash + 1));
        }
        current = next;
    }
    return current;
}

bool ShareLikeSettingsFile(int fd, const std::string& settingsPath)
{
    struct stat model {};
    struct stat own {};
    if (::stat(ResolvedSettingsPath(settingsPath).c_str(), &model) != 0)
        return true;
    if (::fstat(fd, &own) != 0)
        return false;
    // Both owner and group are tried first; when that fails and the group still differs, the group
    // alone is tried. Only when that also fails is the answer false; a failed full change with the
    // group already right goes on to the mode.
    if ((own.st_uid != model.st_uid || own.st_gid != model.st_gid) && ::fchown(fd, model.st_uid, model.st_gid) != 0
        && own.st_gid != model.st_gid && ::fchown(fd, static_cast<uid_t>(-1), model.st_gid) != 0)
        return false;
    // Only permission bits are copied; set-ID and sticky bits are masked off.
    return ::fchmod(fd, model.st_mode & 0777) == 0;
}

std::string LockHolderText(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        char device[64];
        // Formatted as /proc/locks writes a file: hexadecimal major and minor device numbers, then
        // the decimal inode.
        std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(status.st_dev), minor(status.st_dev),
                      static_cast<unsigned long>(status.st_ino));
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->".
            std::istringstream words(line);
            std::string number, kind, mode, access, where;
            long pid = 0;
            if (!(words >> number >> kind >> mode >> access >> pid >> where) || kind == "->" || where != device)
                continue;
            // A non-positive pid cannot be named, so the generic text is returned.
            if (pid <= 0)
                break;
            std::string name;
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::getline(comm, name);
            return "process " + std::to_string(pid) + (name.empty() ? std::string() : " (" + name + ")");
        }
    }
    return "another process";
}

SettingsFileLock::SettingsFileLock(const std::string& settingsPath, const LockWait& wait)
{
    const std::string lockPath = ResolvedSettingsPath(settingsPath) + ".lock";
    fd_ = OpenLockFile(settingsPath, lockPath);
    if (fd_ < 0)
        throw std::runtime_error("cannot open the lock file " + lockPath + ": " + ErrnoText());
    // flock is never called blocking, so that a stop request can end the wait between tries.
    const auto started = std::chrono::steady_clock::now();
    bool told = false;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            const std::string reason = ErrnoText();
            ::close(fd_);
            throw std::runtime_error("cannot lock " + lockPath + ": " + reason);
        }
        if (wait.stopped && wait.stopped()) {
            ::close(fd_);
            throw LockWaitStopped("stopped while waiting for the lock " + lockPath);
        }
        if (!told && wait.waiting && std::chrono::steady_clock::now() - started >= HolderNoticeAfter) {
            told = true;
            wait.waiting("waiting for the lock " + lockPath + ", held by " + LockHolderText(fd_));
        }
        std::this_thread::sleep_for(LockPollPeriod);
    }
}

SettingsFileLock::~SettingsFileLock()
{
    ::close(fd_);
}

}  // namespace brimvo
