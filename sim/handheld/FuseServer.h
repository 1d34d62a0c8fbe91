#pragma once

// Serves simulated handhelds as files of a FUSE mount (every file opened
// with direct_io, so each read and write reaches the handheld as issued),
// and writes the matching fake /sys/block entries, so that the programmer's
// real O_DIRECT path runs against a device that answers.

#include "Handheld.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct fuse;

namespace handheldsim {

class FuseServer {
public:
    using Files = std::vector<std::pair<std::string, Handheld*>>;

    // Mounts at mountPoint (an existing empty folder); throws with the reason
    // when it cannot. The handhelds must outlive the server.
    FuseServer(const std::filesystem::path& mountPoint, Files files);
    ~FuseServer();
    FuseServer(const FuseServer&) = delete;
    FuseServer& operator=(const FuseServer&) = delete;

    const Files& ServedFiles() const { return files_; }
    Handheld* Find(const std::string& name) const;
    // Files the programmer has open now (opened and not yet released).
    int OpenFiles() const { return openFiles_; }
    // The FUSE callbacks count opens (+1) and releases (-1).
    void FileOpened(int change) { openFiles_ += change; }

private:
    Files files_;
    std::atomic<int> openFiles_{0};
    std::filesystem::path mountPoint_;
    struct fuse* fuse_ = nullptr;
    std::thread loop_;
};

// <sysBlockRoot>/<name>/removable and /size (in 512-byte sectors), as the
// kernel lists a whole disk.
void WriteSysBlockEntry(const std::filesystem::path& sysBlockRoot, const std::string& name,
                        bool removable, std::uint64_t sizeBytes);

// Whether this machine can mount FUSE file systems at all.
bool FuseAvailable();

}  // namespace handheldsim
