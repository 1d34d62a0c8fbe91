#include "TermiosSerialPort.h"

#include "TermiosLineSettings.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace brimvo {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, as poll wants them (0 when past).
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Waits for events on fd until deadline: 1 ready, 0 time-out, -1 error or
// hang-up (so that a dead port cannot make a caller spin until its deadline).
int WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, MillisecondsLeft(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r;
        return (p.revents & events) ? 1 : -1;
    }
}

// Parses "first-last" or "first".
bool ParseMinorRange(const std::string& text, unsigned long& first, unsigned long& last)
{
    const char* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, first);
    if (error != std::errc())
        return false;
    last = first;
    if (next == end)
        return true;
    if (*next != '-')
        return false;
    auto [rest, error2] = std::from_chars(next + 1, end, last);
    return error2 == std::errc() && rest == end;
}

// Whether the device belongs to a serial-like terminal driver, by the
// kernel's table of them. Checked before opening: some other devices act on
// open alone (a watchdog device starts counting), and the system's own
// terminals (consoles, /dev/tty, pseudo-terminal masters) are no ports.
// Without the table (no /proc) every character device passes, and the
// terminal check after opening is all there is.
bool IsSerialTerminal(dev_t device, const std::string& driversTable)
{
    std::ifstream drivers(driversTable);
    if (!drivers)
        return true;
    std::string line;
    while (std::getline(drivers, line)) {
        std::istringstream fields(line);
        std::string name, node, minors, type;
        unsigned driverMajor = 0;
        if (!(fields >> name >> node >> driverMajor >> minors >> type) || driverMajor != major(device))
            continue;
        unsigned long first = 0;
        unsigned long last = 0;
        if (!ParseMinorRange(minors, first, last) || minor(device) < first || minor(device) > last)
            continue;
        return !type.starts_with("system") && type != "console" && type != "pty:master";
    }
    return false;
}

}  // namespace

TermiosSerialPort::TermiosSerialPort(std::string driversTable) : driversTable_(std::move(driversTable)) {}

TermiosSerialPort::~TermiosSerialPort()
{
    Close();
}

bool TermiosSerialPort::Open(const std::string& path)
{
    Close();
    failure_ = {};
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return Fail(path, errno);
    if (!S_ISCHR(st.st_mode) || !IsSerialTerminal(st.st_rdev, driversTable_))
        return Fail(path, ENOTTY);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(path, errno);
    // Another holder of the port has either the lock or exclusive mode (the
    // lock also catches root, whom exclusive mode lets through).
    int error = 0;
    if (!isatty(fd))
        error = ENOTTY;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return Fail(path, error);
    }
    fd_ = fd;
    return true;
}

bool TermiosSerialPort::Fail(const std::string& path, int error)
{
    failure_ = DescribePortOpenFailure(OpenedDevice::SerialPort, path, error);
    return false;
}

void TermiosSerialPort::Close()
{
    if (fd_ < 0)
        return;
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

bool TermiosSerialPort::ApplyLineSettings(const SerialLineSettings& settings)
{
    return fd_ >= 0 && ApplyTermiosLineSettings(fd_, settings);
}

bool TermiosSerialPort::ReadLineSettings(SerialLineSettings& settings)
{
    return fd_ >= 0 && ReadTermiosLineSettings(fd_, settings);
}

long TermiosSerialPort::Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs)
{
    if (fd_ < 0)
        return -1;
    if (max == 0)
        return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, max);
        if (n > 0)
            return static_cast<long>(n);
        // With VMIN 1 an empty non-blocking read fails with EAGAIN; 0 means hang-up.
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return -1;
        if (errno == EAGAIN) {
            const int ready = WaitFor(fd_, POLLIN, deadline);
            if (ready < 0)
                return -1;
            if (ready == 0)
                return 0;
        }
    }
}

bool TermiosSerialPort::Write(const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs)
{
    if (fd_ < 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t n = ::write(fd_, data + sent, count - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        if (WaitFor(fd_, POLLOUT, deadline) <= 0)
            return false;
    }
    for (;;) {
        if (tcdrain(fd_) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void TermiosSerialPort::Purge()
{
    if (fd_ >= 0)
        tcflush(fd_, TCIOFLUSH);
}

void TermiosSerialPort::SetModemLine(ModemLine line, bool set)
{
    if (fd_ < 0)
        return;
    const int bits = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    ioctl(fd_, set ? TIOCMBIS : TIOCMBIC, &bits);
}

}  // namespace brimvo
