#pragma once

// Where the station keeps its files. A copy run from its own folder (the
// build tree, or a layout made by hand) keeps them in <base>, the folder
// above its program's folder. An installed copy - its program in a bin
// folder beside share/ostrevan2, which holds the default configuration -
// cannot write there, so it keeps them in the user's data folder
// ($XDG_DATA_HOME/Ostrevan2, by default ~/.local/share/Ostrevan2), laid out
// at its first start from those defaults. --base DIR names another base
// (a shared folder on a production line) for either.

#include <optional>
#include <string>

namespace ostrevan {

// What an installed copy finds beside its bin folder.
struct StationInstall {
    std::string dataFolder;    // <prefix>/share/ostrevan2: config.ini, KVXParaConfig.ini
    std::string helperFolder;  // <prefix>/libexec/ostrevan2: the blacklist reader
};

// The installed layout of the program in programFolder; nothing for a copy
// run from its own folder.
std::optional<StationInstall> FindStationInstall(const std::string& programFolder);

// Where the program in programFolder finds the helper programs it starts:
// the installed copy's libexec folder, else its own folder.
std::string HelperFolder(const std::string& programFolder);

// $XDG_DATA_HOME/Ostrevan2, else $HOME/.local/share/Ostrevan2 (relative
// values are ignored, as the base-directory rules say). Throws
// std::runtime_error when there is neither.
std::string UserBaseFolder(const char* xdgDataHome, const char* home);

// Makes base (and its missing parents) and, when base/config is missing,
// base/config with copies of config.ini and KVXParaConfig.ini from
// dataFolder, whole or not at all. A config folder that is there is left as
// it is. Throws std::runtime_error, naming the folder, when it cannot.
void LayOutBase(const std::string& base, const std::string& dataFolder);

// The base of this start: baseOption (made absolute) when given, the user's
// data folder for an installed copy, else the folder above programFolder.
// An installed copy lays its base out from its defaults. Throws
// std::runtime_error.
std::string ChooseStationBase(const std::string& programFolder, const std::optional<std::string>& baseOption,
                              const char* xdgDataHome, const char* home);

}  // namespace ostrevan
