#pragma once

// The station's program log: the root category of log4cpp, written to
// <base>/Log/yyyy_mm_dd.log. Lines are passed as message text, never as a
// format.

#include <ctime>
#include <string>

namespace ostrevan {

// "<logFolder>/yyyy_mm_dd.log" for the day.
std::string StationLogPath(const std::string& logFolder, const std::tm& day);

// Appends to that file (made with mode 0644) with the station's pattern and
// sets the root priority to DEBUG. When the file cannot be opened the root
// loses its appenders and the log goes nowhere; false then.
bool SetUpStationLog(const std::string& logFolder, const std::tm& day);
void ShutDownStationLog();

void LogInfo(const std::string& text);
void LogDebug(const std::string& text);
void LogWarning(const std::string& text);

}  // namespace ostrevan
