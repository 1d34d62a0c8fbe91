#pragma once

// The lock every process takes to change the settings file: the window and
// any number of command lines, so that none writes over a change another
// has just made (a serial number taken, a number given back, the window's
// settings when it closes). It is held from reading the file to writing it.
//
// The lock is an flock(2) on "<file>.lock" beside the settings file (beside
// the file a symbolic link leads to). Not on the settings file itself: a
// save replaces that file with a new one, and a lock held on the old file
// would no longer keep anybody out. The lock file stays; it holds nothing.
// The lock goes with the process, however that ends.

#include <string>

namespace brimvo {

class SettingsFileLock {
public:
    // Waits until the lock is had. Throws std::runtime_error with the
    // reason when the lock file cannot be made or opened.
    explicit SettingsFileLock(const std::string& settingsPath);
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;

private:
    int fd_ = -1;
};

// The file that a settings path stands for: the end of its symbolic links
// (also of a link whose target does not exist yet), else the path itself.
std::string ResolvedSettingsPath(const std::string& path);

}  // namespace brimvo
