#pragma once

// Pieces the programmer's benchmarks share.

#include "EngineHost.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace benchsupport {

class QuietHost final : public brimvo::EngineHost {
public:
    void ShowEngineMessage(const std::string& line) override { last = line; }
    void ShowEngineProgress(std::int32_t) override {}
    void DeleteLastResultLine() override {}
    void IncrementSerialNo() override {}
    void ClearResultLines() override {}
    brimvo::EngineControls ReadControls() override { return controls; }
    void WriteEd1Text(const std::string&) override {}
    void AppendProgramLog(const std::string&) override {}
    void Beep(std::uint32_t, std::uint32_t) override {}
    brimvo::EngineControls controls;
    std::string last;
};

double Seconds(std::chrono::steady_clock::duration d);

// Seconds stm32flash took to write and verify file at baud (8N1: a
// pseudo-terminal drops parity), or a negative figure when it failed.
double ProgramWithStm32flash(const std::string& device, const std::string& file, std::uint32_t baud);

}  // namespace benchsupport
