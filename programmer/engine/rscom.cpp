#include "rscom.h"

#include "TermiosSerialPort.h"
#include "ThreadPriority.h"

#include "LoaderImages.h"
#include "PortOpenReport.h"

#include <algorithm>
#include <stdexcept>

namespace brimvo {

rscom* rscom1 = nullptr;

namespace {

using MissionBody = void (rscom::*)();

constexpr std::uint32_t kFlashBase = 0x08000000;
// Applications behind the IAP loader start after its region.
constexpr std::uint32_t kApplicationBase = kFlashBase + IapRegionSize;
constexpr std::int32_t kIapBaud = 115200;

}  // namespace

rscom::rscom()
    : rscom(std::make_unique<TermiosSerialPort>(), std::make_unique<SystemTickClock>())
{
}

rscom::rscom(SerialDevice& device, TickClock& clock)
    : link_(*this, device, clock),
      bootLoader_(link_, *this),
      loaderLink_(link_, *this, bootLoader_),
      jobs_(link_, *this, bootLoader_, [this] { return loaderLink_.RamIspProgram(); }),
      lpcIsp_(link_, *this)
{
}

rscom::rscom(std::unique_ptr<SerialDevice> device, std::unique_ptr<TickClock> clock)
    : rscom(*device, *clock)
{
    ownedDevice_ = std::move(device);
    ownedClock_ = std::move(clock);
}

rscom::~rscom()
{
    link_.BeginShutdown();
    StopFlag = 1;
    if (EngineHost* host = host_)
        host->EngineStopping();
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quitting_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    link_.ClosePort();
}

void rscom::SetHost(EngineHost* host)
{
    host_ = host;
    link_.SetHost(host);
}

EngineHost& rscom::Host()
{
    EngineHost* host = host_;
    if (host == nullptr)
        throw std::logic_error("engine has no host");
    return *host;
}

void rscom::StartThread()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { Execute(); });
}

bool rscom::StartMission(std::string_view mission)
{
    if (mission.empty())
        return false;
    EngineControls controls = Host().ReadControls();
    {
        std::lock_guard lock(mutex_);
        if (!MissionText.empty() || running_)
            return false;
        Controls = std::move(controls);
        StopFlag = 0;
        AbortFlag = 0;
        MissionText = mission;
    }
    wake_.notify_one();
    return true;
}

bool rscom::IsBusy() const
{
    std::lock_guard lock(mutex_);
    return !MissionText.empty() || running_;
}

std::string rscom::CurrentMission() const
{
    std::lock_guard lock(mutex_);
    return MissionText;
}

bool rscom::WaitUntilIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return MissionText.empty() && !running_; });
}

void rscom::Execute()
{
    RaiseThreadPriorityToTimeCritical();
    for (;;) {
        {
            // Waiting on the mission text itself means a start can never be lost.
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quitting_ || !MissionText.empty(); });
            if (quitting_)
                return;
        }
        RunPendingMission();
    }
}

void rscom::RunPendingMission()
{
    std::string mission;
    {
        std::lock_guard lock(mutex_);
        if (MissionText.empty() || running_)
            return;
        running_ = true;
        mission = MissionText;
    }
    Outcome = JobOutcome{};
    SerialNoBytes.reset();
    const bool useTerminal = Controls.MenuUseVadokComm;
    if (useTerminal) {
        link_.NotifyTerminalTool(TerminalHandOffText, 0);
        link_.Sleep(200);
    }
    DispatchMission(mission);
    link_.ClosePort();
    if (EngineHost* host = host_)
        host->MissionEnded(Outcome);
    {
        std::lock_guard lock(mutex_);
        MissionText.clear();
    }
    if (useTerminal)
        link_.NotifyTerminalTool(TerminalHandOffText, 1);
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    idle_.notify_all();
}

