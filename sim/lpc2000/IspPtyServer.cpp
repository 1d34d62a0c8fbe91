/*
 * Runs an IspTarget behind a pseudo-terminal. Each request from the client goes to Answer, which
 * feeds it to the target under the mutex and holds the reply for the simulated erase time. It then
 * sends the reply, followed by whatever a program started by G sends. When resetOnReopen_ is set,
 * a first client opening the slave resets the target.
 */
#include "IspPtyServer.h"

#include <thread>
#include <vector>

namespace lpc2000sim {

IspPtyServer::IspPtyServer(IspTarget target, bool resetOnReopen)
    : target_(std::move(target)),
      resetOnReopen_(resetOnReopen),
      pty_({.received = [this](std::span<const std::uint8_t> request) { Answer(request); },
            .firstClientOpened =
                [this] {
                    if (resetOnReopen_)
                        Reset();
                },
            .woke = {},
            .wantsQuickWakes = {}})
{
}

IspPtyServer::~IspPtyServer() { Stop(); }

void IspPtyServer::Answer(std::span<const std::uint8_t> request)
{
    const auto [answer, erased] = WithTarget([&](IspTarget& t) {
        const int before = t.SectorsErased();
        std::vector<std::uint8_t> bytes = t.Feed(request);
        return std::pair(std::move(bytes), t.SectorsErased() - before);
    });
    // The chip answers once its flash is erased.
    const auto done = std::chrono::steady_clock::now() + erased * sectorEraseTime_.load();
    while (std::chrono::steady_clock::now() < done && !pty_.Stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pty_.Transmit(answer);
    // Program output goes after the boot ROM's answer to G, never before it.
    pty_.Transmit(WithTarget([](IspTarget& t) { return t.RunStartedProgram(); }));
}

void IspPtyServer::Start()
{
    pty_.Start();
}

void IspPtyServer::Stop()
{
    pty_.Stop();
}

void IspPtyServer::Reset()
{
    WithTarget([](IspTarget& t) { t.Reset(); });
}

}  // namespace lpc2000sim
