#pragma once

// A serial port with the simulated LPC2000 boot ROM behind it, in-process:
// every write is fed to the chip at once and its answer becomes readable. A
// read with nothing readable moves the fake clock by its time-out. Opening
// the port resets the chip into its boot ROM, as the reset wiring would.

#include "EngineFakes.h"
#include "SerialDevice.h"

#include "IspTarget.h"

#include <deque>
#include <string>
#include <vector>

namespace brimvo::test {

class LpcTargetPort final : public SerialDevice {
public:
    LpcTargetPort(lpc2000sim::IspTarget& chip, FakeClock& clock) : chip_(chip), clock_(clock) {}

    std::vector<std::uint32_t> bauds;  // the baud of every open
    bool resetOnOpen = true;
    // Once a write holds this text, every read finds more noise: a line
    // that never goes quiet.
    std::string chatterAfter;

    bool Open(const std::string& path) override;
    void Close() override { open_ = false; }
    int Handle() const override { return open_ ? 11 : -1; }
    bool ApplyLineSettings(const SerialLineSettings& settings) override;
    bool ReadLineSettings(SerialLineSettings& settings) override;
    long Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs) override;
    bool Write(const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs) override;
    void Purge() override { readable_.clear(); }
    void SetModemLine(ModemLine, bool) override {}

private:
    lpc2000sim::IspTarget& chip_;
    FakeClock& clock_;
    bool open_ = false;
    bool chattering_ = false;
    SerialLineSettings settings_;
    std::deque<std::uint8_t> readable_;
};

}  // namespace brimvo::test
