#pragma once

// The engine's serial port and clock over an instruction-level chip model:
// the model's time is the engine's clock, bytes take their wire time at the
// port's speed and frame, and the chip runs while the engine writes, reads
// and sleeps. The modem lines are not wired: a test resets the chip itself,
// as an operator with the BOOT0 switch would.

#include "SerialDevice.h"
#include "TickClock.h"

#include "SerialWire.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace brimvo::test {

// What the port needs of a chip model.
struct ChipLine {
    std::function<void(const chipmodel::FrameFormat&)> setHostFormat;
    std::function<void(std::span<const std::uint8_t>)> send;
    std::function<bool(std::uint64_t deadline)> runUntilByte;
    std::function<std::vector<std::uint8_t>(std::size_t max)> take;
    std::function<void()> drop;
    std::function<void(std::uint64_t)> runUntil;
    std::function<std::uint64_t()> now;
};

template <typename Model>
ChipLine LineOf(Model& model)
{
    return {[&model](const chipmodel::FrameFormat& f) { model.SetHostFormat(f); },
            [&model](std::span<const std::uint8_t> b) { model.HostSend(b); },
            [&model](std::uint64_t deadline) { return model.RunUntilHostByte(deadline); },
            [&model](std::size_t max) { return model.TakeHostBytes(max); },
            [&model] { model.DropHostBytes(); },
            [&model](std::uint64_t ns) { model.RunUntil(ns); },
            [&model] { return model.Now(); }};
}

class ChipModelClock final : public TickClock {
public:
    explicit ChipModelClock(ChipLine line) : line_(std::move(line)) {}
    std::uint32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;

private:
    ChipLine line_;
};

class ChipModelPort final : public SerialDevice {
public:
    explicit ChipModelPort(ChipLine line) : line_(std::move(line)) {}

    bool Open(const std::string& path) override;
    void Close() override { open_ = false; }
    int Handle() const override { return open_ ? 11 : -1; }
    bool ApplyLineSettings(const SerialLineSettings& settings) override;
    bool ReadLineSettings(SerialLineSettings& settings) override;
    long Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs) override;
    bool Write(const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs) override;
    void Purge() override { line_.drop(); }
    void SetModemLine(ModemLine, bool) override {}

private:
    ChipLine line_;
    bool open_ = false;
    SerialLineSettings settings_;
};

}  // namespace brimvo::test
