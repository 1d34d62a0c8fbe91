#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cis_calibration_context.h"
#include "command_channel.h"
#include "data_channel.h"
#include "machine_frames.h"
#include "network_params.h"
#include "ring_buffer.h"
#include "run_flag.h"
#include "serial_port.h"
#include "upgrade_worker.h"

namespace ostrevan {

// Where the machine's serial ports are found: the device nodes, and the tty
// class whose entries list the ports that are present.
struct SerialDeviceFolders {
    std::filesystem::path devices = "/dev";
    std::filesystem::path ttyClass = "/sys/class/tty";
};

// The station's one link to the counting machine. The serial console:
// a poll thread that opens the configured port whenever it is present and
// not open, a read thread that moves its bytes into the serial ring in
// groups of 16, and a line thread that cuts the ring into text lines for
// the line callback.
class CMachineLink {
public:
    static constexpr int kSerialRingCapacity = 0x100000;
    static constexpr int kSerialRingWindow = 256;
    static constexpr int kSerialGroup = 16;
    // Fewer bytes than a group are moved on after this many quiet polls.
    static constexpr int kShortBurstWaitMs = 20;

    // A console line, converted to the station's text.
    using LineCallback = std::function<void(std::string line)>;
    // true once per successful open; false at every poll while the port is
    // missing or cannot be opened.
    using SerialStateCallback = std::function<void(bool open)>;
    // Why the configured port would not open, once for each new reason
    // (SerialOpenFailureText); it runs on the poll thread.
    using SerialFailureCallback = std::function<void(const std::string& text)>;
    // Shows the operator an error message (modal in the window).
    using MessageCallback = std::function<void(const std::string& text)>;

    explicit CMachineLink(SerialDeviceFolders folders = {});
    virtual ~CMachineLink();
    CMachineLink(const CMachineLink&) = delete;
    CMachineLink& operator=(const CMachineLink&) = delete;

    // Both callbacks are installed before the serial port is opened; they
    // run on the serial threads.
    void SetLineCallback(LineCallback callback) { m_LineCallback = std::move(callback); }
    void SetSerialStateCallback(SerialStateCallback callback) { m_SerialStateCallback = std::move(callback); }
    void SetSerialFailureCallback(SerialFailureCallback callback) { m_SerialFailureCallback = std::move(callback); }
    void SetMessageCallback(MessageCallback callback) { m_MessageCallback = std::move(callback); }

    // name is the device name, such as "ttyUSB0".
    bool OpenSerialPort(const std::string& name);
    // Ends every serial thread and waits for it, then closes the port.
    bool CloseSerialPort();

    // The ports the poll thread would find, as device names.
    std::vector<std::string> SerialPorts() const;
    bool IsSerialPortOpen() const { return m_SerialPort && m_SerialPort->IsOpen(); }
    bool AnySerialThreadRunning() const;

    // Hands the parameters to both channels and (re)starts the data
    // channel's threads, then the command channel's.
    bool StartNetwork(const NETWORK_PARAMS& params);
    // Drops both connections and reports each down.
    bool CloseNetwork();
    // Sets the machine's clock to the local time; false when not connected
    // or refused.
    bool SetMachineTime();
    // Reads the settings block, up to three times until its digest holds,
    // and copies its body out.
    bool ReadMachineSettings(std::array<std::uint8_t, kSettingsBodySize>& body);
    // Writes the settings block; the machine's refusal is shown as a message.
    bool WriteMachineSettings(const MACHINE_SETTINGS& block);

    CCommandChannel& CommandChannel() { return m_CommandChannel; }
    CDataChannel& DataChannel() { return m_DataChannel; }
    CUpgradeWorker& UpgradeWorker() { return m_UpgradeWorker; }
    CIS_CALIBRATION_CONTEXT& CisCalibration() { return m_CisCalibration; }

private:
    void SerialPollThread();
    void PollForPort();
    void SerialReadThread();
    void SerialLineThread();
    void ReportSerialState(bool open);
    void ReportSerialFailure(const SerialOpenFailure& failure);
    void ShowMessage(const std::string& text);

    std::unique_ptr<CSerialPort> m_SerialPort;
    std::string m_PortName;
    std::thread m_PollThread;
    std::thread m_ReadThread;
    std::thread m_LineThread;
    RunFlag m_SerialRun;
    std::atomic<bool> m_PollRunning{false};
    std::atomic<bool> m_ReadRunning{false};
    std::atomic<bool> m_LineRunning{false};
    std::atomic<bool> m_PortThreadStarted{false};
    std::mutex m_LineMutex;
    CRingBuffer m_SerialRing;
    CCommandChannel m_CommandChannel;
    CDataChannel m_DataChannel;
    CUpgradeWorker m_UpgradeWorker;  // after the channel: its jobs end before the channel goes
    CIS_CALIBRATION_CONTEXT m_CisCalibration;  // after the channel, for the same reason
    LineCallback m_LineCallback;
    SerialStateCallback m_SerialStateCallback;
    SerialFailureCallback m_SerialFailureCallback;
    // The reason last reported; the poll thread's alone while it runs.
    SerialOpenFailure m_ReportedFailure;
    MessageCallback m_MessageCallback;
    SerialDeviceFolders m_Folders;
};

}  // namespace ostrevan
