#pragma once

// An STM32F1 that runs target code instruction by instruction: a Cortex-M3
// (unicorn) with flash, SRAM, the device signature and the option bytes, and
// the peripherals the programmer's loaders use, register by register as the
// reference manual describes them: RCC with its ready bits and the clock
// tree, the flash interface (key sequences, half-word programming of erased
// cells only, page and mass erase, option bytes written with their
// complements and loaded at reset), USART1 with its speed from BRR and the
// APB2 clock, GPIOA, the independent watchdog, SysTick, the reset request of
// the SCB and the debug ID code. An access the model does not know stops the
// chip and is kept as Fault(): target code that strays is seen at once.
//
// With BOOT0 high the chip runs the ST boot loader of the system memory,
// played by the protocol-level stm32sim::Bootloader over the same memory;
// its GO starts the CPU as the boot loader leaves it.
//
// Time is the model's own (nanoseconds): it moves only when the host asks it
// to (RunUntil and friends), so a test is exact and does not depend on the
// machine's speed. The CPU runs one Thumb half-word per clock cycle.

#include "SerialWire.h"

#include "Bootloader.h"
#include "Part.h"

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace chipmodel {

class Stm32F1Model {
public:
    explicit Stm32F1Model(const stm32sim::PartInfo& part);
    ~Stm32F1Model();
    Stm32F1Model(const Stm32F1Model&) = delete;
    Stm32F1Model& operator=(const Stm32F1Model&) = delete;

    // Power-on or reset pin, with BOOT0 high (the ST boot loader runs) or low
    // (the code in flash runs). Memory stays; a fault is forgotten.
    void Reset(bool bootLoader);

    // --- The host's end of the USART1 line ------------------------------------

    void SetHostFormat(const FrameFormat& format);
    // Sends bytes from now on at the host's format; returns when the last has
    // left the wire (the chip runs meanwhile).
    void HostSend(std::span<const std::uint8_t> bytes);
    // Runs until a byte has reached the host or until deadline (ns).
    bool RunUntilHostByte(std::uint64_t deadline);
    // Bytes that have reached the host by now, at most max.
    std::vector<std::uint8_t> TakeHostBytes(std::size_t max);
    // Forgets the bytes that have reached the host.
    void DropHostBytes();

    void RunUntil(std::uint64_t ns);
    std::uint64_t Now() const { return now_; }
    // The ST boot loader of the system memory is serving the line.
    bool ServingBootLoader() const { return phase_ == Phase::BootLoader; }

    // --- What tests look at ---------------------------------------------------

    // Flash, SRAM or system memory (device signature, option bytes) as stored.
    std::vector<std::uint8_t> Read(std::uint32_t address, std::size_t count) const;
    // Sets raw memory as a factory or a previous job left it (no flash rules).
    void Write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // The first access or instruction the chip could not take; empty if none.
    const std::string& Fault() const { return fault_; }
    int WatchdogResets() const { return watchdogResets_; }
    // FLASH_OBR as the option loader set it at the last reset.
    std::uint32_t OptionByteRegister() const { return obr_; }

private:
    enum class Phase { BootLoader, Cpu, Stopped };

    // --- core and memory (Stm32F1Model.cpp) ---
    void MapMemory();
    void StartCpu(std::uint32_t vectorTable);
    void RunSlice(std::uint64_t limit);
    void ServeBootLoader(std::uint64_t limit);
    void LeaveBootLoader();
    void TakeMemoryFromBootLoader();
    void SyncIntoBootLoader();
    void Stop(std::string fault);
    std::uint8_t* Locate(std::uint32_t address, std::size_t count);
    const std::uint8_t* Locate(std::uint32_t address, std::size_t count) const;
    std::uint64_t NextEvent() const;
    void SendToHost(std::uint8_t value, const FrameFormat& format, std::uint64_t at);

    // --- peripherals (Stm32F1Peripherals.cpp) ---
    void ResetPeripherals();
    void LoadOptionBytes();
    void SetBootLoaderState();
    std::uint64_t Mmio(std::uint32_t address, unsigned size, std::uint64_t value, bool write);
    std::uint32_t Rcc(std::uint32_t offset, std::uint32_t value, bool write);
    std::uint32_t FlashInterface(std::uint32_t offset, std::uint32_t value, bool write);
    std::uint32_t Usart(std::uint32_t offset, std::uint32_t value, bool write);
    std::uint32_t Iwdg(std::uint32_t offset, std::uint32_t value, bool write);
    std::uint32_t SystemControl(std::uint32_t offset, std::uint32_t value, bool write);
    std::uint32_t Gpioa(std::uint32_t offset, std::uint32_t value, bool write);
    // A CPU store into flash or the option bytes (mapped read-only).
    void ProgramWrite(std::uint32_t address, unsigned size, std::uint32_t value);
    void StartFlashOperation();
    void SettleProgrammedCells();
    void UpdateUsart();
    void UpdateClocks();
    void CheckWatchdog();
    bool PageWriteProtected(std::uint32_t address) const;
    FrameFormat ChipFormat() const;
    bool UsartClockOn() const;
    void NoteStatusRead();
    void SkipSpinning();
    void Advance(std::uint64_t cycles);

    struct MmioPage {
        Stm32F1Model* model;
        std::uint32_t base;
    };
    static bool OnUnmapped(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                           void* self);
    static bool OnProtected(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                            void* self);
    static void OnBlock(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static std::uint64_t OnMmioRead(uc_engine* uc, std::uint64_t offset, unsigned size, void* page);
    static void OnMmioWrite(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* page);

    stm32sim::PartInfo part_;
    uc_engine* uc_ = nullptr;
    std::unique_ptr<stm32sim::Bootloader> bootLoader_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> sram_;
    std::vector<std::uint8_t> system_;  // 4 KiB page 0x1FFFF000: signature, option bytes
    std::vector<std::unique_ptr<MmioPage>> mmioPages_;

    Phase phase_ = Phase::Stopped;
    bool boot0_ = true;
    std::uint64_t now_ = 0;
    std::uint64_t cycles_ = 0;
    std::uint64_t subNanoseconds_ = 0;  // cycles x 1e9 not yet a whole nanosecond
    std::uint64_t sliceEnd_ = 0;
    // One turn of code between two reads of USART1's status: the processor's
    // registers at the read, and the peripheral accesses since the last one.
    struct PeripheralAccess {
        std::uint32_t address = 0;
        std::uint32_t value = 0;
        bool write = false;
        bool operator==(const PeripheralAccess&) const = default;
    };
    struct Turn {
        std::array<std::uint32_t, 17> registers{};
        std::vector<PeripheralAccess> accesses;
        bool operator==(const Turn&) const = default;
    };
    std::optional<Turn> lastTurn_;
    std::vector<PeripheralAccess> turnAccesses_;
    bool turnIsWork_ = false;  // flash programmed, or too long a turn to be a wait
    std::uint32_t pc_ = 0;
    std::string fault_;
    bool resetRequested_ = false;
    int watchdogResets_ = 0;

    // Host line.
    FrameFormat hostFormat_;
    std::uint64_t hostLineFree_ = 0;
    std::deque<WireByte> toChip_;
    std::deque<WireByte> toHost_;
    std::uint64_t bootLoaderLineFree_ = 0;

    // RCC.
    std::uint32_t rccCr_ = 0, rccCfgr_ = 0, apb2enr_ = 0, apb1enr_ = 0, ahbenr_ = 0, apb2rstr_ = 0, rccCsr_ = 0;
    std::uint64_t pllOnAt_ = 0;
    std::uint32_t sysclkHz_ = 8'000'000;
    std::uint32_t pclk2Hz_ = 8'000'000;

    // Flash interface.
    std::uint32_t flashAcr_ = 0, flashCr_ = 0, flashSr_ = 0, flashAr_ = 0, obr_ = 0, wrpr_ = 0;
    int keyStep_ = 0, optKeyStep_ = 0;
    bool keysBroken_ = false;
    std::uint64_t flashBusyUntil_ = 0;
    // Cells a CPU store reached, with what they must hold.
    struct Programmed {
        std::uint8_t* cell;
        std::uint8_t low, high;
    };
    std::vector<Programmed> programmed_;

    // USART1.
    std::uint32_t usartSr_ = 0, usartBrr_ = 0, usartCr1_ = 0, usartCr2_ = 0, usartCr3_ = 0, usartGtpr_ = 0;
    std::uint8_t rxData_ = 0;
    bool txShifting_ = false;
    std::uint8_t txShiftByte_ = 0;
    std::uint64_t txShiftEnd_ = 0;
    bool txHolding_ = false;
    std::uint8_t txHoldByte_ = 0;

    // GPIOA.
    std::uint32_t gpioaCrl_ = 0, gpioaCrh_ = 0, gpioaOdr_ = 0;

    // IWDG.
    bool iwdgRunning_ = false;
    bool iwdgUnlocked_ = false;
    std::uint32_t iwdgPr_ = 0, iwdgRlr_ = 0xFFF;
    std::uint64_t iwdgReloadedAt_ = 0;

    // SysTick and SCB.
    std::uint32_t systCsr_ = 0, systRvr_ = 0;
    std::uint64_t systStartCycle_ = 0, systWrapsSeen_ = 0;
    std::uint32_t vtor_ = 0;
};

}  // namespace chipmodel
