#pragma once

// The master side of a pseudo-terminal with a thread serving it, so that a
// simulated chip can be opened by a real serial client at the slave
// ("/dev/pts/N") like a port with the chip on it.
//
// A pseudo-terminal carries no DTR/RTS, so a chip cannot be reset through the
// lines. Instead the server tells its peer whenever a client opens the slave
// while no other client has it open (opens and closes are watched with
// inotify, or else seen as the master's hang-up coming and going), so that
// each run of a programmer can find a freshly reset chip.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>

namespace simpty {

// The served peer. Each runs on the serving thread; an empty one is skipped.
struct PeerHooks {
    // Bytes the client wrote.
    std::function<void(std::span<const std::uint8_t>)> received;
    // A client opened the slave while no other client had it open.
    std::function<void()> firstClientOpened;
    // Each time the serving thread wakes, before it looks at the line.
    std::function<void()> woke;
    // While true the serving thread wakes every few milliseconds instead of
    // a few times a second.
    std::function<bool()> wantsQuickWakes;
};

class PseudoTerminalServer {
public:
    explicit PseudoTerminalServer(PeerHooks hooks);
    ~PseudoTerminalServer();
    PseudoTerminalServer(const PseudoTerminalServer&) = delete;
    PseudoTerminalServer& operator=(const PseudoTerminalServer&) = delete;

    // Opens the pseudo-terminal (raw, 115200 for clients that set nothing
    // themselves) and starts serving; throws std::system_error.
    void Start();
    // Makes Transmit give up and the serving thread end soon; Stop() then
    // waits for it. For peers that must stop threads of their own in between.
    void RequestStop();
    // Stops serving within a few milliseconds and closes the pseudo-terminal.
    void Stop();
    bool Stopping() const { return stopping_; }
    bool Running() const { return thread_.joinable(); }

    // The slave device, e.g. "/dev/pts/7"; empty before Start().
    const std::string& SlavePath() const { return slavePath_; }
    // The master, through which the client's line settings can be read; -1
    // when not started.
    int Master() const { return master_; }

    // Writes the bytes to the client. Gives up when stopping, when no client
    // has the slave open, or when a client stops reading and goes away.
    void Transmit(std::span<const std::uint8_t> bytes);

private:
    void Serve();
    void CountOpens();
    // No client has the slave open at this moment.
    bool HungUpNow() const;

    PeerHooks hooks_;
    int master_ = -1;
    int wake_ = -1;
    int opens_ = -1;  // inotify on the slave device, -1 when not available
    int clients_ = 0;
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace simpty
