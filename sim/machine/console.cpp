/*
 * Drives the machine's console through a pseudo-terminal master. Plug opens and sets up a raw
 * master, records the slave path and then lets Appear publish it under the device folder; Unplug
 * undoes this in reverse order. Send writes through the non-blocking master and waits with poll
 * for room until one deadline per call. The other Send helpers build the machine's fixed texts on
 * top of Send, and each stops at the first Send that fails.
 */
#include "console.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace machinesim {

namespace {

// One budget for the whole of a Send call, not for each write.
constexpr int kSendWaitMs = 2000;

}  // namespace

Console::Console(ConsoleOptions options) : m_Options(std::move(options)) {}

Console::~Console() { Unplug(); }

void Console::Plug()
{
    // Plugging twice keeps the existing pseudo-terminal, so a slave path the far end has already
    // opened stays valid.
    if (IsPlugged())
        return;
    m_Master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_Master < 0)
        throw std::system_error(errno, std::generic_category(), "posix_openpt");
    std::array<char, 128> name{};
    termios settings{};
    if (grantpt(m_Master) != 0 || unlockpt(m_Master) != 0 || ptsname_r(m_Master, name.data(), name.size()) != 0
        || tcgetattr(m_Master, &settings) != 0) {
        // errno is saved before Unplug, whose close may change it; Unplug also closes the
        // half-made master.
        const int error = errno;
        Unplug();
        throw std::system_error(error, std::generic_category(), "pseudo-terminal set-up");
    }
    // Raw from the start: nothing sent before the far end opens is echoed
    // back or changed.
    cfmakeraw(&settings);
    cfsetspeed(&settings, B115200);
    tcsetattr(m_Master, TCSANOW, &settings);
    m_SlavePath = name.data();
    // Appear runs after m_SlavePath is set, because the link it makes points at that path.
    Appear();
}

void Console::Unplug()
{
    // Disappear comes first, so no listed node is left leading to a pseudo-terminal that has been
    // closed.
    Disappear();
    if (m_Master >= 0)
        close(m_Master);
    m_Master = -1;
    m_SlavePath.clear();
}

void Console::Appear()
{
    if (!AppearsAsDevice())
        return;
    // The node first, so that a port that is listed can be opened.
    std::filesystem::create_directories(DeviceNodes());
    std::filesystem::create_symlink(m_SlavePath, DeviceNodes() / m_Options.deviceName);
    std::filesystem::create_directories(DeviceClass() / m_Options.deviceName / "device");
}

void Console::Disappear()
{
    if (!AppearsAsDevice())
        return;
    std::error_code ignored;
    // Errors are ignored so that unplugging works even when nothing was created.
    std::filesystem::remove_all(DeviceClass() / m_Options.deviceName, ignored);
    std::filesystem::remove(DeviceNodes() / m_Options.deviceName, ignored);
}

bool Console::Send(std::string_view bytes)
{
    if (!IsPlugged())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendWaitMs);
    while (!bytes.empty()) {
        const ssize_t written = write(m_Master, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        // Only EAGAIN (the far end's input queue is full) and EINTR are waited out; any other
        // error ends the send at once.
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{m_Master, POLLOUT, 0};
        // Example: if earlier waits used 1.5 s, poll gets the remaining 500 ms; once the deadline
        // passes, the bytes not yet written are dropped and the result is false.
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            return false;
    }
    return true;
}

bool Console::SendLine(std::string_view text) { return Send(text) && Send("\r\n"); }

bool Console::SendPrompt() { return Send(kPrompt); }

bool Console::SendCursorUp() { return Send("\x1b[A"); }

// The explicit length of 1 is needed: a plain "\0" would be an empty view and send nothing.
bool Console::SendReset() { return Send(std::string_view("\0", 1)); }

bool Console::SendStartUp()
{
    // The && chain stops at the first failed send, so a hung-up far end gets no further lines.
    return SendReset() && SendLine("Boot loader 1.2") && SendLine("Loading main program ... OK")
           && SendLine("Counting machine ready") && SendPrompt();
}

}  // namespace machinesim
