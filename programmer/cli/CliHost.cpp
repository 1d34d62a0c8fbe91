#include "CliHost.h"

#include "PortLines.h"
#include "ProgramLog.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace brimvo::cli {

namespace {

constexpr std::size_t BarCells = 30;
constexpr std::size_t DefaultColumns = 80;
// Lines the engine rewrites in place come far quicker than this.
constexpr auto LineWaitedOn = std::chrono::seconds(2);

// Erases the terminal's current line and puts the cursor at its start.
constexpr const char* EraseLine = "\r\033[K";

std::size_t TerminalColumns(std::FILE* stream)
{
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return DefaultColumns;
}

std::size_t CharacterBytes(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

}  // namespace

std::size_t DisplayWidth(const std::string& text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t bytes = CharacterBytes(static_cast<unsigned char>(text[i]));
        width += bytes >= 3 ? 2 : 1;
        i += bytes;
    }
    return width;
}

std::string CutToWidth(const std::string& text, std::size_t width)
{
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t bytes = CharacterBytes(static_cast<unsigned char>(text[i]));
        const std::size_t cells = bytes >= 3 ? 2 : 1;
        if (used + cells > width || i + bytes > text.size())
            break;
        used += cells;
        i += bytes;
    }
    return text.substr(0, i);
}

std::string ProgressBarText(std::int32_t progress, std::size_t width)
{
    const auto percent = static_cast<std::size_t>(std::clamp(progress, 0, 100));
    const std::size_t filled = percent * width / 100;
    std::string number = std::to_string(percent);
    number.insert(0, 3 - number.size(), ' ');
    return "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] " + number + "% ";
}

CliHost::CliHost(CliHostSetup setup, std::FILE* out, std::FILE* status)
    : setup_(std::move(setup)), out_(out), status_(status)
{
}

void CliHost::ShowEngineMessage(const std::string& line)
{
    std::lock_guard lock(mutex_);
    AddLineLocked(line);
}

void CliHost::AddLine(const std::string& line)
{
    std::lock_guard lock(mutex_);
    AddLineLocked(line);
}

void CliHost::AddLineLocked(const std::string& line)
{
    PrintHeldLocked();
    held_ = line;
    heldSince_ = std::chrono::steady_clock::now();
    lines_.push_back(line);
    DrawStatusLocked();
}

void CliHost::ShowEngineProgress(std::int32_t progress)
{
    std::lock_guard lock(mutex_);
    progress_ = progress;
    DrawStatusLocked();
}

void CliHost::DeleteLastResultLine()
{
    std::lock_guard lock(mutex_);
    // Only the held line can still be taken back; the list loses its last
    // line either way, as the window's does.
    if (!lines_.empty())
        lines_.pop_back();
    held_.reset();
}

void CliHost::ClearResultLines()
{
    std::lock_guard lock(mutex_);
    PrintHeldLocked();
    lines_.clear();
}

void CliHost::IncrementSerialNo()
{
    std::lock_guard lock(mutex_);
    if (usedSerialNoLine_)
        AddLineLocked(*usedSerialNoLine_);
}

bool CliHost::TakeSerialNo()
{
    // Not under the mutex: the take may wait for the settings file's lock
    // and says so through AddLine.
    return !setup_.takeSerialNo || setup_.takeSerialNo();
}

void CliHost::SetUsedSerialNoLine(std::optional<std::string> line)
{
    std::lock_guard lock(mutex_);
    usedSerialNoLine_ = std::move(line);
}

EngineControls CliHost::ReadControls()
{
    std::lock_guard lock(mutex_);
    return setup_.controls;
}

void CliHost::WriteEd1Text(const std::string&)
{
    // The window keeps it in a hidden edit; nothing reads it back.
}

void CliHost::AppendProgramLog(const std::string& text)
{
    AppendProgramLogNow(ProgramLogPath(setup_.settingsPath), text, setup_.settingsPath);
}

void CliHost::Beep(std::uint32_t, std::uint32_t)
{
    std::lock_guard lock(mutex_);
    if (setup_.showProgress) {
        std::fputs("\a", status_);
        std::fflush(status_);
    }
}

void CliHost::BeginJob()
{
    std::lock_guard lock(mutex_);
    lines_.clear();
    progress_ = 0;
    jobRunning_ = true;
}

void CliHost::EndJob()
{
    std::lock_guard lock(mutex_);
    jobRunning_ = false;
    ClearStatusLocked();
    PrintHeldLocked();
}

void CliHost::PrintLineWaitedOn()
{
    std::lock_guard lock(mutex_);
    if (held_ && std::chrono::steady_clock::now() - heldSince_ >= LineWaitedOn) {
        PrintHeldLocked();
        DrawStatusLocked();
    }
}

std::vector<std::string> CliHost::Lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string CliHost::LastLine() const
{
    std::lock_guard lock(mutex_);
    if (held_)
        return *held_;
    return lastLine_;
}

void CliHost::PrintHeldLocked()
{
    if (!held_)
        return;
    ClearStatusLocked();
    lastLine_ = *held_;
    held_.reset();
    if (setup_.portLines != nullptr) {
        setup_.portLines->Line(setup_.portIndex, lastLine_);
        return;
    }
    // A line of the window's list may hold CR LF (it shows as two lines
    // there): standard output has plain line ends.
    std::string text = lastLine_;
    std::erase(text, '\r');
    std::fputs(TerminalText(text).c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void CliHost::DrawStatusLocked()
{
    if (!jobRunning_)
        return;
    if (setup_.portLines != nullptr) {
        // The port's line of the run's block stays when the job ends: it
        // shows what the port waits on.
        setup_.portLines->Progress(setup_.portIndex, progress_, held_ ? *held_ : lastLine_);
        return;
    }
    if (!setup_.showProgress)
        return;
    std::string text = held_ ? *held_ : std::string();
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    const std::string bar = ProgressBarText(progress_, BarCells);
    const std::size_t columns = TerminalColumns(status_);
    // One column spare, so that the terminal never wraps the line.
    const std::size_t room = columns > bar.size() + 1 ? columns - bar.size() - 1 : 0;
    std::fputs(EraseLine, status_);
    std::fputs((bar + CutToWidth(TerminalText(text), room)).c_str(), status_);
    std::fflush(status_);
    statusShown_ = true;
}

void CliHost::ClearStatusLocked()
{
    if (!statusShown_)
        return;
    std::fputs(EraseLine, status_);
    std::fflush(status_);
    statusShown_ = false;
}

}  // namespace brimvo::cli
