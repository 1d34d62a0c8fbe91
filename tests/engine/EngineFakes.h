#pragma once

// Test doubles for the engine: a clock that moves only when told, a host that
// records what the window would be asked to do, and a serial port that plays
// a script of expected bytes and replies.

#include "EngineHost.h"
#include "SerialDevice.h"
#include "TerminalHandOff.h"
#include "TickClock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brimvo::test {

using Bytes = std::vector<std::uint8_t>;

// One ordered record of line operations, shown lines and waits, for tests
// that check their interleaving.
struct EventLog {
    std::vector<std::string> events;
    void Add(std::string event) { events.push_back(std::move(event)); }
};

class FakeClock final : public TickClock {
public:
    std::uint32_t now = 5000;
    EventLog* log = nullptr;  // records "sleep <ms>" when set

    std::uint32_t TickCount() override { return now; }
    void Sleep(std::uint32_t ms) override;
};

class RecordingHost final : public EngineHost {
public:
    EngineControls controls;
    std::vector<std::string> resultList;  // the window's result lines
    std::vector<std::string> shown;       // every line shown, in order
    std::vector<std::int32_t> progress;
    int serialIncrements = 0;
    std::vector<std::string> ed1Texts;
    std::vector<std::string> programLog;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> beeps;
    EventLog* log = nullptr;  // records "line:<text>", "delete" and "clear" when set

    void ShowEngineMessage(const std::string& line) override;
    void ShowEngineProgress(std::int32_t value) override { progress.push_back(value); }
    void DeleteLastResultLine() override;
    void IncrementSerialNo() override { ++serialIncrements; }
    void ClearResultLines() override;
    EngineControls ReadControls() override { return controls; }
    void WriteEd1Text(const std::string& text) override { ed1Texts.push_back(text); }
    void AppendProgramLog(const std::string& text) override { programLog.push_back(text); }
    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override
    {
        beeps.emplace_back(frequencyHz, durationMs);
    }
};

// Plays the part of a chip: each step waits for the bytes the engine should
// send next and then makes its reply readable, delayMs after that write.
// A read with nothing readable in time moves the clock by its time-out.
class ScriptedPort final : public SerialDevice {
public:
    explicit ScriptedPort(FakeClock& clock, EventLog* log = nullptr) : clock_(clock), log_(log) {}

    void Expect(Bytes sent, Bytes reply = {}, std::uint32_t delayMs = 0);
    // Steps still waiting for their bytes.
    std::size_t PendingSteps() const { return script_.size(); }

    bool openSucceeds = true;
    bool settingsSucceed = true;
    std::string openedPath;
    SerialLineSettings applied;
    int opens = 0;
    std::atomic<int> closes{0};      // closes of an open port
    std::atomic<int> closeCalls{0};  // every close asked for
    int purges = 0;
    Bytes sent;                            // every byte written
    std::vector<std::string> mismatches;   // writes that broke the script
    std::function<void(const Bytes&)> onWrite;  // runs after each write

    bool Open(const std::string& path) override;
    void Close() override;
    int Handle() const override { return open_ ? 7 : -1; }
    bool ApplyLineSettings(const SerialLineSettings& settings) override;
    bool ReadLineSettings(SerialLineSettings& settings) override;
    long Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs) override;
    bool Write(const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs) override;
    void Purge() override;
    void SetModemLine(ModemLine line, bool set) override;

private:
    struct Step {
        Bytes sent;
        Bytes reply;
        std::uint32_t delayMs;
    };
    struct Arrival {
        std::uint32_t at;
        Bytes bytes;
    };

    FakeClock& clock_;
    EventLog* log_;
    bool open_ = false;
    std::deque<Step> script_;
    Bytes pending_;                // written bytes not yet matched
    std::deque<Arrival> arrivals_;  // replies in the order they arrive
    Bytes readable_;
};

std::string HexList(const Bytes& bytes);  // "11 EE 08"
// A fake port's read: hands out up to max queued bytes, or, with none queued,
// lets the read's time-out pass on the fake clock and returns 0.
template <typename Queue>
long ReadQueued(Queue& readable, std::uint8_t* buffer, std::size_t max, FakeClock& clock,
                std::uint32_t timeoutMs)
{
    if (readable.empty()) {
        clock.now += timeoutMs;
        return 0;
    }
    const std::size_t n = std::min(max, readable.size());
    std::copy_n(readable.begin(), n, buffer);
    readable.erase(readable.begin(), readable.begin() + static_cast<long>(n));
    return static_cast<long>(n);
}
Bytes Join(Bytes a, const Bytes& b);

// A chip's answers through the ST boot loader: version 2.2, product 0x410,
// 64 KiB flash, 20 KiB SRAM, the unique ID below, option bytes A5 5A FF 00...
inline const Bytes kStmAck = {0x79};
inline const Bytes kStmNack = {0x1F};
inline const Bytes kStmGetReply = {0x79, 0x0B, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31,
                                   0x43, 0x63, 0x73, 0x82, 0x92, 0x79};
inline const Bytes kStmGetVersionReply = {0x79, 0x22, 0x00, 0x00, 0x79};
inline const Bytes kStmGetIdReply = {0x79, 0x01, 0x04, 0x10, 0x79};
inline const Bytes kStmChipInfo = {0x40, 0x00, 0x14, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x30, 0xFF,
                                   0xD8, 0x05, 0x4E, 0x42, 0x38, 0x35, 0x11, 0x22, 0x03, 0x43};
inline const Bytes kStmOptionBytes = {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                      0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};

void ExpectStmSync(ScriptedPort& port);
void ExpectStmIdentity(ScriptedPort& port);
// READ MEMORY as a healthy chip answers it.
void ExpectStmRead(ScriptedPort& port, const Bytes& address, std::uint8_t countMinusOne, const Bytes& data);
// A whole connect (no reset wiring): readable, or refusing the information read.
void ExpectStmConnect(ScriptedPort& port, bool readProtected);

// A terminal program's window that records the notices it gets. onMessage
// runs while the sender still waits.
class FakeTerminal {
public:
    FakeTerminal(const std::string& folder, const std::string& className, const std::string& title,
                 std::function<void(const CopyDataMessage&)> onMessage = {});
    ~FakeTerminal();
    std::vector<CopyDataMessage> Messages();

private:
    TerminalWindowEndpoint endpoint_;
    std::function<void(const CopyDataMessage&)> onMessage_;
    std::mutex mutex_;
    std::vector<CopyDataMessage> messages_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace brimvo::test
