/*
 * Prints per-port lines and a live progress block for several ports at once, and turns each port's
 * tally into a summary line and the run's exit status. PortLines keeps one state per port under a
 * mutex. Line writes whole lines to the output descriptor, first erasing the block on the status
 * descriptor and then redrawing it, so lines scroll above the block. Progress records a port's
 * percent and activity and redraws the block; EndProgress erases it, and the destructor calls
 * EndProgress too. Names and texts pass through TerminalText, so control bytes show as hex
 * escapes.
 */
#include "PortLines.h"

#include "CliHost.h"
#include "CliRun.h"
#include "JsonText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace brimvo::cli {

namespace {

constexpr std::size_t BarCells = 20;
constexpr unsigned short DefaultColumns = 80;
constexpr unsigned short DefaultRows = 24;

// A failed ioctl zeroes the size, and a zero width or height falls back to 80 by 24, so
// BlockLocked never subtracts one from zero.
winsize TerminalSize(int fd)
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0)
        size = {};
    if (size.ws_col == 0)
        size.ws_col = DefaultColumns;
    if (size.ws_row == 0)
        size.ws_row = DefaultRows;
    return size;
}

// A text for one line of the block: no line breaks, no tabs.
std::string OneLine(std::string text)
{
    // Tabs go too, so an activity always fills exactly one block line and blockLines_ matches what
    // is on screen.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    return text;
}

}  // namespace

std::string TerminalText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8SequenceLength(text, at);
        // A length of 0 from Utf8SequenceLength, a control byte other than newline or tab, or DEL
        // is written as \xNN and the scan advances one byte; ESC (0x1B) becomes the four
        // characters \x1B.
        if (length == 0 || (length == 1 && ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F))) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

PortLines::PortLines(std::vector<std::string> ports, int outFd, int statusFd, bool showProgress)
    : outFd_(outFd), statusFd_(statusFd), showProgress_(showProgress)
{
    for (std::string& name : ports)
        ports_.push_back({TerminalText(name), 0, {}});
}

PortLines::~PortLines()
{
    EndProgress();
}

void PortLines::Line(std::size_t port, const std::string& text)
{
    std::string lines;
    std::size_t start = 0;
    // Every newline-separated piece gets the port's name; do-while so empty text still gives one
    // "name: " line. "a\nb" gives "p: a\np: b\n", while "a\n" gives only "p: a\n".
    do {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string piece = text.substr(start, end - start);
        piece.erase(std::remove(piece.begin(), piece.end(), '\r'), piece.end());
        lines += ports_.at(port).name + ": " + TerminalText(piece) + "\n";
        start = end + 1;
    } while (start < text.size());

    // Erasing, writing and redrawing under one lock keeps another port's thread from drawing
    // between them.
    std::lock_guard lock(mutex_);
    const bool redraw = blockLines_ > 0;
    if (redraw)
        WriteLocked(statusFd_, EraseBlockLocked());
    WriteLocked(outFd_, lines);
    if (redraw)
        WriteLocked(statusFd_, BlockLocked());
}

void PortLines::Progress(std::size_t port, std::int32_t percent, const std::string& activity)
{
    if (!showProgress_)
        return;
    percent = std::clamp(percent, 0, 100);
    std::string text = TerminalText(OneLine(activity));
    std::lock_guard lock(mutex_);
    PortState& state = ports_.at(port);
    // Unchanged progress is skipped only while a block is shown; after EndProgress, blockLines_ is
    // 0, so the next call draws again.
    if (blockLines_ > 0 && state.percent == percent && state.activity == text)
        return;
    state.percent = percent;
    state.activity = std::move(text);
    std::string redraw = EraseBlockLocked();
    redraw += BlockLocked();
    WriteLocked(statusFd_, redraw);
}

void PortLines::EndProgress()
{
    std::lock_guard lock(mutex_);
    WriteLocked(statusFd_, EraseBlockLocked());
}

bool PortLines::OutputFailed() const
{
    std::lock_guard lock(mutex_);
    return outputFailed_;
}

