#include "SettingsLocation.h"

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace brimvo {

namespace fs = std::filesystem;

std::string ProgramPath()
{
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::runtime_error("cannot find the program's own path: " + error.message());
    return path.string();
}

std::string SettingsFileName(const std::string& programPath)
{
    const auto slash = programPath.rfind('/');
    const auto dot = programPath.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? programPath.substr(0, dot) : programPath) + "Config.ini";
}

bool IsInstalledProgram(const std::string& programPath)
{
    return fs::path(programPath).parent_path().filename() == "bin";
}

SettingsLocation ChooseSettingsLocation(const std::string& programPath, const char* xdgConfigHome,
                                        const char* home)
{
    if (IsInstalledProgram(programPath)) {
        SettingsLocation location = ChooseSettingsLocation(programPath, false, xdgConfigHome, home);
        location.InUserFolder = false;
        return location;
    }
    const fs::path folder = fs::path(SettingsFileName(programPath)).parent_path();
    return ChooseSettingsLocation(programPath, access(folder.c_str(), W_OK) == 0, xdgConfigHome, home);
}

SettingsLocation ChooseSettingsLocation(const std::string& programPath, bool programFolderWritable,
                                        const char* xdgConfigHome, const char* home)
{
    const std::string beside = SettingsFileName(programPath);
    const fs::path folder = fs::path(beside).parent_path();
    if (programFolderWritable)
        return {beside, false};

    // Relative values are to be ignored, as the base-directory rules say.
    fs::path base;
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
        base = xdgConfigHome;
    else if (home != nullptr && home[0] == '/')
        base = fs::path(home) / ".config";
    else
        throw std::runtime_error("the program's folder " + folder.string()
                                 + " is not writable and there is no home folder for the settings");
    const fs::path userFolder = base / "brimvo";
    std::error_code error;
    fs::create_directories(base, error);
    if (mkdir(userFolder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + userFolder.string());
    return {(userFolder / fs::path(beside).filename()).string(), true};
}

}  // namespace brimvo
