#pragma once

// One running station per user: an advisory lock on a file in the user's
// runtime folder. The lock goes with the process, so a file left behind by
// a program that died is simply locked again by the next one.

#include <string>

namespace ostrevan {

class InstanceLock {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    // The runtime folder: $XDG_RUNTIME_DIR, else the temporary folder.
    static std::string RuntimeFolder();

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Locks <folder>/<name>-<uid>.lock (made if missing, mode 0600).
    Result Acquire(const std::string& folder, const std::string& name);
    const std::string& Error() const { return m_Error; }

private:
    int m_Fd = -1;
    std::string m_Error;
};

}  // namespace ostrevan
