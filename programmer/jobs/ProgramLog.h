#pragma once

// The program log "ProgramLogs.txt": one line per chip programmed, each
// stamped with the local time, kept beside the settings file.

#include <ctime>
#include <string>
#include <string_view>

namespace brimvo {

inline constexpr const char* ProgramLogFileName = "ProgramLogs.txt";

// The log beside the settings file (the program's folder, or the user's
// folder when the program's folder cannot be written).
std::string ProgramLogPath(const std::string& settingsPath);

// "[yyyy-mm-dd hh:mm:ss" directly followed by text, then CR LF.
std::string ProgramLogLine(const std::tm& local, std::string_view text);

// Appends the line in one write and flushes it to the disk, so that a crash
// loses no line written before. False (nothing shown) when the file cannot be
// opened or written. A log made now gets the owner, group and mode of the
// settings file at settingsPath.
bool AppendProgramLogLine(const std::string& path, std::string_view line, const std::string& settingsPath);

// Appends the line for text at the present local time.
bool AppendProgramLogNow(const std::string& path, std::string_view text, const std::string& settingsPath);

// The production record the window keeps beside its program log, one line
// of JSON per chip as brimvo-cli --record writes it: the settings key
// [ProgramLog] ProductionRecord names its file, a name without a folder
// beside the program log; empty or missing, no record is kept.
inline constexpr const char* ProductionRecordSection = "ProgramLog";
inline constexpr const char* ProductionRecordKey = "ProductionRecord";
std::string ProductionRecordPath(const std::string& settingsPath, const std::string& setting);

}  // namespace brimvo
