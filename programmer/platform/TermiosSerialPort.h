#pragma once

// A serial port under /dev driven through termios.

#include "SerialDevice.h"

#include <string>

namespace brimvo {

class TermiosSerialPort final : public SerialDevice {
public:
    // driversTable: the kernel's table of terminal drivers, which tells
    // serial ports from other devices.
    explicit TermiosSerialPort(std::string driversTable = "/proc/tty/drivers");
    ~TermiosSerialPort() override;
    TermiosSerialPort(const TermiosSerialPort&) = delete;
    TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

    bool Open(const std::string& path) override;
    PortOpenFailure LastOpenFailure() const override { return failure_; }
    void Close() override;
    int Handle() const override { return fd_; }
    bool ApplyLineSettings(const SerialLineSettings& settings) override;
    bool ReadLineSettings(SerialLineSettings& settings) override;
    long Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs) override;
    bool Write(const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs) override;
    void Purge() override;
    void SetModemLine(ModemLine line, bool set) override;

private:
    bool Fail(const std::string& path, int error);

    std::string driversTable_;
    PortOpenFailure failure_;
    int fd_ = -1;
};

}  // namespace brimvo
