#include "Lpc2000Model.h"

#include "ModelSupport.h"

#include <algorithm>

namespace chipmodel {

namespace {

constexpr std::uint32_t kRamBase = 0x40000000;
constexpr std::uint32_t kUart0 = 0xE000C000;
// The core's page: the stuck cell's page is mapped apart (and cannot hold code).
constexpr std::uint32_t kPage = 0x400;
// Flash mapped for every LPC2000 part: up to 512 KiB.
constexpr std::uint32_t kFlashBytes = 512 * 1024;
// UART0 line status: transmitter holding register and transmitter empty.
constexpr std::uint8_t kThre = 0x20, kTemt = 0x40;

}  // namespace

Lpc2000Model::Lpc2000Model(std::uint32_t ramBytes, std::optional<StuckBit> stuck)
    : flash_(kFlashBytes, 0xFF), ram_(ramBytes, 0), stuck_(stuck)
{
    if (ramBytes % kPage != 0)
        throw std::invalid_argument("chipmodel: LPC RAM must be whole 1 KiB pages");
    Check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "open");
    Check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926), "cpu model");
    Check(uc_mem_map_ptr(uc_, 0, flash_.size(), UC_PROT_READ | UC_PROT_EXEC, flash_.data()), "flash");
    // The stuck cell's page goes through the model; the rest is plain RAM.
    stuckPage_ = stuck ? (stuck->address - kRamBase) / kPage * kPage : ramBytes;
    if (stuck && stuckPage_ >= ramBytes)
        throw std::invalid_argument("chipmodel: the stuck bit lies outside the RAM");
    for (std::uint32_t page = 0; page < ramBytes; page += kPage) {
        if (page == stuckPage_)
            Check(uc_mmio_map(uc_, kRamBase + page, kPage, OnStuckRead, this, OnStuckWrite, this), "stuck page");
        else
            Check(uc_mem_map_ptr(uc_, kRamBase + page, kPage, UC_PROT_ALL, ram_.data() + page), "RAM");
    }
    Check(uc_mmio_map(uc_, kUart0, 0x1000, OnUartRead, this, OnUartWrite, this), "UART0");
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, reinterpret_cast<void*>(OnUnmapped), this,
                      1, 0),
          "unmapped hook");
}

Lpc2000Model::~Lpc2000Model() { uc_close(uc_); }

void Lpc2000Model::Load(std::span<const std::uint8_t> flash, std::span<const std::uint8_t> ram)
{
    std::copy_n(flash.begin(), std::min(flash.size(), flash_.size()), flash_.begin());
    std::copy_n(ram.begin(), std::min(ram.size(), ram_.size()), ram_.begin());
}

std::string Lpc2000Model::Run(std::uint32_t entry, char mode, std::uint64_t maxInstructions)
{
    sent_.clear();
    fault_.clear();
    // Supervisor mode with interrupts off, as G leaves the core.
    std::uint32_t cpsr = 0xD3 | (mode == 'T' ? 0x20u : 0u);
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
    const uc_err err = uc_emu_start(uc_, entry | (mode == 'T' ? 1u : 0u), 0xFFFFFFFFull, 0, maxInstructions);
    if (err != UC_ERR_OK && fault_.empty()) {
        std::uint32_t pc = 0;
        uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
        fault_ = std::string("CPU stopped: ") + uc_strerror(err) + " at pc " + Hex(pc);
    }
    return sent_;
}

void Lpc2000Model::Stop(std::string fault)
{
    if (fault_.empty()) {
        std::uint32_t pc = 0;
        uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
        fault_ = fault + " at pc " + Hex(pc);
    }
    uc_emu_stop(uc_);
}

bool Lpc2000Model::OnUnmapped(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* self)
{
    const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
    static_cast<Lpc2000Model*>(self)->Stop(std::string(write ? "write to " : "read of ") + Hex(address) + " ("
                                           + std::to_string(size) + " bytes), which the chip does not have there");
    return false;
}

