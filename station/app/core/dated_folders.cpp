/*
 * Cleans a dated-folder directory under the station's base. FolderInsideBase resolves and checks
 * the target, and IsRealFolder rejects symbolic links. DeleteOtherDatedFolders gathers every real
 * subfolder not named in the retained list, then removes each recursively and reports the sorted
 * names of those removed.
 */
#include "dated_folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ostrevan {

namespace fs = std::filesystem;

namespace {

bool IsRealFolder(const fs::path& path)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a folder is not a real folder.
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// The folder to clean, or empty when it is not safely inside base.
fs::path FolderInsideBase(const std::string& base, const std::string& name)
{
    std::error_code error;
    if (base.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    const fs::path realBase = fs::canonical(base, error);
    // A base that resolves to the filesystem root is refused.
    if (error || realBase == realBase.root_path())
        return {};
    const fs::path folder = fs::path(base) / name;
    if (!IsRealFolder(folder))
        return {};
    const fs::path realFolder = fs::canonical(folder, error);
    // The resolved folder must equal the resolved base plus name. This check rejects a path that
    // resolves elsewhere through some link on the way.
    if (error || realFolder != realBase / name)
        return {};
    return realFolder;
}

}  // namespace

std::vector<std::string> DeleteOtherDatedFolders(const std::string& base, const std::string& name,
                                                 const std::vector<std::string>& retained)
{
    std::vector<std::string> deleted;
    const fs::path folder = FolderInsideBase(base, name);
    if (folder.empty())
        return deleted;
    std::error_code error;
    std::vector<fs::path> doomed;
    // An iteration error stops the scan, but entries gathered before it are still deleted.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (!IsRealFolder(it->path()) || std::find(retained.begin(), retained.end(), entry) != retained.end())
            continue;
        // Entries are gathered first and removed afterwards, so removal does not disturb the
        // directory iteration.
        doomed.push_back(it->path());
    }
    // remove_all takes links inside away as links, never what they point at.
    for (const fs::path& path : doomed) {
        std::error_code removeError;
        fs::remove_all(path, removeError);
        // A folder whose removal reports an error is left out of the result.
        if (!removeError)
            deleted.push_back(path.filename().string());
    }
    std::sort(deleted.begin(), deleted.end());
    return deleted;
}

}  // namespace ostrevan
