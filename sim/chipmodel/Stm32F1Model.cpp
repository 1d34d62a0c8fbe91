/*
 * Drives the model's core and its time. Unicorn runs Thumb code from flash, SRAM and the system
 * page, all held in the model's own vectors. In the boot-loader phase, stm32sim::Bootloader serves
 * the line over its own copy of memory. RunSlice is the engine: RunUntil, HostSend and
 * RunUntilHostByte call it with a time limit. It either feeds queued host bytes to the boot loader
 * or emulates the CPU until sliceEnd_, with OnBlock moving now_ and stopping the core. Memory
 * passes between the two copies at Reset, SyncIntoBootLoader and LeaveBootLoader, and faults
 * raised in hooks go through Stop.
 */
#include "Stm32F1Model.h"

#include "ModelSupport.h"

#include <algorithm>
#include <utility>

namespace chipmodel {

namespace {

constexpr std::uint32_t kFlashBase = stm32sim::kFlashBase;
constexpr std::uint32_t kSramBase = stm32sim::kSramBase;
constexpr std::uint32_t kSystemPage = 0x1FFFF000;
constexpr std::uint32_t kSystemPageSize = 0x1000;
constexpr std::uint64_t kLongestSliceNs = 500'000;
constexpr std::uint32_t kCorePage = 256;
// Floor on a slice's length, so the CPU runs a little even when an event is already due.
constexpr std::uint64_t kShortestSliceNs = 1'000;
// Peripheral pages the loaders use (4 KiB each); see Stm32F1Peripherals.cpp.
constexpr std::uint32_t kMmioPages[] = {0x40003000, 0x40010000, 0x40013000, 0x40021000,
                                        0x40022000, 0xE000E000, 0xE0042000};

}  // namespace

Stm32F1Model::Stm32F1Model(const stm32sim::PartInfo& part)
    : part_(part),
      bootLoader_(std::make_unique<stm32sim::Bootloader>(part)),
      flash_(part.FlashBytes(), 0xFF),
      sram_(part.SramBytes(), 0),
      system_(kSystemPageSize, 0)
{
    // The device signature and the factory option bytes, as the boot loader shows them.
    const std::uint32_t from = stm32sim::kFlashSizeRegister;
    const std::uint32_t to = stm32sim::kOptionBytesAddress + stm32sim::kOptionBytesSize;
    // Copies the range from the flash-size register to the end of the option bytes, placed at the
    // same offset within the 0x1FFFF000 page.
    const auto signature = bootLoader_->Memory().Peek(from, to - from);
    std::copy(signature.begin(), signature.end(), system_.begin() + (from - kSystemPage));

    Check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "open");
    Check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3), "cpu model");
    // Small pages: code in SRAM then shares its page with fewer variables,
    // whose every store would have the core translate that code again.
    Check(uc_ctl_set_page_size(uc_, kCorePage), "page size");
    // Runs after the page size is set, so every mapping uses 256-byte pages.
    MapMemory();
}

Stm32F1Model::~Stm32F1Model() { uc_close(uc_); }

void Stm32F1Model::MapMemory()
{
    // Flash and the system page have no write permission, so each CPU store there raises the
    // write-protection hook and goes through ProgramWrite; SRAM takes stores directly. All three
    // are mapped by pointer into the vectors.
    Check(uc_mem_map_ptr(uc_, kFlashBase, flash_.size(), UC_PROT_READ | UC_PROT_EXEC, flash_.data()), "flash");
    Check(uc_mem_map_ptr(uc_, kSramBase, sram_.size(), UC_PROT_ALL, sram_.data()), "SRAM");
    Check(uc_mem_map_ptr(uc_, kSystemPage, system_.size(), UC_PROT_READ, system_.data()), "system memory");
    for (const std::uint32_t base : kMmioPages) {
        // Each page has its own heap MmioPage, so a callback can add the page base to the offset
        // unicorn passes; unique_ptr keeps the pointer stable while the vector grows.
        mmioPages_.push_back(std::make_unique<MmioPage>(MmioPage{this, base}));
        Check(uc_mmio_map(uc_, base, 0x1000, OnMmioRead, mmioPages_.back().get(), OnMmioWrite,
                          mmioPages_.back().get()),
              "peripherals");
    }
    uc_hook hook;
    // Begin 1 with end 0 is unicorn's way of hooking every address.
    Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_FETCH_PROT, reinterpret_cast<void*>(OnUnmapped),
                      this, 1, 0),
          "unmapped hook");
    Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(OnProtected), this, 1, 0),
          "write hook");
    Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(OnBlock), this, 1, 0), "block hook");
}

