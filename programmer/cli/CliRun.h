#pragma once

// brimvo-cli from its arguments to its exit status: the settings read as the
// window reads them, the job prepared where the window prepares it, the
// engine's mission run to its end (or stopped by Ctrl+C), and the status
// judged from the job's lines.

#include <string>
#include <vector>

namespace brimvo::cli {

inline constexpr int ExitDone = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitPort = 3;
inline constexpr int ExitInterrupted = 130;

// Runs the command line; args without the program's name.
int RunCli(const std::vector<std::string>& args);

// How the job's lines end: completed (the engine's completion line, or the
// RAM test's good report), and whether a step that was asked for failed
// after the write (option bytes, start).
struct JobLinesOutcome {
    bool completed = false;
    bool stepFailed = false;
    bool noChip = false;  // the connect found no chip
};
JobLinesOutcome JudgeJobLines(const std::vector<std::string>& lines);

}  // namespace brimvo::cli
