#pragma once

// Runs one of the programmer's loaders on the simulated chip: the loaders'
// own C core on a thread of its own, with the chip's memory and the line
// behind its port. Bytes that travel at another speed than the loader's are
// lost, as a UART drops them with a framing error.

#include "Chip.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

namespace stm32sim {

inline constexpr std::uint32_t kRamLoaderAddress = 0x20000200;

// The RAM loader lies in SRAM at kRamLoaderAddress (its speed word aside).
bool HoldsRamLoader(const Chip& chip);
// The first flash bytes are the IAP loader (its stamp aside).
bool HoldsIapLoader(const Chip& chip);

class LoaderFirmware {
public:
    enum class Kind { Ram, Iap };
    // Sends the loader's bytes at its line speed.
    using Transmit = std::function<void(std::span<const std::uint8_t> bytes, unsigned baud)>;

    // Starts the loader found on the chip. chipMutex guards the chip; both
    // must outlive the firmware. Paced, bytes take their wire time at the
    // line's speed and flash its program and erase times.
    LoaderFirmware(Kind kind, Chip& chip, std::mutex& chipMutex, Transmit transmit, bool pace = false);
    // Halts the loader and waits for its thread.
    ~LoaderFirmware();
    LoaderFirmware(const LoaderFirmware&) = delete;
    LoaderFirmware& operator=(const LoaderFirmware&) = delete;

    // Bytes from the host, sent at lineBaud.
    void Receive(std::span<const std::uint8_t> bytes, unsigned lineBaud);
    unsigned Baud() const { return baud_; }
    Kind Which() const { return kind_; }
    // The loader reset the chip (reset-and-go), or the IAP loader started
    // the application: the caller decides what the chip does next.
    bool Finished() const { return finished_; }
    bool ResetRequested() const { return resetRequested_; }

    // The C port's operations.
    int ReadByte(std::uint32_t timeoutMs);
    void Write(std::span<const std::uint8_t> bytes);
    void SetBaud(unsigned baud);
    void ReadMemory(std::uint32_t address, std::uint8_t* out, std::uint32_t count);
    int ErasePage(std::uint32_t address);
    int Program(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count);
    int WriteOptions(const std::uint8_t* values);
    void ReadOptions(std::uint8_t* values);
    std::uint32_t Entropy();
    void Reset();

private:
    using Clock = std::chrono::steady_clock;
    struct Heard {
        std::uint8_t byte;
        unsigned baud;
        Clock::time_point ready;  // received whole
    };

    void Run();
    // Waits until then, or until halted (false).
    bool PaceUntil(Clock::time_point then);

    Kind kind_;
    Chip& chip_;
    std::mutex& chipMutex_;
    Transmit transmit_;
    bool pace_;
    Clock::time_point receiveFree_{};
    Clock::time_point sendFree_{};
    std::atomic<unsigned> baud_{9600};
    std::mutex mutex_;
    std::condition_variable heard_;
    std::deque<Heard> inbox_;
    bool halting_ = false;
    std::atomic<bool> finished_{false};
    std::atomic<bool> resetRequested_{false};
    std::uint32_t entropy_ = 0x2545F491;
    std::thread thread_;
};

}  // namespace stm32sim
