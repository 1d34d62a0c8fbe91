#pragma once

// A host for the engine in window tests that only need the engine to exist
// (or to be busy): every report goes nowhere.

#include "EngineHost.h"

namespace brimvo::test {

class IdleHost : public EngineHost {
public:
    void ShowEngineMessage(const std::string&) override {}
    void ShowEngineProgress(std::int32_t) override {}
    void DeleteLastResultLine() override {}
    void IncrementSerialNo() override {}
    void ClearResultLines() override {}
    EngineControls ReadControls() override { return {}; }
    void WriteEd1Text(const std::string&) override {}
    void AppendProgramLog(const std::string&) override {}
    void Beep(std::uint32_t, std::uint32_t) override {}
};

}  // namespace brimvo::test