bool Stm32F1Model::OnUnmapped(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* self)
{
    auto* model = static_cast<Stm32F1Model*>(self);
    const char* what = type == UC_MEM_WRITE_UNMAPPED ? "write to" : type == UC_MEM_READ_UNMAPPED ? "read of" : "fetch from";
    model->Stop(std::string(what) + " unmapped " + Hex(address) + " (" + std::to_string(size) + " bytes)");
    // Returning false fails the run; fault_ is already set, so RunSlice keeps this message instead
    // of unicorn's error text.
    return false;
}

bool Stm32F1Model::OnProtected(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t value, void* self)
{
    auto* model = static_cast<Stm32F1Model*>(self);
    model->ProgramWrite(static_cast<std::uint32_t>(address), static_cast<unsigned>(size),
                        static_cast<std::uint32_t>(value));
    // Returning true lets unicorn finish the store; ProgramWrite has already recorded the bytes
    // the cell must hold, and SettleProgrammedCells puts them back afterwards.
    return model->fault_.empty();
}

// Time moves block by block: a Thumb instruction of two bytes per cycle.
void Stm32F1Model::OnBlock(uc_engine* uc, std::uint64_t, std::uint32_t size, void* self)
{
    auto* model = static_cast<Stm32F1Model*>(self);
    // A block is charged on entry at (size+1)/2 cycles, so 10 bytes cost 5; the core stops only
    // once now_ has passed sliceEnd_, possibly by one block.
    model->Advance((size + 1) / 2);
    if (model->now_ >= model->sliceEnd_)
        uc_emu_stop(uc);
}

// Keeps time exact at any clock, because only whole nanoseconds move now_. At 72 MHz one cycle
// adds 1e9 to subNanoseconds_: now_ gains 13 ns and 64,000,000 carries over to the next call.
void Stm32F1Model::Advance(std::uint64_t cycles)
{
    cycles_ += cycles;
    subNanoseconds_ += cycles * 1'000'000'000ull;
    now_ += subNanoseconds_ / sysclkHz_;
    subNanoseconds_ %= sysclkHz_;
}

std::uint64_t Stm32F1Model::OnMmioRead(uc_engine*, std::uint64_t offset, unsigned size, void* page)
{
    auto* p = static_cast<MmioPage*>(page);
    return p->model->Mmio(p->base + static_cast<std::uint32_t>(offset), size, 0, false);
}

void Stm32F1Model::OnMmioWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* page)
{
    auto* p = static_cast<MmioPage*>(page);
    p->model->Mmio(p->base + static_cast<std::uint32_t>(offset), size, value, true);
}

void Stm32F1Model::Stop(std::string fault)
{
    // Only the first fault is kept, with its pc; later calls just stop the core again.
    if (fault_.empty()) {
        std::uint32_t pc = 0;
        uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
        fault_ = fault + " at pc " + Hex(pc);
    }
    uc_emu_stop(uc_);
}

void Stm32F1Model::Reset(bool bootLoader)
{
    // Memory changed through the boot loader is taken back first, so the model's vectors hold it
    // before either phase starts. Bytes queued for the chip are dropped; bytes bound for the host
    // stay.
    if (phase_ == Phase::BootLoader)
        TakeMemoryFromBootLoader();
    boot0_ = bootLoader;
    fault_.clear();
    resetRequested_ = false;
    ResetPeripherals();
    LoadOptionBytes();
    toChip_.clear();
    if (bootLoader) {
        SyncIntoBootLoader();
        bootLoader_->Reset();
        phase_ = Phase::BootLoader;
        return;
    }
    StartCpu(kFlashBase);
}

void Stm32F1Model::StartCpu(std::uint32_t vectorTable)
{
    std::uint32_t words[2] = {0, 0};
    // Words 0 and 1 are the initial stack pointer and the reset vector; a table outside mapped
    // memory leaves the chip stopped.
    if (uc_mem_read(uc_, vectorTable, words, sizeof words) != UC_ERR_OK) {
        phase_ = Phase::Stopped;
        fault_ = "no vector table at " + Hex(vectorTable);
        return;
    }
    // Thread mode, privileged, main stack; as after reset.
    std::uint32_t zero = 0;
    uc_reg_write(uc_, UC_ARM_REG_CONTROL, &zero);
    uc_reg_write(uc_, UC_ARM_REG_MSP, &words[0]);
    uc_reg_write(uc_, UC_ARM_REG_SP, &words[0]);
    pc_ = words[1];
    phase_ = Phase::Cpu;
}

