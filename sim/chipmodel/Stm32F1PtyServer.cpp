#include "Stm32F1PtyServer.h"

#include "LineSettings.h"

#include <chrono>

namespace chipmodel {

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;
// How long the chip may take to start answering what it was sent.
constexpr std::uint64_t kAnswerWithinNs = 20 * kNsPerMs;
// The chip's time with nothing to do, per wait of as long on the wall clock.
constexpr std::uint64_t kIdleStepNs = kNsPerMs;

}  // namespace

Stm32F1PtyServer::Stm32F1PtyServer(const stm32sim::PartInfo& part)
    : model_(part),
      pty_(simpty::PeerHooks{
          [this](std::span<const std::uint8_t> bytes) {
              {
                  std::lock_guard lock(inboxMutex_);
                  inbox_.insert(inbox_.end(), bytes.begin(), bytes.end());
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
    while (!stopping_) {
        std::vector<std::uint8_t> heard;
        bool reset = false;
        {
            std::unique_lock lock(inboxMutex_);
            heard_.wait_for(lock, std::chrono::nanoseconds(kIdleStepNs),
                            [this] { return stopping_ || resetPending_ || !inbox_.empty(); });
            heard.swap(inbox_);
            reset = std::exchange(resetPending_, false);
        }
        std::vector<std::uint8_t> answer;
        {
            std::lock_guard lock(modelMutex_);
            if (reset)
                model_.Reset(true);
            if (!heard.empty()) {
                if (const auto line = stm32sim::ReadLineSettings(pty_.Master())) {
                    FrameFormat format;
                    format.baud = line->baud;
                    format.dataBits = static_cast<std::uint8_t>(line->dataBits);
                    // A pseudo-terminal keeps no parity bit: the client's
                    // frame is taken as the one the chip's side expects,
                    // even parity for the boot loader and none for the
                    // target code.
                    format.parity = line->parity || model_.ServingBootLoader();
                    format.stopBits = static_cast<std::uint8_t>(line->stopBits);
                    model_.SetHostFormat(format);
                }
                model_.HostSend(heard);
                model_.RunUntilHostByte(model_.Now() + kAnswerWithinNs);
            } else {
                model_.RunUntil(model_.Now() + kIdleStepNs);
            }
            answer = model_.TakeHostBytes(SIZE_MAX);
        }
        if (!answer.empty())
            pty_.Transmit(answer);
    }
}

}  // namespace chipmodel