void rscom::DispatchMission(std::string_view mission)
{
    // Bodies in the order of MissionNames.
    static constexpr std::array<MissionBody, MissionNames.size()> bodies = {
        &rscom::MissionLpcReadInfo, &rscom::MissionLpcErase,     &rscom::MissionLpcDownload, &rscom::MissionLpcTestRamIsp,
        &rscom::MissionStmReadInfo, &rscom::MissionStmReadFlash, &rscom::MissionStmErase, &rscom::MissionStmProgram,
        &rscom::MissionStmGo,       &rscom::MissionStmBurnIap,   &rscom::MissionIapConnect, &rscom::MissionIapDownload,
    };
    for (std::size_t i = 0; i < MissionNames.size(); ++i) {
        if (MissionNames[i] == mission) {
            (this->*bodies[i])();
            return;
        }
    }
}

// Every STM mission: 8 data bits, even parity, one stop bit, at most 230400.
bool rscom::OpenStmPort()
{
    link_.SetLineFormat(Line8E1);
    RequestedBaud = Baud;
    if (Baud > 230400)
        Baud = 230400;
    if (link_.OpenPort(Baud) != 0) {
        ReportPortOpenError();
        return false;
    }
    return true;
}

void rscom::MissionStmReadInfo()
{
    if (!OpenStmPort() || bootLoader_.StmConnect() != 0)
        return;
    ReportMissionComplete();
}

void rscom::MissionStmReadFlash()
{
    if (!OpenStmPort())
        return;
    if (jobs_.StmReadFlashToFile() == 0)
        ReportMissionComplete();
}

void rscom::MissionStmErase()
{
    if (!OpenStmPort() || bootLoader_.StmConnect() != 0)
        return;
    const int result = bootLoader_.StmEraseOrUnprotect();
    if (result < 0)
        return;
    // Only a global erase leaves the option bytes to be written; an unprotect
    // resets the chip. The completion line comes after them, if they went.
    if (result == 2)
        bootLoader_.StmWriteOptionBytes();
    ReportMissionComplete();
}

void rscom::MissionStmProgram()
{
    if (!OpenStmPort())
        return;
    if (bootLoader_.StmConnect() == 0) {
        if (Controls.cbAutoProgram && FailedChipAnswered()) {
            WaitOutFailedChip();
            return;
        }
        FailedChip.reset();
        if (jobs_.StmProgram() == 0) {
            // A chip that failed a step (a refused GO) voids its number
            // instead, and is a failed chip.
            const bool done = !Outcome.AnyStepFailed();
            if (done)
                Host().IncrementSerialNo();
            ReportMissionComplete();
            if (done)
                return;
        }
    }
    // In continuous mode a chip that failed is never started again: the
    // next run starts only for a chip with another unique ID. A chip gone
    // silent (its RAM loader dead) looks like an empty fixture until the
    // next run's reset brings its boot loader back: it is told by its ID.
    if (Controls.cbAutoProgram && !Outcome.NoChip && !Outcome.Stopped && !Outcome.SerialNoRefused) {
        FailedChip = FailedChipMark{ChipUidRead(), link_.TickCount()};
        AutoProgramWord = NextChipRequest;
    }
}

// The unique ID this mission read from the chip; none when the connect did
// not get that far or the chip is read-protected.
std::optional<std::array<std::uint8_t, 12>> rscom::ChipUidRead() const
{
    if (Outcome.Connect != StepOutcome::Done || FlashKB == 0)
        return std::nullopt;
    std::array<std::uint8_t, 12> uid{};
    std::copy_n(ChipUid.begin(), uid.size(), uid.begin());
    return uid;
}

// The chip that answered may be the one that failed: the same ID, or an
// ID unknown on either side.
bool rscom::FailedChipAnswered() const
{
    if (!FailedChip)
        return false;
    const auto uid = ChipUidRead();
    return !uid || !FailedChip->Uid || *uid == *FailedChip->Uid;
}

// Once it has been seen to go, the next run starts; a chip whose ID is not
// known cannot be told from the next one, so it is forgotten then.
void rscom::WaitOutFailedChip()
{
    if (loaderLink_.WaitForFailedChipToGo() != 0)
        return;
    if (!ChipUidRead() || !FailedChip->Uid)
        FailedChip.reset();
    AutoProgramWord = NextChipRequest;
}

void rscom::MissionStmGo()
{
    if (!OpenStmPort() || bootLoader_.StmConnect() != 0)
        return;
    const bool started = bootLoader_.Go(0x08000000) == 0;
    Outcome.Go = StepOf(started);
    if (!started)
        return;
    link_.ShowLine("从0x08000000运行程序，成功！！！", "Go from 0x08000000 Ok!!!");
    ReportMissionComplete();
}

