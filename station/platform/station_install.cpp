#include "station_install.h"

#include "station_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace ostrevan {

namespace fs = std::filesystem;

namespace {

const char* const kDefaultFiles[] = {"config.ini", "KVXParaConfig.ini"};

bool IsFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

[[noreturn]] void CannotMake(const fs::path& folder, const std::string& why)
{
    throw std::runtime_error("cannot make the station's folder " + folder.string() + ": " + why);
}

}  // namespace

std::optional<StationInstall> FindStationInstall(const std::string& programFolder)
{
    const fs::path folder = fs::path(programFolder).lexically_normal();
    if (folder.filename() != "bin")
        return std::nullopt;
    const fs::path prefix = folder.parent_path();
    const fs::path data = prefix / "share" / "ostrevan2";
    if (!IsFolder(data))
        return std::nullopt;
    return StationInstall{data.string(), (prefix / "libexec" / "ostrevan2").string()};
}

std::string HelperFolder(const std::string& programFolder)
{
    const std::optional<StationInstall> install = FindStationInstall(programFolder);
    return install ? install->helperFolder : programFolder;
}

std::string UserBaseFolder(const char* xdgDataHome, const char* home)
{
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/')
        return (fs::path(xdgDataHome) / "Ostrevan2").string();
    if (home != nullptr && home[0] == '/')
        return (fs::path(home) / ".local" / "share" / "Ostrevan2").string();
    throw std::runtime_error("no home folder (HOME) for the station's files; give one with --base DIR");
}

void LayOutBase(const std::string& base, const std::string& dataFolder)
{
    const fs::path config = fs::path(base) / "config";
    std::error_code error;
    fs::create_directories(base, error);
    if (error)
        CannotMake(base, error.message());
    if (IsFolder(config))
        return;

    // Copied into a folder of its own first and renamed into place, so that
    // a start that fails half-way leaves no config folder that looks whole.
    std::string pattern = (fs::path(base) / ".config-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        CannotMake(config, std::error_code(errno, std::generic_category()).message());
    const fs::path made = pattern;
    for (const char* name : kDefaultFiles) {
        fs::copy_file(fs::path(dataFolder) / name, made / name, error);
        if (!error)
            fs::permissions(made / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                             | fs::perms::others_read,
                            error);
        if (error) {
            fs::remove_all(made);
            CannotMake(config, "copying " + (fs::path(dataFolder) / name).string() + ": " + error.message());
        }
    }
    ::chmod(made.c_str(), 0755);
    fs::rename(made, config, error);
    if (error) {
        fs::remove_all(made);
        // Another start of the same base laid it out meanwhile.
        if (!IsFolder(config))
            CannotMake(config, error.message());
    }
}

std::string ChooseStationBase(const std::string& programFolder, const std::optional<std::string>& baseOption,
                              const char* xdgDataHome, const char* home)
{
    const std::optional<StationInstall> install = FindStationInstall(programFolder);
    std::string base;
    if (baseOption) {
        if (baseOption->empty())
            throw std::runtime_error("--base needs a folder");
        base = fs::absolute(*baseOption).lexically_normal().string();
        if (base.size() > 1 && base.back() == '/')
            base.pop_back();
    } else if (install) {
        base = UserBaseFolder(xdgDataHome, home);
        // A data folder the station makes is the user's own, as the
        // base-directory rules ask.
        const fs::path dataHome = fs::path(base).parent_path();
        if (!IsFolder(dataHome)) {
            std::error_code ignored;  // making the base below tells what failed
            fs::create_directories(dataHome.parent_path(), ignored);
            ::mkdir(dataHome.c_str(), 0700);
        }
    } else {
        base = BaseFolderOf(programFolder + "/ostrevan2");
    }
    if (install)
        LayOutBase(base, install->dataFolder);
    return base;
}

}  // namespace ostrevan
