#pragma once

// The command line as the engine's host: the result lines go to standard
// output, one per line, as the window's list ends up holding them (a line
// the engine replaces is printed once it stays); while a job runs, standard
// error shows a progress bar and the line being replaced, when it is a
// terminal. The chip's serial number is taken by the port's run when the
// engine asks (takeSerialNo); the host says so when the chip is done.
// On a run of several ports each port's host hands its lines and progress
// to the run's PortLines instead, which prefixes them with the port.

#include "EngineHost.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brimvo::cli {

class PortLines;

struct CliHostSetup {
    EngineControls controls;
    std::string settingsPath;
    bool showProgress = false;  // standard error is a terminal, not quiet
    // Several ports: the run's output and this port's place in it.
    PortLines* portLines = nullptr;
    std::size_t portIndex = 0;
    // Takes the chip's serial number (EngineHost::TakeSerialNo); none: the
    // job stamps no number.
    std::function<bool()> takeSerialNo;
};

class CliHost final : public EngineHost {
public:
    CliHost(CliHostSetup setup, std::FILE* out, std::FILE* status);

    void ShowEngineMessage(const std::string& line) override;
    void ShowEngineProgress(std::int32_t progress) override;
    void DeleteLastResultLine() override;
    void IncrementSerialNo() override;
    bool TakeSerialNo() override;
    void ClearResultLines() override;
    EngineControls ReadControls() override;
    void WriteEd1Text(const std::string& text) override;
    void AppendProgramLog(const std::string& text) override;
    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

    // A new job: an empty list, the bar at 0.
    void BeginJob();
    // Prints the line still held and takes the bar away.
    void EndJob();
    // Prints the held line once the job has stayed on it for a while: it is
    // what the job waits on (the operator is asked to swap chips), and a
    // pipe or a quiet run must show it now.
    void PrintLineWaitedOn();
    // The lines of the job as the window's list would hold them.
    std::vector<std::string> Lines() const;
    // The line that follows a successful chip with its serial number
    // (UsedSerialNoLine); nothing without a number.
    void SetUsedSerialNoLine(std::optional<std::string> line);
    // Adds a line of the command line's own, as a result line.
    void AddLine(const std::string& line);
    // The line that would be printed last now (held or printed).
    std::string LastLine() const;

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
    std::chrono::steady_clock::time_point heldSince_;
    std::int32_t progress_ = 0;
    bool statusShown_ = false;
    bool jobRunning_ = false;
    std::optional<std::string> usedSerialNoLine_;
    std::string lastLine_;
};

// The columns a terminal gives the text (CJK characters take two).
std::size_t DisplayWidth(const std::string& text);
// The text cut to at most width columns, never inside a character.
std::string CutToWidth(const std::string& text, std::size_t width);
// "[#####     ]  50% " for a bar of width cells.
std::string ProgressBarText(std::int32_t progress, std::size_t width);

}  // namespace brimvo::cli