void rscom::ReportLpcFailure()
{
    // A stopped mission ends on its stop line.
    if (Outcome.Stopped)
        return;
    link_.ShowLine("出错!!!" + LpcErrorText, "Error!!!" + LpcErrorText);
}

// The LPC missions run at 8N1; the ISP client opens the port itself.
void rscom::MissionLpcReadInfo()
{
    link_.SetLineFormat(Line8N1);
    if (lpcIsp_.LpcConnect() < 0)
        ReportLpcFailure();
    else
        ReportMissionComplete();
}

void rscom::MissionLpcErase()
{
    link_.SetLineFormat(Line8N1);
    if (lpcIsp_.LpcErase() < 0)
        ReportLpcFailure();
    else
        ReportMissionComplete();
}

void rscom::MissionLpcDownload()
{
    link_.SetLineFormat(Line8N1);
    const bool written = lpcIsp_.LpcDownload() >= 0;
    Outcome.Write = StepOf(written);
    if (!written) {
        if (!Outcome.Stopped)
            link_.ShowLine("下载出错!!!" + LpcErrorText, "DownLoad Error!!!" + LpcErrorText);
        return;
    }
    Host().IncrementSerialNo();
    ReportMissionComplete();
}

// The RAM test adds no line of its own, unless the test itself failed.
void rscom::MissionLpcTestRamIsp()
{
    link_.SetLineFormat(Line8N1);
    const int result = lpcIsp_.LpcRamTest();
    if (result == -2)
        ReportLpcFailure();
    // A program that did not start tested nothing.
    Outcome.Completed = result == 0 && !Outcome.AnyStepFailed();
}

void rscom::MissionStmBurnIap()
{
    if (ImageBase != kFlashBase) {
        link_.ShowLine("应用程序地址范围不匹配", "Application code address mismatch!!!");
        return;
    }
    CopyIapLoaderRegion(FirmwareImage.data());
    ImageStart = kFlashBase;
    // A file that ends inside the loader's region must not cut the loader.
    ImageEnd = std::max(ImageEnd, kApplicationBase - 1);
    ImageLength = static_cast<std::int32_t>(ImageEnd - kFlashBase + 1);
    if (!OpenStmPort() || bootLoader_.StmConnect() != 0)
        return;
    if (loaderLink_.StampIapLoader() == 0 && jobs_.StmProgram() == 0)
        ReportMissionComplete();
}

void rscom::MissionIapConnect()
{
    RequestedBaud = Baud;
    Baud = kIapBaud;
    const int result = loaderLink_.LoaderConnect(kIapBaud);
    if (result == 0)
        ReportMissionComplete();
    else if (result == -100)
        ReportPortOpenError();
}

void rscom::MissionIapDownload()
{
    RequestedBaud = Baud;
    Baud = kIapBaud;
    // The application must reach past the loader's region.
    if (ImageBase != kFlashBase || ImageEnd < kApplicationBase) {
        link_.ShowLine("应用程序地址范围不匹配", "Application code address mismatch!!!");
        return;
    }
    CopyIapLoaderRegion(FirmwareImage.data());
    if (ImageStart <= kApplicationBase)
        ImageStart = kApplicationBase;
    const int result = loaderLink_.LoaderConnect(Baud);
    if (result == 0) {
        if (loaderLink_.IapDownload() == 0)
            ReportMissionComplete();
    } else if (result == -100) {
        ReportPortOpenError();
    }
}

std::string MissionCompleteLine(int languageIndex)
{
    const std::string site(CompletionSiteText);
    return languageIndex == 0 ? site + "向您报告，命令执行完毕，一切正常" : site + ":Mission Complete,Anything Ok!!!";
}

void rscom::ReportMissionComplete()
{
    // A step asked for that failed has said so; the mission is not complete.
    if (Outcome.AnyStepFailed())
        return;
    Outcome.Completed = true;
    link_.ShowLine(MissionCompleteLine(0), MissionCompleteLine(1));
}

void rscom::ReportPortOpenError()
{
    ShowPortOpenError(link_, *this);
}

}  // namespace brimvo
