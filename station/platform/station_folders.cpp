#include "station_folders.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace ostrevan {

namespace {

std::mutex overrideMutex;
std::string baseOverride;

std::string_view FolderOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder that another thread or process made meanwhile counts as made.
bool MakeFolder(const std::string& path)
{
    return IsFolder(path) || ::mkdir(path.c_str(), 0777) == 0 || IsFolder(path);
}

std::filesystem::path ProgramPath()
{
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::system_error(error, "cannot read the program's path");
    return program;
}

}  // namespace

std::string BaseFolderOf(std::string_view programPath)
{
    const std::string_view parent = FolderOf(FolderOf(programPath));
    return parent.empty() ? std::string("/") : std::string(parent);
}

std::string ProgramFolder()
{
    return ProgramPath().parent_path().string();
}

std::string GetBaseFolder()
{
    {
        std::lock_guard lock(overrideMutex);
        if (!baseOverride.empty())
            return baseOverride;
    }
    return BaseFolderOf(ProgramPath().string());
}

void OverrideBaseFolder(std::string folder)
{
    std::lock_guard lock(overrideMutex);
    baseOverride = std::move(folder);
}

int MakeFolderTree(const std::string& path)
{
    // Index 0 is the root's slash, which names no folder to make.
    for (auto slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (!MakeFolder(path.substr(0, slash)))
            return -1;
    }
    return MakeFolder(path) ? 0 : -1;
}

std::string DayFolderName(const std::tm& day)
{
    char text[40];
    std::snprintf(text, sizeof text, "%02d%02d%02d", (day.tm_year + 1900) % 100, day.tm_mon + 1, day.tm_mday);
    return text;
}

}  // namespace ostrevan
