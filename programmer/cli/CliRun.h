#pragma once

// brimvo-cli from its arguments to its exit status: the settings read as the
// window reads them, the job prepared where the window prepares it, the
// engine's mission run to its end (or stopped by a signal), and the status
// taken from what the mission came to (JobOutcome), never from its lines.
// Several ports run the job at once, each with its own engine and thread;
// each chip may leave a line in a production record.

#include <string>
#include <vector>

namespace brimvo::cli {

inline constexpr int ExitDone = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitPort = 3;

// Runs the command line; args without the program's name.
int RunCli(const std::vector<std::string>& args);

}  // namespace brimvo::cli
