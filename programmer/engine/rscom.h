#pragma once

// The programmer's engine: one worker thread that owns the serial port, runs
// one mission at a time and reports to the main window through EngineHost.
// Its fields (EngineFields) are the hand-over area: the window writes a job's
// inputs while the engine is idle, then starts the mission by name. The
// missions run the protocol clients over the engine's one link.

#include "EngineFields.h"
#include "EngineHost.h"
#include "LoaderLink.h"
#include "LpcIsp.h"
#include "SerialChipLink.h"
#include "StmBootLoader.h"
#include "StmJobs.h"
#include "TickClock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace brimvo {

// Mission names, in the order the engine compares them.
namespace missions {
inline constexpr std::string_view LpcReadInfo = "LPC_连接并读器件信息";
inline constexpr std::string_view LpcErase = "LPC_擦除器件";
inline constexpr std::string_view LpcDownload = "LPC_下载程序到器件";
inline constexpr std::string_view LpcTestRamIsp = "LPC_连接并测试RamIsp";
inline constexpr std::string_view StmReadInfo = "STM_读器件信息";
inline constexpr std::string_view StmReadFlash = "STM_开始读FLASH";
inline constexpr std::string_view StmErase = "STM_擦除器件";
inline constexpr std::string_view StmProgram = "STM_开始编程";
inline constexpr std::string_view StmGo = "STM_开始执行0x08000000";
inline constexpr std::string_view StmBurnIap = "STM_烧录IAP引导程序和应用程序";
inline constexpr std::string_view IapConnect = "连接IAP";
inline constexpr std::string_view IapDownload = "用IAP下载程序";
}  // namespace missions

inline constexpr std::array<std::string_view, 12> MissionNames = {
    missions::LpcReadInfo, missions::LpcErase,     missions::LpcDownload, missions::LpcTestRamIsp,
    missions::StmReadInfo, missions::StmReadFlash, missions::StmErase,    missions::StmProgram,
    missions::StmGo,       missions::StmBurnIap,   missions::IapConnect,  missions::IapDownload,
};

// The four digits the terminal program receives with both hand-off notices.
inline constexpr std::string_view TerminalHandOffText = "7316";
// Leads the completion line.
inline constexpr std::string_view CompletionSiteText = "Brimvo";
// The completion line in the language of index 0 (Chinese) or 1 (English).
std::string MissionCompleteLine(int languageIndex);

// Large (over 1 MiB of buffers): create it on the heap.
class rscom : public EngineFields {
public:
    // Works with this machine's serial ports and clock.
    rscom();
    // Works with the given port and clock, which must outlive the engine.
    rscom(SerialDevice& device, TickClock& clock);
    // Ends the running mission and the thread, from any thread but the
    // engine's own (also the window's while the engine waits for it in a
    // report): reads, writes and reports fail from now on and the host is
    // told to stop waiting for the window.
    ~rscom();
    rscom(const rscom&) = delete;
    rscom& operator=(const rscom&) = delete;

    // The host must be set before the first mission and outlive the engine.
    void SetHost(EngineHost* host);

    // --- Thread and missions -------------------------------------------------

    // Starts the engine thread; it sleeps until a mission is started.
    void StartThread();
    // Takes the controls from the host, names the mission and wakes the
    // engine. False (nothing changed) while another mission is pending or
    // running, or for an empty name.
    bool StartMission(std::string_view mission);
    // A mission is pending or running (including the notice that hands the
    // port back to the terminal program after MissionText has been cleared).
    bool IsBusy() const;
    std::string CurrentMission() const;
    // Waits until no mission is pending or running; false on time-out.
    bool WaitUntilIdle(std::chrono::milliseconds timeout) const;
    // Runs the started mission on the calling thread, as the engine thread
    // would (for use without StartThread).
    void RunPendingMission();

    // --- The two standard report lines -------------------------------------------

    void ReportMissionComplete();
    // The open failure's line, then the cause in PortFailure (when known)
    // on a line of its own.
    void ReportPortOpenError();

    // --- The link and the protocol clients -----------------------------------------

    SerialChipLink& Link() { return link_; }
    StmBootLoader& BootLoader() { return bootLoader_; }
    StmJobs& Jobs() { return jobs_; }
    LoaderLink& Loaders() { return loaderLink_; }
    LpcIsp& Lpc() { return lpcIsp_; }

private:
    rscom(std::unique_ptr<SerialDevice> device, std::unique_ptr<TickClock> clock);
    EngineHost& Host();
    void Execute();
    void DispatchMission(std::string_view mission);
    bool OpenStmPort();
    void MissionStmReadInfo();
    void MissionStmReadFlash();
    void MissionStmErase();
    void MissionStmProgram();
    std::optional<std::array<std::uint8_t, 12>> ChipUidRead() const;
    bool FailedChipAnswered() const;
    void WaitOutFailedChip();
    void MissionStmGo();
    void MissionStmBurnIap();
    void MissionIapConnect();
    void MissionIapDownload();
    // The LPC missions' failure line, after the ISP client's own lines.
    void ReportLpcFailure();
    void MissionLpcReadInfo();
    void MissionLpcErase();
    void MissionLpcDownload();
    void MissionLpcTestRamIsp();

    std::unique_ptr<SerialDevice> ownedDevice_;
    std::unique_ptr<TickClock> ownedClock_;
    std::atomic<EngineHost*> host_{nullptr};
    SerialChipLink link_;
    StmBootLoader bootLoader_;
    LoaderLink loaderLink_;
    StmJobs jobs_;
    LpcIsp lpcIsp_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable idle_;
    std::string MissionText;  // empty = idle
    bool running_ = false;    // a mission is being run
    bool quitting_ = false;
    std::thread thread_;
};

// The program's one engine.
extern rscom* rscom1;

}  // namespace brimvo
