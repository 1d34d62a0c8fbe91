#pragma once

// An LPC2000 running a program that the boot ROM's G started, instruction by
// instruction: an ARM7TDMI (unicorn's ARM926, whose ARMv4T subset the
// program uses) with the part's flash (read only) and local SRAM, and UART0
// (0xE000C000) as the boot ROM leaves it after ISP: enabled, its
// transmitter always ready. A RAM cell may carry a stuck bit, as a damaged
// chip does. An access the model does not know stops the program and is
// kept as Fault().

#include "IspTarget.h"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace chipmodel {

struct StuckBit {
    std::uint32_t address = 0;
    std::uint8_t bit = 0;
    bool high = false;  // reads 1 (else 0) whatever was written
};

class Lpc2000Model {
public:
    Lpc2000Model(std::uint32_t ramBytes, std::optional<StuckBit> stuck = std::nullopt);
    ~Lpc2000Model();
    Lpc2000Model(const Lpc2000Model&) = delete;
    Lpc2000Model& operator=(const Lpc2000Model&) = delete;

    // Memory as the boot ROM leaves it: flash from address 0, RAM from
    // 0x40000000 (at most the part's sizes).
    void Load(std::span<const std::uint8_t> flash, std::span<const std::uint8_t> ram);
    // Runs from entry in ARM ('A') or Thumb ('T') state until the program
    // has sent a whole line on UART0 or maxInstructions have run; returns
    // what it sent.
    std::string Run(std::uint32_t entry, char mode, std::uint64_t maxInstructions);
    const std::string& Fault() const { return fault_; }

private:
    std::uint64_t Uart(std::uint32_t offset, std::uint64_t value, bool write);
    std::uint64_t StuckPage(std::uint32_t offset, unsigned size, std::uint64_t value, bool write);
    void Stop(std::string fault);

    static bool OnUnmapped(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                           void* self);
    static std::uint64_t OnUartRead(uc_engine* uc, std::uint64_t offset, unsigned size, void* self);
    static void OnUartWrite(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* self);
    static std::uint64_t OnStuckRead(uc_engine* uc, std::uint64_t offset, unsigned size, void* self);
    static void OnStuckWrite(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* self);

    uc_engine* uc_ = nullptr;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> ram_;
    std::optional<StuckBit> stuck_;
    std::uint32_t stuckPage_ = 0;  // RAM page that holds the stuck cell
    std::string sent_;
    std::string fault_;
    std::uint8_t lcr_ = 0x03, ier_ = 0, scr_ = 0;
};

// Runs what G starts on the simulated boot ROM on a model of its part; a
// fault of the model goes into *fault when given.
lpc2000sim::IspTarget::ProgramRunner ModelProgramRunner(std::optional<StuckBit> stuck = std::nullopt,
                                                        std::string* fault = nullptr);

}  // namespace chipmodel
