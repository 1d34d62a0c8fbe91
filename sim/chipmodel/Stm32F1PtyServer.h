#pragma once

// The STM32F1 model served on a pseudo-terminal, so that a real serial
// client (the programmer's command line, stm32flash) programs a chip that
// runs the target code instruction by instruction.
//
// The model keeps its own time. Bytes from the client go onto its line at
// the client's speed and frame (as the line was set when they were written),
// and the chip then runs flat out until it answers or for a bounded while,
// in short steps so that what the client sends next is never kept waiting
// behind a long run; with nothing to do it runs on at most as fast as the
// wall clock. Its time therefore never depends on how fast this machine
// emulates it: a slow machine only answers later. The thread that runs it
// takes the priority of the programmer's engine thread, as the chip has a
// processor of its own.
//
// A pseudo-terminal carries no parity: the boot loader's bytes count as even
// parity, the target code's as none.
//
// A client opening the slave while no other has it open resets the chip
// into its boot loader (BOOT0 high), as stm32sim's server does.

#include "Stm32F1Model.h"

#include "LineSettings.h"
#include "PseudoTerminalServer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace chipmodel {

class Stm32F1PtyServer {
public:
    explicit Stm32F1PtyServer(const stm32sim::PartInfo& part);
    ~Stm32F1PtyServer();
    Stm32F1PtyServer(const Stm32F1PtyServer&) = delete;
    Stm32F1PtyServer& operator=(const Stm32F1PtyServer&) = delete;

    // Opens the pseudo-terminal and starts serving; throws std::system_error.
    void Start();
    void Stop();
    const std::string& SlavePath() const { return pty_.SlavePath(); }

    // Runs f on the model while the server is kept away from it.
    template <typename F>
    decltype(auto) WithModel(F&& f)
    {
        std::lock_guard lock(modelMutex_);
        return std::forward<F>(f)(model_);
    }

private:
    // Bytes as the client sent them, with its line settings at that moment.
    struct Heard {
        std::vector<std::uint8_t> bytes;
        std::optional<stm32sim::LineSettings> line;
    };

    void Run();
    void Feed(const Heard& heard);

    Stm32F1Model model_;
    std::mutex modelMutex_;
    std::mutex inboxMutex_;
    std::condition_variable heard_;
    std::vector<Heard> inbox_;
    bool resetPending_ = false;
    std::atomic<bool> stopping_{false};
    simpty::PseudoTerminalServer pty_;
    std::thread runner_;
};

}  // namespace chipmodel
