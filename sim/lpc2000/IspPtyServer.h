#pragma once

// Serves an IspTarget on a pseudo-terminal, so that a real serial client can
// open the slave ("/dev/pts/N") like a port with an LPC2000 in ISP mode on it.
//
// A pseudo-terminal has no DTR/RTS to reset the chip, so the server resets it
// into the boot ROM whenever a client opens the slave while no other client
// has it open; each run of a programmer finds a fresh boot ROM. Reset() does
// it by hand.

#include "IspTarget.h"
#include "PseudoTerminalServer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <span>
#include <string>
#include <utility>

namespace lpc2000sim {

class IspPtyServer {
public:
    explicit IspPtyServer(IspTarget target, bool resetOnReopen = true);
    ~IspPtyServer();
    IspPtyServer(const IspPtyServer&) = delete;
    IspPtyServer& operator=(const IspPtyServer&) = delete;

    // Opens the pseudo-terminal and starts serving; throws std::system_error.
    void Start();
    void Stop();
    const std::string& SlavePath() const { return pty_.SlavePath(); }

    // Runs f on the chip while the server is kept away from it.
    template <typename F>
    decltype(auto) WithTarget(F&& f)
    {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(target_);
    }
    void Reset();
    // How long the flash takes to erase one sector (a real part takes
    // hundreds of milliseconds); the answer to E comes once it is done.
    // None by default.
    void SetSectorEraseTime(std::chrono::milliseconds time) { sectorEraseTime_ = time; }

private:
    void Answer(std::span<const std::uint8_t> request);

    IspTarget target_;
    bool resetOnReopen_;
    std::atomic<std::chrono::milliseconds> sectorEraseTime_{std::chrono::milliseconds(0)};
    std::mutex mutex_;
    simpty::PseudoTerminalServer pty_;
};

}  // namespace lpc2000sim
