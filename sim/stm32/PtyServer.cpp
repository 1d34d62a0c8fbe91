#include "PtyServer.h"

#include "LineSettings.h"

#include <algorithm>
#include <thread>

namespace stm32sim {

namespace {

// Longest stretch a paced answer sleeps before looking at the stop flag.
constexpr auto kStopCheck = std::chrono::milliseconds(10);

}  // namespace

PtyServer::PtyServer(Bootloader bootloader, PtyServerOptions options)
    : bootloader_(std::move(bootloader)),
      options_(options),
      bootFromFlash_(options.bootFromFlash),
      pty_({.received = [this](std::span<const std::uint8_t> request) { Answer(request); },
            .firstClientOpened =
                [this] {
                    if (options_.resetOnReopen)
                        Reset();
                },
            .woke = [this] { LookAfterLoader(); },
            .wantsQuickWakes = [this] { return RunningLoader().has_value(); }})
{
}

PtyServer::~PtyServer() { Stop(); }

void PtyServer::Start()
{
    if (pty_.Running())
        return;
    pty_.Start();
    if (bootFromFlash_)
        Reset();
}

void PtyServer::Stop()
{
    pty_.RequestStop();
    StopLoader();
    pty_.Stop();
}

void PtyServer::Reset()
{
    StopLoader();
    const bool iap = WithBootloader([this](Bootloader& b) {
        b.Reset();
        return bootFromFlash_ && HoldsIapLoader(b.Memory());
    });
    std::lock_guard lock(loaderMutex_);
    applicationRunning_ = bootFromFlash_ && !iap;
    if (iap)
        StartLoader(LoaderFirmware::Kind::Iap);
}

void PtyServer::SetBootFromFlash(bool fromFlash)
{
    bootFromFlash_ = fromFlash;
}

void PtyServer::TakeChipAway(bool away)
{
    const bool wasAway = chipAway_.exchange(away);
    if (wasAway && !away)
        Reset();
}

std::optional<LoaderFirmware::Kind> PtyServer::RunningLoader()
{
    std::lock_guard lock(loaderMutex_);
    if (!loader_ || loader_->Finished())
        return std::nullopt;
    return loader_->Which();
}

// Callers hold loaderMutex_.
void PtyServer::StartLoader(LoaderFirmware::Kind kind)
{
    loader_ = std::make_unique<LoaderFirmware>(kind, bootloader_.Memory(), mutex_,
                                                [this](std::span<const std::uint8_t> bytes, unsigned baud) {
                                                    // A client at another speed hears only noise.
                                                    if (!chipAway_ && LineBaud() == baud && !(clockOff_ && baud > 9600))
                                                        pty_.Transmit(bytes);
                                                },
                                                options_.pace);
}

void PtyServer::StopLoader()
{
    std::unique_ptr<LoaderFirmware> stopped;
    {
        std::lock_guard lock(loaderMutex_);
        stopped = std::move(loader_);
    }
}

// A loader that reset the chip restarts it; the IAP loader that heard no
// handshake hands over to the application.
void PtyServer::LookAfterLoader()
{
    bool reset = false;
    {
        std::lock_guard lock(loaderMutex_);
        if (!loader_ || !loader_->Finished())
            return;
        reset = loader_->ResetRequested();
        if (!reset) {
            loader_.reset();
            applicationRunning_ = true;
        }
    }
    if (reset)
        Reset();
}

unsigned PtyServer::LineBaud() const
{
    const auto line = ReadLineSettings(pty_.Master());
    return line ? line->baud : 0;
}

void PtyServer::Answer(std::span<const std::uint8_t> request)
{
    if (chipAway_)
        return;
    {
        std::lock_guard lock(loaderMutex_);
        if (applicationRunning_)
            return;
        if (loader_) {
            loader_->Receive(request, LineBaud());
            return;
        }
    }
    if (options_.pace) {
        AnswerPaced(request);
    } else {
        const std::vector<std::uint8_t> answer = WithBootloader([&](Bootloader& b) { return b.Feed(request); });
        pty_.Transmit(answer);
    }
    // GO to the RAM loader starts it.
    const bool ramLoader = WithBootloader([](Bootloader& b) {
        return b.CurrentState() == Bootloader::State::Running && b.GoAddress() == kRamLoaderAddress
            && HoldsRamLoader(b.Memory());
    });
    if (ramLoader) {
        std::lock_guard lock(loaderMutex_);
        StartLoader(LoaderFirmware::Kind::Ram);
    }
}

PtyServer::Clock::duration PtyServer::ByteTime() const
{
    const auto line = ReadLineSettings(pty_.Master());
    const unsigned baud = line ? line->baud : 115200;
    const unsigned bits = options_.bitsPerByte != 0 ? options_.bitsPerByte : line ? line->bitsPerByte : 10;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(bits) / baud));
}

void PtyServer::AnswerPaced(std::span<const std::uint8_t> request)
{
    const Clock::duration byteTime = ByteTime();
    // The request was on the wire from when it reached us, after anything
    // still arriving before it.
    const Clock::time_point start = std::max(Clock::now(), receiveLineFree_);
    for (std::size_t i = 0; i < request.size() && !pty_.Stopping(); ++i) {
        const auto answer = WithBootloader([&](Bootloader& b) { return b.FeedTimed(request.subspan(i, 1)); });
        if (answer.empty())
            continue;
        if (!SleepUntil(start + static_cast<int>(i + 1) * byteTime))
            return;
        TransmitPaced(answer, byteTime);
    }
    receiveLineFree_ = start + static_cast<int>(request.size()) * byteTime;
}

void PtyServer::TransmitPaced(const std::vector<Emission>& answer, Clock::duration byteTime)
{
    // Pieces of about a millisecond keep the pace without a call per byte.
    const std::size_t slice = std::max<std::size_t>(1, std::chrono::milliseconds(1) / byteTime);
    for (const Emission& emission : answer) {
        Clock::time_point due = std::max(Clock::now() + emission.workBefore, sendLineFree_);
        for (std::size_t offset = 0; offset < emission.bytes.size(); offset += slice) {
            const std::size_t n = std::min(slice, emission.bytes.size() - offset);
            due += static_cast<int>(n) * byteTime;
            if (!SleepUntil(due))
                return;
            pty_.Transmit(std::span(emission.bytes).subspan(offset, n));
        }
        sendLineFree_ = due;
    }
}

bool PtyServer::SleepUntil(Clock::time_point when) const
{
    while (!pty_.Stopping()) {
        const auto now = Clock::now();
        if (now >= when)
            return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(when - now, kStopCheck));
    }
    return false;
}

}  // namespace stm32sim
