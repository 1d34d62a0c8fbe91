// Serves each Handheld as a regular file in the root of a FUSE mount and maps the kernel's
// requests onto the handheld's Read, Write, Present and DiskSize. The constructor hands `this` to
// fuse_new as private data, which every callback gets back through Server(), and runs fuse_loop on
// its own thread. Open and Release keep the server's count of open files. The destructor stops the
// loop, unmounts, joins the thread and only then frees the fuse handle.
#define FUSE_USE_VERSION 31
#include "FuseServer.h"

#include <fuse.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace handheldsim {

namespace {

FuseServer* Server()
{
    // The server pointer is the user data given to fuse_new in the constructor.
    return static_cast<FuseServer*>(fuse_get_context()->private_data);
}

Handheld* FileOf(const char* path)
{
    // Strips the leading slash and looks the rest up by exact name, so "/a" finds "a" and the root
    // "/" finds the file named by the empty string, if any.
    return path[0] == '/' ? Server()->Find(path + 1) : nullptr;
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    Handheld* handheld = FileOf(path);
    if (handheld == nullptr)
        return -ENOENT;
    // Files are regular, never directories, and their size is the handheld's current DiskSize, so
    // ChangeDiskSize shows on the next stat.
    st->st_mode = S_IFREG | 0660;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(handheld->DiskSize());
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    // Lists the names in the order they were given to the constructor.
    for (const auto& file : Server()->ServedFiles())
        fill(buffer, file.first.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int Open(const char* path, struct fuse_file_info* fi)
{
    Handheld* handheld = FileOf(path);
    if (handheld == nullptr)
        return -ENOENT;
    // A handheld that is away after CipherFile or StartIsp cannot be opened; ENXIO tells the
    // caller that no device answers.
    if (!handheld->Present())
        return -ENXIO;
    // direct_io makes every read and write reach the handheld as the caller issued it, with no
    // page cache in between.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    Server()->FileOpened(1);
    return 0;
}

int Release(const char*, struct fuse_file_info*)
{
    Server()->FileOpened(-1);
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*)
{
    Handheld* handheld = FileOf(path);
    if (handheld == nullptr)
        return -ENOENT;
    const auto end = handheld->DiskSize();
    if (static_cast<std::uint64_t>(offset) >= end)
        return 0;
    // Clamps the read to the disk end: with DiskSize 0x7D82000, offset 0x7D81E00 and size 4096
    // gives 512 bytes.
    size = static_cast<size_t>(std::min<std::uint64_t>(size, end - static_cast<std::uint64_t>(offset)));
    const int result = handheld->Read(static_cast<std::uint64_t>(offset), reinterpret_cast<std::uint8_t*>(buffer), size);
    // Handheld::Read returns 0 on success, while FUSE wants the number of bytes read.
    return result < 0 ? result : static_cast<int>(size);
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info*)
{
    Handheld* handheld = FileOf(path);
    if (handheld == nullptr)
        return -ENOENT;
    // Writes are not clamped; a write past the end fails with the handheld's -EINVAL.
    const int result =
        handheld->Write(static_cast<std::uint64_t>(offset), reinterpret_cast<const std::uint8_t*>(buffer), size);
    return result < 0 ? result : static_cast<int>(size);
}

int Truncate(const char*, off_t, struct fuse_file_info*)
{
    return -EPERM;
}

struct fuse_operations Operations()
{
    // Zero-initialised so every callback not set below stays null.
    struct fuse_operations ops {};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = Truncate;
    ops.release = Release;
    return ops;
}

}  // namespace

FuseServer::FuseServer(const std::filesystem::path& mountPoint, Files files)
    : files_(std::move(files)), mountPoint_(mountPoint)
{
    const struct fuse_operations ops = Operations();
    char program[] = "handheldsim";
    char* argv[] = {program, nullptr};
    // Only the program name is passed, so the mount has no extra FUSE options.
    struct fuse_args args = FUSE_ARGS_INIT(1, argv);
    fuse_ = fuse_new(&args, &ops, sizeof ops, this);
    fuse_opt_free_args(&args);
    if (fuse_ == nullptr)
        throw std::runtime_error("fuse_new failed");
    if (fuse_mount(fuse_, mountPoint_.c_str()) != 0) {
        fuse_destroy(fuse_);
        throw std::runtime_error("cannot mount FUSE at " + mountPoint_.string());
    }
    // fuse_loop blocks this thread until fuse_exit or unmount, so a hung handheld call holds up
    // every later request.
    loop_ = std::thread([this] { fuse_loop(fuse_); });
}

FuseServer::~FuseServer()
{
    // Unmounting ends the loop's wait for the next request.
    fuse_exit(fuse_);
    // The loop must end before fuse_destroy, which is why the join comes between them.
    fuse_unmount(fuse_);
    if (loop_.joinable())
        loop_.join();
    fuse_destroy(fuse_);
}

Handheld* FuseServer::Find(const std::string& name) const
{
    for (const auto& file : files_)
        if (file.first == name)
            return file.second;
    return nullptr;
}

void WriteSysBlockEntry(const std::filesystem::path& sysBlockRoot, const std::string& name, bool removable,
                        std::uint64_t sizeBytes)
{
    const std::filesystem::path entry = sysBlockRoot / name;
    std::filesystem::create_directories(entry);
    std::ofstream(entry / "removable") << (removable ? 1 : 0) << '\n';
    // The size is written in 512-byte sectors, rounded down: 0x7D82000 bytes give 257040.
    std::ofstream(entry / "size") << sizeBytes / 512 << '\n';
}

bool FuseAvailable()
{
    // Needs both read and write access to the FUSE device; exists alone is not enough.
    return ::access("/dev/fuse", R_OK | W_OK) == 0;
}

}  // namespace handheldsim
