#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ring_buffer.h"
#include "serial_open_failure.h"

namespace ostrevan {

// The machine's serial console at 115200 8N1, read only: the station never
// writes to it. An event thread moves what arrives into the port's ring; a
// hang-up or read error ends it and clears the open flag, so that whoever
// polls IsOpen() can open the port again.
class CSerialPort {
public:
    static constexpr int kRingCapacity = 0x80000;
    static constexpr int kRingWindow = 1024;
    static constexpr int kReceiveBufferSize = 10240;

    CSerialPort();
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Exactly n bytes from the port's ring, or 0 (nothing consumed) when
    // fewer than n wait.
    virtual int Read(std::uint8_t* destination, int n);
    virtual bool IsOpen() const { return m_Open != 0; }

    // Opens deviceFolder/name (a name such as "ttyUSB0" that ends in the
    // port number) for this program alone. A failing line setting step is
    // written to "error.log" and the port is used all the same.
    bool Open(const std::string& name, const std::filesystem::path& deviceFolder = "/dev");
    // Why the last Open failed (cause None after one that worked); read on
    // the thread that called Open.
    const SerialOpenFailure& LastOpenFailure() const { return m_LastFailure; }
    void StartEventThread();
    // Ends the event thread and waits for it.
    void StopEventThread();
    void Close();

    bool IsEventThreadRunning() const { return m_EventThreadRunning; }

    // Appends "WARNING: ..." for the step and the system error to
    // "error.log" in the working folder; the file is deleted once it has
    // grown beyond 100000 bytes.
    void ReportError(std::string_view step, int error) const;

private:
    void EventThread();
    bool ReceiveStep();
    bool StoreReceived(const std::uint8_t* bytes, int n);
    bool ShutdownSignalled(int waitMs) const;
    void ApplyLineSettings();
    void CloseHandle();
    bool Fail(const std::string& path, int error);

    std::atomic<bool> m_EventThreadRunning{false};
    std::thread m_EventThread;
    int m_Shutdown = -1;  // eventfd, readable once shutdown is signalled
    int m_Port = -1;
    int m_PortNumber = 0;
    std::mutex m_ReadLock;  // keeps Open's clearing of the ring away from Read
    std::vector<std::uint8_t> m_ReceiveBuffer;
    CRingBuffer m_Ring;
    std::atomic<int> m_Open{0};
    SerialOpenFailure m_LastFailure;
};

}  // namespace ostrevan
