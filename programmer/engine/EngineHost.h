#pragma once

// What the engine needs from the main window. The window implements it; tests
// implement it with a recording fake.

#include "JobOutcome.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace brimvo {

inline constexpr std::string_view DefaultWriteEnableSuffix = "Vk7#q2M";

// The main window's controls that a mission reads. The window hands them over
// when the mission is started; the mission works with these values to its end.
struct EngineControls {
    std::int32_t LanguageIndex = 0;  // 0 Chinese, 1 English
    bool MenuUseVadokComm = false;   // hand the port over to the terminal program
    std::int32_t cbRtsDtrUsage = 0;  // reset wiring, item index 0-12
    bool cbISPEN_WDT = false;        // toggle the spare line around serial I/O
    bool cbUseRamIsp = false;
    bool cbVerify = false;
    bool cbSTMWriteOption = false;
    bool cbSTMExecAfterFlash = false;
    bool cbAutoProgram = false;
    std::string edUserPassword2EnWrite;
    std::string medUserPassword2EnWrite;
    // Ends the message of the IAP loader's write-enable digest (7 bytes);
    // the settings key STMIAPSetting/WriteEnableSuffix replaces it.
    std::string WriteEnableSuffix{DefaultWriteEnableSuffix};
    std::int32_t rgLpcEraseAllBlock = 0;
    std::int32_t rgLpc1FC = 0;
    bool cbEnableSerialization = false;  // serialisation dialog
    std::string edBrimvoDllFileName;     // serialisation dialog
    bool menuBeepEnable = false;
};

class EngineHost {
public:
    virtual ~EngineHost() = default;

    // The four report operations. Each runs on the window's thread; the call
    // returns once the window has done it.
    virtual void ShowEngineMessage(const std::string& line) = 0;  // add a result line
    virtual void ShowEngineProgress(std::int32_t progress) = 0;   // 0-100
    virtual void DeleteLastResultLine() = 0;
    virtual void IncrementSerialNo() = 0;
    // Empties the result list; runs on the window's thread like the reports.
    virtual void ClearResultLines() = 0;

    // Called on the thread that starts a mission.
    virtual EngineControls ReadControls() = 0;

    // Called from the engine's thread.
    virtual void WriteEd1Text(const std::string& text) = 0;
    virtual void AppendProgramLog(const std::string& text) = 0;
    virtual void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) = 0;

    // Called from the engine's thread by a mission that may stamp a serial
    // number, once the chip has answered and its size is checked, before
    // anything is erased: the host takes the chip's number, if it stamps
    // one, puts it into the image and sets SerialNoBytes, saying what it
    // said. False: the chip is left as it is (no number could be taken, or
    // a stop came during the wait for it; Outcome.Stopped then).
    virtual bool TakeSerialNo() { return true; }

    // At the end of every mission, on the window's thread like the reports,
    // before the engine takes the next one: what the mission came to.
    virtual void MissionEnded(const JobOutcome&) {}

    // Called from the thread that destroys the engine, before it waits for
    // the engine's thread: a report under way must stop waiting for the
    // window, whose thread may be the one waiting for the engine.
    virtual void EngineStopping() {}
};

}  // namespace brimvo