// All of it in one write, so that the terminal never shows half a line.
void PortLines::WriteLocked(int fd, const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (fd == outFd_)
                outputFailed_ = true;
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Up to the block's first line, and everything below erased.
std::string PortLines::EraseBlockLocked()
{
    if (blockLines_ == 0)
        return {};
    const std::size_t lines = blockLines_;
    blockLines_ = 0;
    // Three block lines give "\033[3A\r\033[J". Because blockLines_ is reset, a second erase
    // returns nothing.
    return "\033[" + std::to_string(lines) + "A\r\033[J";
}

// One line per port, each ended, so that the cursor waits below the block.
// The block keeps to the terminal's height less a line (the cursor can move
// up only as far as the screen goes): ports beyond it are counted on its
// last line.
std::string PortLines::BlockLocked()
{
    std::size_t nameWidth = 0;
    for (const PortState& state : ports_)
        nameWidth = std::max(nameWidth, DisplayWidth(state.name));
    const winsize size = TerminalSize(statusFd_);
    // One column spare, so that the terminal never wraps a line.
    const std::size_t room = size.ws_col - 1u;
    const std::size_t height = std::max<std::size_t>(size.ws_row - 1u, 1);
    // With 24 rows the height is 23; 30 ports show 22 lines plus "(8 more ports)". With a height
    // of 1 and two ports, only the count line is shown.
    const std::size_t shown = ports_.size() <= height ? ports_.size() : height - 1;
    std::string block;
    for (std::size_t i = 0; i < shown; ++i) {
        const PortState& state = ports_[i];
        // Each name is padded to the widest display width, so every bar starts in the same column.
        const std::string name = state.name + std::string(nameWidth - DisplayWidth(state.name), ' ');
        block += CutToWidth(name + " " + ProgressBarText(state.percent, BarCells) + state.activity, room);
        block += '\n';
    }
    blockLines_ = shown;
    if (shown < ports_.size()) {
        block += CutToWidth("(" + std::to_string(ports_.size() - shown) + " more ports)", room) + '\n';
        ++blockLines_;
    }
    return block;
}

std::string PortSummary(const PortTally& tally)
{
    // This check comes before the open check, so a port stopped before it opened reads as stopped,
    // not as failing to open.
    if (tally.Stopped && !tally.CutShort && tally.Done == 0 && tally.Failed == 0)
        return "stopped before its first chip";
    if (!tally.Opened)
        return "not opened: " + tally.OpenFailure;
    std::string text = "chips done: " + std::to_string(tally.Done) + ", failed: " + std::to_string(tally.Failed);
    if (tally.CutShort)
        text += ", one stopped in the middle";
    if (!tally.SerialNumbers.empty()) {
        text += ", serial numbers:";
        for (const std::string& number : tally.SerialNumbers)
            text += " " + number;
    }
    if (!tally.Ended.empty())
        text += "; ended: " + tally.Ended;
    return text;
}

void WriteSummary(PortLines& lines, const std::vector<PortTally>& tallies)
{
    // Erasing first leaves blockLines_ at 0, so the summary lines are not followed by a redrawn
    // block.
    lines.EndProgress();
    for (std::size_t i = 0; i < tallies.size(); ++i)
        lines.Line(i, PortSummary(tallies[i]));
}

int MultiPortExitStatus(const std::vector<PortTally>& tallies, int stopSignal)
{
    const bool anyOpened = std::any_of(tallies.begin(), tallies.end(), [](const PortTally& t) { return t.Opened; });
    if (!anyOpened) {
        const bool stoppedFirst = std::any_of(tallies.begin(), tallies.end(), [](const PortTally& t) { return t.Stopped; });
        // When no port opened, the status is 128 plus the signal if a signal came and some port
        // stopped (SIGINT, 2, gives 130); otherwise it is ExitPort. An empty tally list also gives
        // ExitPort.
        return stopSignal != 0 && stoppedFirst ? 128 + stopSignal : ExitPort;
    }
    const bool cutShort = std::any_of(tallies.begin(), tallies.end(), [](const PortTally& t) { return t.CutShort; });
    if (stopSignal != 0 && cutShort)
        return 128 + stopSignal;
    const bool allDone = std::all_of(tallies.begin(), tallies.end(), [](const PortTally& t) {
        // Success needs every port opened, with no failed or cut-short chip, no Ended text, and
        // Done at least Wanted.
        return t.Opened && t.Failed == 0 && !t.CutShort && t.Ended.empty() && t.Done >= t.Wanted;
    });
    return allDone ? ExitDone : ExitFailed;
}

}  // namespace brimvo::cli
