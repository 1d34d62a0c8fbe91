#include "Stm32F1PtyServer.h"

#include "ThreadPriority.h"

#include <algorithm>
#include <chrono>

namespace chipmodel {

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;
// How long the chip runs flat out after it was sent something: it may take
// that long to start answering.
constexpr std::uint64_t kAnswerWithinNs = 20 * kNsPerMs;
// The chip's time per step: the longest the next bytes from the client wait
// for the chip, and with nothing to do, its time per wait of as long on the
// wall clock.
constexpr std::uint64_t kStepNs = kNsPerMs;

}  // namespace

Stm32F1PtyServer::Stm32F1PtyServer(const stm32sim::PartInfo& part)
    : model_(part),
      pty_(simpty::PeerHooks{
          [this](std::span<const std::uint8_t> bytes) {
              // The client sets its line before it writes and may set it
              // again right after: the settings belong to the bytes now.
              Heard heard{{bytes.begin(), bytes.end()}, stm32sim::ReadLineSettings(pty_.Master())};
              {
                  std::lock_guard lock(inboxMutex_);
                  inbox_.push_back(std::move(heard));
              }
              heard_.notify_one();
          },
          [this] {
              {
                  std::lock_guard lock(inboxMutex_);
                  resetPending_ = true;
              }
              heard_.notify_one();
          },
          {},
          [] { return true; }})
{
}

Stm32F1PtyServer::~Stm32F1PtyServer()
{
    Stop();
}

void Stm32F1PtyServer::Start()
{
    {
        std::lock_guard lock(modelMutex_);
        model_.Reset(true);
    }
    pty_.Start();
    runner_ = std::thread([this] { Run(); });
}

void Stm32F1PtyServer::Stop()
{
    stopping_ = true;
    heard_.notify_one();
    pty_.RequestStop();
    if (runner_.joinable())
        runner_.join();
    pty_.Stop();
}

void Stm32F1PtyServer::Run()
{
    brimvo::RaiseThreadPriorityToTimeCritical();
    std::uint64_t runFreelyUntil = 0;  // the chip's time, since it was last sent something
    while (!stopping_) {
        std::vector<Heard> heard;
        bool reset = false;
        bool busy = false;
        {
            std::lock_guard lock(modelMutex_);
            busy = model_.Now() < runFreelyUntil;
        }
        {
            std::unique_lock lock(inboxMutex_);
            if (!busy)
                heard_.wait_for(lock, std::chrono::nanoseconds(kStepNs),
                                [this] { return stopping_ || resetPending_ || !inbox_.empty(); });
            heard.swap(inbox_);
            reset = std::exchange(resetPending_, false);
        }
        std::vector<std::uint8_t> answer;
        {
            std::lock_guard lock(modelMutex_);
            if (reset) {
                model_.Reset(true);
                runFreelyUntil = 0;
            }
            for (const Heard& h : heard) {
                Feed(h);
                runFreelyUntil = model_.Now() + kAnswerWithinNs;
            }
            const std::uint64_t stepEnd = model_.Now() + kStepNs;
            if (model_.Now() < runFreelyUntil)
                model_.RunUntilHostByte(std::min(stepEnd, runFreelyUntil));
            else
                model_.RunUntil(stepEnd);
            answer = model_.TakeHostBytes(SIZE_MAX);
        }
        if (!answer.empty())
            pty_.Transmit(answer);
    }
}

void Stm32F1PtyServer::Feed(const Heard& heard)
{
    if (heard.line) {
        FrameFormat format;
        format.baud = heard.line->baud;
        format.dataBits = static_cast<std::uint8_t>(heard.line->dataBits);
        // A pseudo-terminal keeps no parity bit: the client's frame is taken
        // as the one the chip's side expects, even parity for the boot loader
        // and none for the target code.
        format.parity = heard.line->parity || model_.ServingBootLoader();
        format.stopBits = static_cast<std::uint8_t>(heard.line->stopBits);
        model_.SetHostFormat(format);
    }
    model_.HostSend(heard.bytes);
}

}  // namespace chipmodel
