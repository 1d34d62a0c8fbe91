#pragma once

// Pieces the programmer's benchmarks share.

#include "EngineFields.h"
#include "EngineHost.h"
#include "TermiosSerialPort.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace benchsupport {

class QuietHost final : public brimvo::EngineHost {
public:
    void ShowEngineMessage(const std::string&) override {}
    void ShowEngineProgress(std::int32_t) override {}
    void DeleteLastResultLine() override {}
    void IncrementSerialNo() override {}
    void ClearResultLines() override {}
    brimvo::EngineControls ReadControls() override { return controls; }
    void WriteEd1Text(const std::string&) override {}
    void AppendProgramLog(const std::string&) override {}
    void Beep(std::uint32_t, std::uint32_t) override {}
    void MissionEnded(const brimvo::JobOutcome& ended) override { outcome = ended; }
    brimvo::EngineControls controls;
    brimvo::JobOutcome outcome;
};

double Seconds(std::chrono::steady_clock::duration d);

// The image into the engine's buffer from the start of flash, the rest blank.
void PutFlashImage(brimvo::EngineFields& engine, const std::vector<std::uint8_t>& image);

// One write and the bytes that came back before the next one.
struct Exchange {
    std::vector<std::uint8_t> sent;
    std::size_t received = 0;
};

// The engine's serial port, counting what crosses it and the wire time of
// those bytes at the line's speed and frame then; while recording, it keeps
// the conversation.
class CountingPort final : public brimvo::SerialDevice {
public:
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    double wireSeconds = 0;
    bool recording = false;
    std::vector<Exchange> conversation;

    bool Open(const std::string& path) override { return port_.Open(path); }
    void Close() override { port_.Close(); }
    int Handle() const override { return port_.Handle(); }
    bool ApplyLineSettings(const brimvo::SerialLineSettings& s) override;
    bool ReadLineSettings(brimvo::SerialLineSettings& s) override { return port_.ReadLineSettings(s); }
    long Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs) override;
    bool Write(const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs) override;
    void Purge() override { port_.Purge(); }
    void SetModemLine(brimvo::ModemLine line, bool set) override { port_.SetModemLine(line, set); }

private:
    brimvo::TermiosSerialPort port_;
    double secondsPerByte_ = 0;
};

// Seconds the program took to end with status 0 (its output dropped), or a
// negative figure when it failed.
double RunSeconds(std::vector<std::string> args);

// Seconds stm32flash took to write and verify file at baud (8N1: a
// pseudo-terminal drops parity), or a negative figure when it failed.
double ProgramWithStm32flash(const std::string& device, const std::string& file, std::uint32_t baud);

}  // namespace benchsupport
