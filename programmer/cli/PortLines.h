#pragma once

// The output of a run on several ports at once: every result line prefixed
// with its port and written whole (threads of different ports never mix
// within a line), one progress line per port redrawn in place on a terminal,
// and the summary per port with the run's exit status.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brimvo::cli {

// text as it may reach a terminal: control bytes (line feed and tab
// excepted) and bytes that are no part of valid UTF-8 written as \xHH, so
// that a port or file name never moves the cursor, changes colours or
// retitles the terminal.
std::string TerminalText(std::string_view text);

class PortLines {
public:
    // ports: the names that prefix their lines, in the order given. Result
    // lines go to outFd; the progress block to statusFd, and only when
    // showProgress (a terminal, not quiet).
    PortLines(std::vector<std::string> ports, int outFd, int statusFd, bool showProgress);
    // Takes the progress block away.
    ~PortLines();
    PortLines(const PortLines&) = delete;
    PortLines& operator=(const PortLines&) = delete;

    // Writes "port: text" as a line of its own, each line of a text that has
    // several; carriage returns are dropped.
    void Line(std::size_t port, const std::string& text);
    // The port's progress line: its bar and what it does now.
    void Progress(std::size_t port, std::int32_t percent, const std::string& activity);
    // Takes the progress block away; the next Progress draws it again.
    void EndProgress();
    // A result line could not be written (standard output closed or full).
    bool OutputFailed() const;

private:
    struct PortState {
        std::string name;
        std::int32_t percent = 0;
        std::string activity;
    };

    void WriteLocked(int fd, const std::string& bytes);
    std::string EraseBlockLocked();
    std::string BlockLocked();

    mutable std::mutex mutex_;
    std::vector<PortState> ports_;
    int outFd_;
    int statusFd_;
    bool showProgress_;
    std::size_t blockLines_ = 0;  // lines of the block on the terminal now
    bool outputFailed_ = false;
};

// One port's tally at the end of a run (or at Ctrl+C).
struct PortTally {
    std::string Port;
    bool Opened = false;      // the port opened for a chip at least once
    std::string OpenFailure;  // why it did not, when it did not
    int Wanted = 1;           // chips asked for at least: 1 for one chip, 0 with --continuous
    int Done = 0;
    int Failed = 0;
    bool CutShort = false;  // a chip was stopped in the middle of its job
    std::vector<std::string> SerialNumbers;  // stamped, in order
    // Why the port ended before its chips were done or it was stopped (a
    // serial number that could not be taken, the port gone after it had
    // opened); empty when it did not.
    std::string Ended = {};
    bool Stopped = false;  // a signal ended the port's run
};

// "chips done: 2, failed: 1, serial numbers: 0x00000105 0x00000106" (and
// "; ended: " and the reason when the port ended early), "not opened: "
// and the reason, or "stopped before its first chip".
std::string PortSummary(const PortTally& tally);

// Takes the progress away and writes each port's summary as its line.
void WriteSummary(PortLines& lines, const std::vector<PortTally>& tallies);

// ExitPort when no port at all could be opened; 128 + stopSignal when a
// signal stopped a chip in the middle, or the ports before any opened; ExitDone when every port opened and
// did every chip asked for with none failed and none ended early;
// ExitFailed otherwise.
int MultiPortExitStatus(const std::vector<PortTally>& tallies, int stopSignal);

}  // namespace brimvo::cli
