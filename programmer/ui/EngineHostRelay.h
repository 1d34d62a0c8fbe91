#pragma once

// The engine's host for the whole life of the process. It hands each call to
// the main window: the report operations and the ed1 write run on the
// window's thread while the engine waits for them (at once when the caller
// is that thread already), the beep is queued there, the program log is
// written on the caller's thread. Calls that come while no window is
// attached (the window is gone, the process is ending) are dropped, so the
// engine never calls into a destroyed window. A waiting call stops waiting
// when the window detaches or the engine is being destroyed: the window's
// thread may then be the one that waits for the engine.

#include "EngineHost.h"
#include "SerialNoStep.h"

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace brimvo {

class rscom;

// The serial number the next mission stamps: the settings file it is taken
// from and the language of the lines about it.
struct SerialNoOrder {
    std::string SettingsPath;
    int Language = 0;
};

// What became of a mission's number.
struct SettledSerialNo {
    TakenSerialNo Taken;
    SerialNoFate Fate = SerialNoFate::Unsent;
};

class EngineHostRelay final : public EngineHost {
public:
    static EngineHostRelay& Instance();

    // The window's thread only. The window must detach before it is destroyed.
    void Attach(EngineHost* window);
    void Detach(EngineHost* window);
    // Makes the relay the engine's host (the engine must be idle).
    void InstallOn(rscom& engine);
    // The window's thread, the engine idle: whether the next mission takes
    // a serial number, and from where. The number is taken on the engine's
    // thread when the chip has answered (the window's never waits for the
    // settings file's lock); a window's stop ends that wait. An unsent
    // number is given back there too, before MissionEnded reaches the window.
    void OrderSerialNo(std::optional<SerialNoOrder> order);
    // The number the running mission took (the window's thread, during a
    // report the engine waits for).
    std::optional<TakenSerialNo> TakenSerialNumber();
    // What became of the last mission's number (in the window's MissionEnded).
    std::optional<SettledSerialNo> SettledSerialNumber();

    void ShowEngineMessage(const std::string& line) override;
    void ShowEngineProgress(std::int32_t progress) override;
    void DeleteLastResultLine() override;
    void IncrementSerialNo() override;
    bool TakeSerialNo() override;
    void MissionEnded(const JobOutcome& outcome) override;
    void ClearResultLines() override;
    EngineControls ReadControls() override;
    void WriteEd1Text(const std::string& text) override;
    void AppendProgramLog(const std::string& text) override;
    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override;
    void EngineStopping() override;

private:
    // One call that a caller waits for.
    struct Waiting {
        bool done = false;
        bool abandoned = false;
    };

    EngineHostRelay() = default;
    // Runs call with the attached window on the window's thread; wait: until
    // it has run, the window detaches or the engine stops. call must own
    // what it uses: the caller may stop waiting before it runs.
    void OnWindowThread(std::function<void(EngineHost&)> call, bool wait);
    void WaitFor(const std::shared_ptr<Waiting>& waiting);
    EngineHost* Window();
    // The window is gone or the engine is being destroyed.
    bool Stopping();

    std::mutex mutex_;
    std::condition_variable changed_;
    EngineHost* window_ = nullptr;
    bool engineStopping_ = false;
    rscom* engine_ = nullptr;
    std::optional<SerialNoOrder> serialNoOrder_;
    std::optional<TakenSerialNo> taken_;
    std::optional<SettledSerialNo> settled_;
};

}  // namespace brimvo
