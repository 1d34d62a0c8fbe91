#pragma once

// Where the program keeps its settings file (and its program log beside it):
// beside the program, named after it with "Config.ini" in place of its
// extension, or under the user's configuration folder when the program is
// installed or its folder is not writable.

#include <string>

namespace brimvo {

// The full path of this program (the target of /proc/self/exe).
std::string ProgramPath();

// programPath with its extension (if any) replaced by "Config.ini".
std::string SettingsFileName(const std::string& programPath);

// True for a program installed under a prefix (/usr/bin, /usr/local/bin,
// ~/.local/bin): its folder is named bin. A copy run where it was built
// (programmer/ui, programmer/cli) is not.
bool IsInstalledProgram(const std::string& programPath);

struct SettingsLocation {
    std::string Path;
    // The program's folder was found not writable, so the settings went to
    // the user's folder instead (an installed program keeps them there by
    // rule and says nothing of it).
    bool InUserFolder = false;
};

// xdgConfigHome and home are the environment's values (null when unset).
// An installed program always uses the user's folder, also as root, who
// could write /usr/bin. Creates the user's folder (mode 0700) when it is
// chosen and missing.
SettingsLocation ChooseSettingsLocation(const std::string& programPath, const char* xdgConfigHome,
                                        const char* home);
// The same with the answer to "may the program's folder be written?" given.
SettingsLocation ChooseSettingsLocation(const std::string& programPath, bool programFolderWritable,
                                        const char* xdgConfigHome, const char* home);

}  // namespace brimvo
