/*
 * Keeps one instance per user by opening a per-user lock file and taking a non-blocking exclusive
 * flock on it. The descriptor stays open for the object's life, and the destructor closes it,
 * releasing the lock.
 */
#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ostrevan {

std::string InstanceLock::RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty value or one that is not a directory falls back to the temporary folder.
    if (runtime != nullptr && *runtime != '\0' && std::filesystem::is_directory(runtime))
        return runtime;
    return std::filesystem::temp_directory_path().string();
}

InstanceLock::~InstanceLock()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

InstanceLock::Result InstanceLock::Acquire(const std::string& folder, const std::string& name)
{
    // E.g. folder /tmp, name station, uid 1000 gives /tmp/station-1000.lock, so users sharing a
    // folder do not block each other.
    const std::string path = folder + "/" + name + "-" + std::to_string(::getuid()) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_Error = path + ": " + std::strerror(errno);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(fd);
        // Another holder has the lock; no error text is set.
        if (error == EWOULDBLOCK)
            return Result::AlreadyRunning;
        m_Error = path + ": " + std::strerror(error);
        return Result::Failed;
    }
    m_Fd = fd;
    return Result::Acquired;
}

}  // namespace ostrevan