// UART0 registers (user manual, UART0 chapter); DLAB selects the divisor.
std::uint64_t Lpc2000Model::Uart(std::uint32_t offset, std::uint64_t value, bool write)
{
    const bool dlab = (lcr_ & 0x80) != 0;
    switch (offset) {
    case 0x00:
        if (write && !dlab) {
            sent_ += static_cast<char>(value);
            if (static_cast<char>(value) == '\n')
                uc_emu_stop(uc_);
        }
        return 0;  // nothing received
    case 0x04:
        if (write && !dlab)
            ier_ = static_cast<std::uint8_t>(value & 0x07);
        if (ier_ != 0)
            Stop("UART0 interrupts enabled: the model has no VIC");
        return dlab ? 0 : ier_;
    case 0x08:
        return write ? 0 : 0x01;  // FCR written / IIR: no interrupt pending
    case 0x0C:
        if (write)
            lcr_ = static_cast<std::uint8_t>(value);
        return lcr_;
    case 0x14:
        return kThre | kTemt;
    case 0x1C:
        if (write)
            scr_ = static_cast<std::uint8_t>(value);
        return scr_;
    default:
        Stop(std::string(write ? "write to" : "read of") + " unmodelled UART0 register " + Hex(kUart0 + offset));
        return 0;
    }
}

std::uint64_t Lpc2000Model::OnUartRead(uc_engine*, std::uint64_t offset, unsigned, void* self)
{
    return static_cast<Lpc2000Model*>(self)->Uart(static_cast<std::uint32_t>(offset), 0, false);
}

void Lpc2000Model::OnUartWrite(uc_engine*, std::uint64_t offset, unsigned, std::uint64_t value, void* self)
{
    static_cast<Lpc2000Model*>(self)->Uart(static_cast<std::uint32_t>(offset), value, true);
}

lpc2000sim::IspTarget::ProgramRunner ModelProgramRunner(std::optional<StuckBit> stuck, std::string* fault)
{
    // A line of the program's within a few milliseconds of a 60 MHz core.
    constexpr std::uint64_t kMaxInstructions = 20'000'000;
    return [stuck, fault](const lpc2000sim::IspTarget& chip, std::uint32_t address, char mode) {
        const lpc2000sim::Part& part = chip.ChipPart();
        Lpc2000Model model(part.ramBytes, stuck);
        model.Load(chip.Peek(0, part.FlashBytes()), chip.Peek(kRamBase, part.ramBytes));
        std::string sent = model.Run(address, mode, kMaxInstructions);
        if (fault)
            *fault = model.Fault();
        return sent;
    };
}

// The page of the stuck cell: plain RAM but for the one bit.
std::uint64_t Lpc2000Model::StuckPage(std::uint32_t offset, unsigned size, std::uint64_t value, bool write)
{
    std::uint8_t* bytes = ram_.data() + stuckPage_ + offset;
    const std::uint32_t cell = stuck_->address - kRamBase;
    std::uint64_t result = 0;
    for (unsigned i = 0; i < size; ++i) {
        std::uint8_t& byte = bytes[i];
        if (write)
            byte = static_cast<std::uint8_t>(value >> (8 * i));
        if (stuckPage_ + offset + i == cell) {
            const auto mask = static_cast<std::uint8_t>(1u << stuck_->bit);
            byte = static_cast<std::uint8_t>(stuck_->high ? byte | mask : byte & ~mask);
        }
        result |= std::uint64_t{byte} << (8 * i);
    }
    return result;
}

std::uint64_t Lpc2000Model::OnStuckRead(uc_engine*, std::uint64_t offset, unsigned size, void* self)
{
    return static_cast<Lpc2000Model*>(self)->StuckPage(static_cast<std::uint32_t>(offset), size, 0, false);
}

void Lpc2000Model::OnStuckWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* self)
{
    static_cast<Lpc2000Model*>(self)->StuckPage(static_cast<std::uint32_t>(offset), size, value, true);
}

}  // namespace chipmodel
