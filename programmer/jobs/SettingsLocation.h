#pragma once

// Where the program keeps its settings file: beside the program, named after
// it with "Config.ini" in place of its extension, or, when the program's
// folder is not writable, under the user's configuration folder.

#include <string>

namespace brimvo {

// The full path of this program (the target of /proc/self/exe).
std::string ProgramPath();

// programPath with its extension (if any) replaced by "Config.ini".
std::string SettingsFileName(const std::string& programPath);

struct SettingsLocation {
    std::string Path;
    bool InUserFolder = false;  // the program's folder was not writable
};

// xdgConfigHome and home are the environment's values (null when unset).
// Creates the user's folder (mode 0700) when it is chosen and missing.
SettingsLocation ChooseSettingsLocation(const std::string& programPath, const char* xdgConfigHome,
                                        const char* home);
// The same with the answer to "may the program's folder be written?" given.
SettingsLocation ChooseSettingsLocation(const std::string& programPath, bool programFolderWritable,
                                        const char* xdgConfigHome, const char* home);

}  // namespace brimvo
