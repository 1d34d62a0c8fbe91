#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace ostrevan {

// <base>, under which the station keeps its configuration, logs and saved
// data: the folder above the program's own folder, without a trailing slash.
// Throws std::system_error when the program's path cannot be read.
std::string GetBaseFolder();

// The folder that holds the running program.
// Throws std::system_error when the program's path cannot be read.
std::string ProgramFolder();

// The folder above the folder of programPath ("/tools/station/app" gives
// "/tools"); "/" when the program's folder is a top-level one.
std::string BaseFolderOf(std::string_view programPath);

// Makes GetBaseFolder answer folder instead (tests, trial layouts); an empty
// folder returns to the program's own <base>.
void OverrideBaseFolder(std::string folder);

// Makes every missing folder of path, parents first. 0 when path is a folder
// afterwards, -1 when a folder cannot be made.
int MakeFolderTree(const std::string& path);

// "yymmdd": the name of a day's folder under ErrorData and WholeImg.
std::string DayFolderName(const std::tm& day);

}  // namespace ostrevan