// ---- The ST boot loader's time ----------------------------------------------

void Stm32F1Model::SyncIntoBootLoader()
{
    stm32sim::Chip& chip = bootLoader_->Memory();
    chip.Poke(kFlashBase, flash_);
    chip.Poke(kSramBase, sram_);
    // Signature bytes are not copied; the constructor already put them into the boot loader's
    // memory.
    chip.Poke(stm32sim::kOptionBytesAddress,
              std::span(system_).subspan(stm32sim::kOptionBytesAddress - kSystemPage, stm32sim::kOptionBytesSize));
}

void Stm32F1Model::TakeMemoryFromBootLoader()
{
    const stm32sim::Chip& chip = bootLoader_->Memory();
    const auto flash = chip.Peek(kFlashBase, flash_.size());
    std::copy(flash.begin(), flash.end(), flash_.begin());
    const auto sram = chip.Peek(kSramBase, sram_.size());
    std::copy(sram.begin(), sram.end(), sram_.begin());
    const auto options = chip.Options();
    std::copy(options.begin(), options.end(), system_.begin() + (stm32sim::kOptionBytesAddress - kSystemPage));
}

void Stm32F1Model::LeaveBootLoader()
{
    // Memory comes back before the peripherals reset and before StartCpu reads the vector table at
    // the GO address, which may lie in flash the boot loader just wrote.
    TakeMemoryFromBootLoader();
    SetBootLoaderState();
    StartCpu(*bootLoader_->GoAddress());
}

// Takes the host's bytes that have arrived by limit, in order; the boot
// loader answers at the host's format once its work is done.
void Stm32F1Model::ServeBootLoader(std::uint64_t limit)
{
    while (!toChip_.empty() && toChip_.front().at <= limit && phase_ == Phase::BootLoader) {
        const WireByte in = toChip_.front();
        toChip_.pop_front();
        // Time reaches each byte's arrival even when the byte is discarded.
        now_ = std::max(now_, in.at);
        // The boot loader works with 8 data bits and even parity.
        if (!in.format.parity || in.format.dataBits != 8)
            continue;
        // Answers start no earlier than the end of the previous answer, so replies queue. A byte
        // arriving at 1 ms with workBefore 100 and one answer byte at 115200 8E1 sends it at 1 ms
        // + 100,000 + 95,486 ns.
        std::uint64_t at = std::max(in.at, bootLoaderLineFree_);
        for (const auto& emission : bootLoader_->FeedTimed(std::span(&in.value, 1))) {
            at += static_cast<std::uint64_t>(emission.workBefore.count()) * 1000;
            for (const std::uint8_t byte : emission.bytes) {
                at += FrameTimeNs(in.format);
                SendToHost(byte, in.format, at);
            }
        }
        bootLoaderLineFree_ = at;
        // After GO, time catches up with the last answer. The loop then ends on the phase, leaving
        // later bytes to the CPU's USART.
        if (bootLoader_->CurrentState() == stm32sim::Bootloader::State::Running) {
            now_ = std::max(now_, at);
            LeaveBootLoader();
        }
    }
}

// ---- Running ------------------------------------------------------------------

std::uint64_t Stm32F1Model::NextEvent() const
{
    // Only the next byte to the chip counts; UINT64_MAX when none is queued.
    std::uint64_t next = UINT64_MAX;
    if (!toChip_.empty())
        next = toChip_.front().at;
    return next;
}

void Stm32F1Model::RunSlice(std::uint64_t limit)
{
    switch (phase_) {
    case Phase::BootLoader:
        ServeBootLoader(limit);
        if (phase_ == Phase::BootLoader)
            now_ = std::min(limit, std::max(now_, std::min(limit, NextEvent())));
        return;
    case Phase::Stopped:
        toChip_.clear();
        // A stopped chip hears nothing: its bytes are discarded and time jumps to the limit.
        now_ = limit;
        return;
    case Phase::Cpu:
        break;
    }
    CheckWatchdog();
    // The watchdog may have reset the chip into the boot loader.
    if (phase_ != Phase::Cpu)
        return;
    // The model's time stands still inside a slice: a slice ends where the
    // line or the flash changes, and within half a SysTick millisecond.
    std::uint64_t end = std::min(limit, now_ + kLongestSliceNs);
    if (!toChip_.empty())
        end = std::min(end, toChip_.front().at);
    if (txShifting_)
        end = std::min(end, txShiftEnd_);
    if (flashBusyUntil_ > now_)
        end = std::min(end, flashBusyUntil_);
    sliceEnd_ = std::max(end, now_ + kShortestSliceNs);
    // The end address is never reached; OnBlock, Stop or a reset request stops the core. The |1
    // keeps Thumb state.
    const uc_err err = uc_emu_start(uc_, pc_ | 1u, 0xFFFFFFFFull, 0, 0);
    // The stores ProgramWrite let through have landed, so their cells are put right before
    // anything reads them.
    SettleProgrammedCells();
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc_);
    if (err != UC_ERR_OK && fault_.empty())
        fault_ = std::string("CPU stopped: ") + uc_strerror(err) + " at pc " + Hex(pc_);
    // Bytes sent or received during the slice are delivered even if the code never touched USART1.
    UpdateUsart();
    if (!fault_.empty()) {
        phase_ = Phase::Stopped;
        return;
    }
    if (resetRequested_)
        Reset(boot0_);
}

