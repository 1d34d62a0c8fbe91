#include "IspPtyServer.h"

namespace lpc2000sim {

IspPtyServer::IspPtyServer(IspTarget target, bool resetOnReopen)
    : target_(std::move(target)),
      resetOnReopen_(resetOnReopen),
      pty_({.received =
                [this](std::span<const std::uint8_t> request) {
                    pty_.Transmit(WithTarget([&](IspTarget& t) { return t.Feed(request); }));
                    pty_.Transmit(WithTarget([](IspTarget& t) { return t.RunStartedProgram(); }));
                },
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
