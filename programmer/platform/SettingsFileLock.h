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
// It is made with the settings file's owner, group and mode, so that a run
// as root or with a narrow umask never shuts out the others sharing the
// file. The lock goes with the process, however that ends.

#include <functional>
#include <stdexcept>
#include <string>

namespace brimvo {

// How a wait for the lock may end early and what it says meanwhile.
struct LockWait {
    // Asked while the lock is held by another: true ends the wait
    // (Ctrl+C, a stop); the constructor then throws LockWaitStopped.
    std::function<bool()> stopped;
    // Told once, after a second of waiting, who holds the lock.
    std::function<void(const std::string&)> waiting;
};

class LockWaitStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SettingsFileLock {
public:
    // Waits until the lock is had, for as long as it takes unless wait says
    // stop. Throws std::runtime_error with the reason when the lock file
    // cannot be made or opened, LockWaitStopped when the wait was stopped.
    explicit SettingsFileLock(const std::string& settingsPath, const LockWait& wait = {});
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;

private:
    int fd_ = -1;
};

// The file that a settings path stands for: the end of its symbolic links
// (also of a link whose target does not exist yet), else the path itself.
std::string ResolvedSettingsPath(const std::string& path);

// Gives a file this process has just made the owner, group and read/write
// mode of the settings file beside it, so far as this process may: root
// gives all three; another user keeps the group when it is a member (a
// folder with the set-group-ID bit gives it anyway) and the mode. False,
// with errno set, when the group could not be given: the others sharing
// the file would be shut out. Nothing to copy (no such settings file):
// true, the file as it was made.
bool ShareLikeSettingsFile(int fd, const std::string& settingsPath);

// Who holds the lock on the file open as fd, as a line's tail: "process
// 1234 (brimvo-cli)", "another process" when it cannot be known.
std::string LockHolderText(int fd);

}  // namespace brimvo
