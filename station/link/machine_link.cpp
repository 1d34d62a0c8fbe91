#include "machine_link.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "code_page.h"
#include "com_ports.h"
#include "console_line_cutter.h"

namespace ostrevan {

using std::chrono::milliseconds;

CMachineLink::CMachineLink(SerialDeviceFolders folders)
    : m_SerialRing(kSerialRingCapacity, kSerialRingWindow, 0xFF), m_Folders(std::move(folders))
{
}

CMachineLink::~CMachineLink() { CloseSerialPort(); }

bool CMachineLink::OpenSerialPort(const std::string& name)
{
    CloseSerialPort();
    m_PortName = name;
    m_ReportedFailure = {};
    if (!m_SerialPort)
        m_SerialPort = std::make_unique<CSerialPort>();
    m_SerialRun.Set();
    StartThreadUnlessRunning(m_PollThread, m_PollRunning, [this] { SerialPollThread(); });
    return true;
}

bool CMachineLink::CloseSerialPort()
{
    if (!m_SerialPort)
        return true;
    m_SerialRun.Clear();
    JoinThread(m_PollThread);
    JoinThread(m_ReadThread);
    JoinThread(m_LineThread);
    if (m_PortThreadStarted) {
        m_SerialPort->StopEventThread();
        m_PortThreadStarted = false;
    }
    m_SerialPort->Close();
    m_SerialPort.reset();
    return true;
}

bool CMachineLink::AnySerialThreadRunning() const
{
    return m_PollRunning || m_ReadRunning || m_LineRunning
           || (m_SerialPort && m_SerialPort->IsEventThreadRunning());
}

void CMachineLink::ReportSerialState(bool open)
{
    if (m_SerialStateCallback)
        m_SerialStateCallback(open);
}

void CMachineLink::ReportSerialFailure(const SerialOpenFailure& failure)
{
    if (failure == m_ReportedFailure)
        return;
    m_ReportedFailure = failure;
    if (m_SerialFailureCallback && failure.cause != SerialOpenCause::None)
        m_SerialFailureCallback(SerialOpenFailureText(failure));
}

std::vector<std::string> CMachineLink::SerialPorts() const
{
    return EnumComPorts(m_Folders.ttyClass);
}

void CMachineLink::SerialPollThread()
{
    do {
        if (!m_SerialPort->IsOpen())
            PollForPort();
    } while (m_SerialRun.SleepFor(milliseconds(100)));
}

void CMachineLink::PollForPort()
{
    const std::vector<std::string> ports = SerialPorts();
    if (std::find(ports.begin(), ports.end(), m_PortName) == ports.end()) {
        // Not among the ports: missing, or something that is no port (no
        // name at all is no port chosen, and nothing to tell).
        const std::string path = (m_Folders.devices / m_PortName).string();
        if (!m_PortName.empty())
            ReportSerialFailure(ClassifySerialOpenFailure(path, ENOTTY, ReadSerialPathFacts(path)));
        ReportSerialState(false);
        return;
    }
    if (!m_SerialPort->Open(m_PortName, m_Folders.devices)) {
        ReportSerialFailure(m_SerialPort->LastOpenFailure());
        ReportSerialState(false);
        return;
    }
    m_ReportedFailure = {};
    m_SerialPort->StartEventThread();
    m_PortThreadStarted = true;
    StartThreadUnlessRunning(m_ReadThread, m_ReadRunning, [this] { SerialReadThread(); });
    StartThreadUnlessRunning(m_LineThread, m_LineRunning, [this] { SerialLineThread(); });
    ReportSerialState(true);
}

// Bytes reach the console in groups of 16; a group that finds the serial
// ring full is dropped.
void CMachineLink::SerialReadThread()
{
    std::array<std::uint8_t, kSerialGroup> group{};
    int quietMs = 0;
    while (m_SerialRun.IsSet()) {
        int n = m_SerialPort->Read(group.data(), kSerialGroup);
        // The last bytes of a burst (often the prompt) are moved on once the
        // port has been quiet for a moment, rather than waiting for more.
        for (int rest = kSerialGroup - 1; n == 0 && quietMs >= kShortBurstWaitMs && rest > 0; --rest)
            n = m_SerialPort->Read(group.data(), rest);
        if (n == 0) {
            ++quietMs;
            m_SerialRun.SleepFor(milliseconds(1));
            continue;
        }
        quietMs = 0;
        std::lock_guard lock(m_LineMutex);
        m_SerialRing.Put(group.data(), n);
    }
}

// A window is looked at again only after a cut or when more bytes wait.
void CMachineLink::SerialLineThread()
{
    bool fresh = false;
    int lastLength = 0;
    while (m_SerialRun.IsSet()) {
        std::unique_lock lock(m_LineMutex);
        const std::uint8_t* bytes = nullptr;
        const int n = m_SerialRing.Get(&bytes);
        if (n <= 0 || (!fresh && n <= lastLength)) {
            lock.unlock();
            m_SerialRun.SleepFor(milliseconds(2));
            continue;
        }
        lastLength = n;
        fresh = false;
        const ConsoleCut cut = CutConsoleLine({bytes, static_cast<std::size_t>(n)}, n == m_SerialRing.Window());
        m_SerialRing.Consume(cut.consume);
        lock.unlock();

        if (cut.consume == 0) {
            m_SerialRun.SleepFor(milliseconds(1));
            continue;
        }
        fresh = true;
        if (cut.line && m_LineCallback)
            m_LineCallback(AnsiToWide(*cut.line));
        if (cut.reset)
            m_SerialRun.SleepFor(milliseconds(5));
    }
}

}  // namespace ostrevan
