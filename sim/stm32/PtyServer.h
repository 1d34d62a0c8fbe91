#pragma once

// Serves a Bootloader on a pseudo-terminal so that a real serial client can
// open the slave side ("/dev/pts/N") like a port with an STM32 on it.
//
// Reset: a pseudo-terminal carries no DTR/RTS, so the chip cannot be reset
// through the lines. The server starts in boot loader mode and, unless told
// otherwise, resets the chip into the boot loader whenever a client opens the
// slave while no other client has it open, so each run of a programmer finds
// a fresh boot loader. Reset() does it by hand.
//
// The programmer's loaders run here too: GO to the RAM loader in SRAM starts
// it on the same line, and a chip booting from flash that holds the IAP
// loader runs that (LoaderFirmware).

#include "Bootloader.h"
#include "LoaderFirmware.h"
#include "PseudoTerminalServer.h"

#include <atomic>
#include <memory>
#include <optional>
#include <chrono>
#include <mutex>
#include <span>
#include <string>
#include <utility>

namespace stm32sim {

struct PtyServerOptions {
    // Deliver each answer as a UART at the line's current bit rate would, after
    // the request's own wire time, and let the chip take its flash times.
    bool pace = false;
    // Bits per byte when pacing; 0 takes them from the line settings. A
    // pseudo-terminal drops parity, so 11 is how to model 8E1.
    unsigned bitsPerByte = 0;
    bool resetOnReopen = true;
    // BOOT0 low: a reset starts the program in flash. The chip then answers
    // only when that program is the IAP loader.
    bool bootFromFlash = false;
};

class PtyServer {
public:
    explicit PtyServer(Bootloader bootloader = Bootloader(), PtyServerOptions options = {});
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal and starts serving; throws std::system_error.
    void Start();
    // Stops serving within a few milliseconds and closes the pseudo-terminal.
    void Stop();
    // The slave device, e.g. "/dev/pts/7"; empty before Start().
    const std::string& SlavePath() const { return pty_.SlavePath(); }

    // Runs f on the chip while the server is kept away from it.
    template <typename F>
    decltype(auto) WithBootloader(F&& f)
    {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(bootloader_);
    }
    // Resets the chip: into the boot loader, or from flash (bootFromFlash).
    void Reset();
    // BOOT0 for the next reset.
    void SetBootFromFlash(bool fromFlash);
    // A chip taken out of its socket hears and says nothing; put back, it
    // is reset.
    void TakeChipAway(bool away);
    // A chip whose internal oscillator runs far off: a loader started on it
    // is understood at 9600 bit/s, but what it sends faster is lost on the
    // line (framing errors).
    void SetClockOff(bool off) { clockOff_ = off; }
    // Which loader runs now, if any.
    std::optional<LoaderFirmware::Kind> RunningLoader();

private:
    using Clock = std::chrono::steady_clock;

    void Answer(std::span<const std::uint8_t> request);
    void AnswerPaced(std::span<const std::uint8_t> request);
    void TransmitPaced(const std::vector<Emission>& answer, Clock::duration byteTime);
    Clock::duration ByteTime() const;
    unsigned LineBaud() const;
    void StartLoader(LoaderFirmware::Kind kind);
    void StopLoader();
    void LookAfterLoader();
    bool SleepUntil(Clock::time_point when) const;

    Bootloader bootloader_;
    PtyServerOptions options_;
    std::mutex mutex_;
    Clock::time_point receiveLineFree_{};
    Clock::time_point sendLineFree_{};
    // Guards loader_ and applicationRunning_; the loader's own thread never takes it.
    std::mutex loaderMutex_;
    std::unique_ptr<LoaderFirmware> loader_;
    bool applicationRunning_ = false;  // booted from flash into a program that stays silent
    std::atomic<bool> chipAway_{false};
    std::atomic<bool> clockOff_{false};
    std::atomic<bool> bootFromFlash_{false};
    simpty::PseudoTerminalServer pty_;
};

}  // namespace stm32sim
