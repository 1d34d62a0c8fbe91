#include "serial_port.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace ostrevan {

namespace {

constexpr const char* kErrorLog = "error.log";
constexpr off_t kErrorLogLimit = 100000;

// The number the name ends in: "ttyUSB3" -> 3, "pts/12" -> 12.
bool ParsePortNumber(const std::string& name, int& number)
{
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    if (digits == name.size() || name.size() - digits > 9)
        return false;
    number = std::stoi(name.substr(digits));
    return true;
}

}  // namespace

CSerialPort::CSerialPort()
    : m_ReceiveBuffer(kReceiveBufferSize), m_Ring(kRingCapacity, kRingWindow, 0xFF)
{
}

CSerialPort::~CSerialPort()
{
    Close();
    if (m_Shutdown >= 0)
        close(m_Shutdown);
}

int CSerialPort::Read(std::uint8_t* destination, int n)
{
    std::lock_guard lock(m_ReadLock);
    const std::uint8_t* bytes = nullptr;
    if (n < 1 || m_Ring.Peek(&bytes, n) != 0)
        return 0;
    std::memcpy(destination, bytes, static_cast<std::size_t>(n));
    m_Ring.Consume(n);
    return n;
}

bool CSerialPort::Open(const std::string& name, const std::filesystem::path& deviceFolder)
{
    StopEventThread();
    CloseHandle();
    m_LastFailure = {};
    if (m_Shutdown >= 0)
        close(m_Shutdown);
    const std::string path = (deviceFolder / name).string();
    m_Shutdown = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_Shutdown < 0)
        return Fail(path, errno);
    if (!ParsePortNumber(name, m_PortNumber))
        return Fail(path, ENOTTY);

    m_Port = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_Port < 0)
        return Fail(path, errno);
    // The name comes from a settings file: a file, pipe or folder there is no port.
    struct stat info {};
    if (fstat(m_Port, &info) != 0 || !S_ISCHR(info.st_mode)) {
        CloseHandle();
        return Fail(path, ENOTTY);
    }
    if (flock(m_Port, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        CloseHandle();
        return Fail(path, error);
    }
    ioctl(m_Port, TIOCEXCL);  // refused by some drivers; the lock still holds

    ApplyLineSettings();
    tcflush(m_Port, TCIOFLUSH);
    {
        std::lock_guard lock(m_ReadLock);
        m_Ring.Clear(0x00);
    }
    m_Open = 1;
    return true;
}

bool CSerialPort::Fail(const std::string& path, int error)
{
    m_LastFailure = ClassifySerialOpenFailure(path, error, ReadSerialPathFacts(path));
    return false;
}

// Each failing step is reported and ends the set-up; the port stays open.
void CSerialPort::ApplyLineSettings()
{
    termios settings{};
    if (tcgetattr(m_Port, &settings) != 0) {
        ReportError("GetCommState()", errno);
        return;
    }
    // RTS on; a port without modem lines refuses, which does not matter here.
    const int rts = TIOCM_RTS;
    ioctl(m_Port, TIOCMBIS, &rts);

    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    // With VMIN 1 an empty port gives EAGAIN, so that a read of 0 bytes
    // means the line was hung up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (cfsetspeed(&settings, B115200) != 0) {
        ReportError("BuildCommDCB()", errno);
        return;
    }
    if (tcsetattr(m_Port, TCSANOW, &settings) != 0)
        ReportError("SetCommState()", errno);
}

void CSerialPort::StartEventThread()
{
    StopEventThread();
    // Purged here rather than on the new thread, so that nothing that
    // arrives once this returns is thrown away.
    tcflush(m_Port, TCIOFLUSH);
    m_EventThreadRunning = true;
    m_EventThread = std::thread([this] { EventThread(); });
}

void CSerialPort::StopEventThread()
{
    if (!m_EventThread.joinable())
        return;
    const std::uint64_t one = 1;
    while (write(m_Shutdown, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_EventThread.join();
}

void CSerialPort::Close()
{
    StopEventThread();
    CloseHandle();
    m_Open = 0;
}

void CSerialPort::CloseHandle()
{
    if (m_Port >= 0) {
        // The exclusive mode outlasts the descriptor on some drivers.
        ioctl(m_Port, TIOCNXCL);
        close(m_Port);
    }
    m_Port = -1;
}

void CSerialPort::EventThread()
{
    std::array<pollfd, 2> waits{{{m_Shutdown, POLLIN, 0}, {m_Port, POLLIN, 0}}};
    for (;;) {
        if (poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            ReportError("WaitCommEvent()", errno);
            break;
        }
        if (waits[0].revents != 0 || (waits[1].revents & POLLNVAL) != 0)
            break;
        if (waits[1].revents != 0 && !ReceiveStep())
            break;
    }
    m_Open = 0;
    m_EventThreadRunning = false;
}

// Moves everything waiting into the ring. False when the port has failed
// (hung up, read error) or shutdown came while waiting for room.
bool CSerialPort::ReceiveStep()
{
    for (;;) {
        const ssize_t got = read(m_Port, m_ReceiveBuffer.data(), m_ReceiveBuffer.size());
        if (got > 0) {
            if (!StoreReceived(m_ReceiveBuffer.data(), static_cast<int>(got)))
                return false;
            continue;
        }
        if (got == 0)
            return false;  // hung up
        if (errno == EAGAIN)
            return true;
        if (errno == EINTR)
            continue;
        ReportError("ReadFile()", errno);
        return false;
    }
}

// Waits for the reader to make room when the ring is full.
bool CSerialPort::StoreReceived(const std::uint8_t* bytes, int n)
{
    while (m_Ring.Put(bytes, n) != 0) {
        if (ShutdownSignalled(1))
            return false;
    }
    return true;
}

bool CSerialPort::ShutdownSignalled(int waitMs) const
{
    pollfd wait{m_Shutdown, POLLIN, 0};
    return poll(&wait, 1, waitMs) > 0;
}

void CSerialPort::ReportError(std::string_view step, int error) const
{
    std::array<char, 200> text{};
    const std::string message = std::system_category().message(error);
    std::snprintf(text.data(), text.size(), "WARNING:  %.*s Failed with the following error: \n%s\nPort: %d\n",
                  static_cast<int>(step.size()), step.data(), message.c_str(), m_PortNumber);
    FILE* log = std::fopen(kErrorLog, "a");
    if (log == nullptr)
        return;
    std::fputs(text.data(), log);
    std::fclose(log);
    struct stat status{};
    if (stat(kErrorLog, &status) == 0 && status.st_size > kErrorLogLimit)
        std::remove(kErrorLog);
}

}  // namespace ostrevan
