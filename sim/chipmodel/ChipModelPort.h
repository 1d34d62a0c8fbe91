#pragma once

// The programmer engine's serial port and clock over the STM32F1 model: the
// model's time is the engine's clock, bytes take their wire time at the
// port's speed and frame, and the chip runs while the engine writes, reads
// and sleeps. The modem lines are not wired: a test resets the chip itself,
// as an operator with the BOOT0 switch would.

#include "SerialDevice.h"
#include "TickClock.h"

#include "Stm32F1Model.h"

#include <cstdint>

namespace chipmodel {

class ChipModelClock final : public brimvo::TickClock {
public:
    explicit ChipModelClock(Stm32F1Model& model) : model_(model) {}
    std::uint32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;

private:
    Stm32F1Model& model_;
};

class ChipModelPort final : public brimvo::SerialDevice {
public:
    explicit ChipModelPort(Stm32F1Model& model) : model_(model) {}

    // The wire time of every byte that crossed, at the line's format then.
    std::uint64_t wireNs = 0;

    bool Open(const std::string& path) override;
    void Close() override { open_ = false; }
    int Handle() const override { return open_ ? 11 : -1; }
    bool ApplyLineSettings(const brimvo::SerialLineSettings& settings) override;
    bool ReadLineSettings(brimvo::SerialLineSettings& settings) override;
    long Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs) override;
    bool Write(const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs) override;
    void Purge() override { model_.DropHostBytes(); }
    void SetModemLine(brimvo::ModemLine, bool) override {}

private:
    Stm32F1Model& model_;
    bool open_ = false;
    brimvo::SerialLineSettings settings_;
    std::uint64_t frameNs_ = 0;
};

}  // namespace chipmodel