void Stm32F1Model::RunUntil(std::uint64_t ns)
{
    while (now_ < ns)
        RunSlice(ns);
}

bool Stm32F1Model::RunUntilHostByte(std::uint64_t deadline)
{
    for (;;) {
        // A host byte counts only once now_ has reached its time; each slice is cut at that time
        // so the loop returns as soon as it is due.
        if (!toHost_.empty() && toHost_.front().at <= now_)
            return true;
        if (now_ >= deadline)
            return false;
        std::uint64_t limit = deadline;
        if (!toHost_.empty())
            limit = std::min(limit, toHost_.front().at);
        RunSlice(limit);
    }
}

void Stm32F1Model::SendToHost(std::uint8_t value, const FrameFormat& format, std::uint64_t at)
{
    // A byte the host's format cannot take is lost rather than delivered broken.
    if (Understands(hostFormat_, format))
        toHost_.push_back({at, value, format});
}

void Stm32F1Model::SetHostFormat(const FrameFormat& format) { hostFormat_ = format; }

void Stm32F1Model::HostSend(std::span<const std::uint8_t> bytes)
{
    // Bytes queue after any still on the line, and each byte's time is the end of its stop bit:
    // two bytes sent at 0 at 115200 8E1 arrive at 95,486 and 190,972 ns.
    std::uint64_t at = std::max(now_, hostLineFree_);
    for (const std::uint8_t byte : bytes) {
        at += FrameTimeNs(hostFormat_);
        toChip_.push_back({at, byte, hostFormat_});
    }
    hostLineFree_ = at;
    // Returns only once the chip has seen every byte sent.
    RunUntil(at);
}

std::vector<std::uint8_t> Stm32F1Model::TakeHostBytes(std::size_t max)
{
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < max && !toHost_.empty() && toHost_.front().at <= now_) {
        bytes.push_back(toHost_.front().value);
        toHost_.pop_front();
    }
    return bytes;
}

void Stm32F1Model::DropHostBytes()
{
    while (!toHost_.empty() && toHost_.front().at <= now_)
        toHost_.pop_front();
}

// ---- Memory for tests ------------------------------------------------------------

const std::uint8_t* Stm32F1Model::Locate(std::uint32_t address, std::size_t count) const
{
    const auto inside = [&](std::uint32_t base, std::size_t size) {
        // Compares the offset first, then count against what remains, so no sum can overflow; a
        // zero count at the very end is inside.
        return address >= base && address - base <= size && count <= size - (address - base);
    };
    if (inside(kFlashBase, flash_.size()))
        return flash_.data() + (address - kFlashBase);
    if (inside(kSramBase, sram_.size()))
        return sram_.data() + (address - kSramBase);
    if (inside(kSystemPage, system_.size()))
        return system_.data() + (address - kSystemPage);
    // A range outside model memory throws before anything is read or written.
    throw std::out_of_range("no model memory at " + Hex(address));
}

std::uint8_t* Stm32F1Model::Locate(std::uint32_t address, std::size_t count)
{
    return const_cast<std::uint8_t*>(std::as_const(*this).Locate(address, count));
}

std::vector<std::uint8_t> Stm32F1Model::Read(std::uint32_t address, std::size_t count) const
{
    // While the boot loader serves, its copy is current; the model's vectors are refreshed only on
    // leaving it.
    if (phase_ == Phase::BootLoader)
        return bootLoader_->Memory().Peek(address, count);
    const std::uint8_t* p = Locate(address, count);
    return {p, p + count};
}

void Stm32F1Model::Write(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), Locate(address, bytes.size()));
    // Both copies take the bytes in the boot-loader phase, so neither goes stale.
    if (phase_ == Phase::BootLoader)
        bootLoader_->Memory().Poke(address, bytes);
}

}  // namespace chipmodel
