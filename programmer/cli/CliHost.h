#pragma once

// The command line as the engine's host: the result lines go to standard
// output, one per line, as the window's list ends up holding them (a line
// the engine replaces is printed once it stays); while a job runs, standard
// error shows a progress bar and the line being replaced, when it is a
// terminal. The serial number is stepped and written back as the window
// does it.

#include "EngineHost.h"
#include "SerialNumbers.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brimvo::cli {

struct CliHostSetup {
    EngineControls controls;
    std::string settingsPath;
    // The serial numbers the job stamps and steps, and the section as the
    // settings file holds it, into which the next number is written back.
    SerialNoSettings serialNo;
    SerialNoSettings keptSerialNo;
    bool showProgress = false;  // standard error is a terminal, not quiet
};

class CliHost final : public EngineHost {
public:
    CliHost(CliHostSetup setup, std::FILE* out, std::FILE* status);

    void ShowEngineMessage(const std::string& line) override;
    void ShowEngineProgress(std::int32_t progress) override;
    void DeleteLastResultLine() override;
    void IncrementSerialNo() override;
    void ClearResultLines() override;
    EngineControls ReadControls() override;
    void WriteEd1Text(const std::string& text) override;
    void AppendProgramLog(const std::string& text) override;
    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

    // A new job: an empty list, the bar at 0.
    void BeginJob();
    // Prints the line still held and takes the bar away.
    void EndJob();
    // The lines of the job as the window's list would hold them.
    std::vector<std::string> Lines() const;
    // The serial number could not be stepped or written back.
    bool SerialNoFailed() const;
    // The serial-number settings the next chip is stamped from.
    SerialNoSettings SerialNo() const;
    // Adds a line of the command line's own, as a result line.
    void AddLine(const std::string& line);

private:
    void AddLineLocked(const std::string& line);
    void PrintHeldLocked();
    void DrawStatusLocked();
    void ClearStatusLocked();

    mutable std::mutex mutex_;
    CliHostSetup setup_;
    std::FILE* out_;
    std::FILE* status_;
    std::vector<std::string> lines_;
    std::optional<std::string> held_;  // the last line, not printed yet
    std::int32_t progress_ = 0;
    bool statusShown_ = false;
    bool jobRunning_ = false;
    bool serialNoFailed_ = false;
};

// The columns a terminal gives the text (CJK characters take two).
std::size_t DisplayWidth(const std::string& text);
// The text cut to at most width columns, never inside a character.
std::string CutToWidth(const std::string& text, std::size_t width);
// "[#####     ]  50% " for a bar of width cells.
std::string ProgressBarText(std::int32_t progress, std::size_t width);

}  // namespace brimvo::cli
