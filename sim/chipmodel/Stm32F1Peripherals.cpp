// The STM32F1 peripherals of the model, register by register (RM0008):
// RCC, the flash interface, USART1, GPIOA, the independent watchdog,
// SysTick, the SCB and the debug ID code. Registers the loaders have no
// business with stop the chip with a fault.

#include "Stm32F1Model.h"

#include "ModelSupport.h"

namespace chipmodel {

namespace {

// RCC_CR
constexpr std::uint32_t kHsiOn = 1u << 0, kHsiReady = 1u << 1, kHseOn = 1u << 16, kHseReady = 1u << 17,
                        kPllOn = 1u << 24, kPllReady = 1u << 25;
// PLLRDY rises this long after PLLON is set.
constexpr std::uint64_t kPllLockNs = 100'000;
// USART1_SR; more peripheral accesses than kLongestTurn between two reads of
// it are work, not a wait for the line.
constexpr std::uint32_t kUsartStatus = 0x40013800;
constexpr std::size_t kLongestTurn = 8;
// RCC_APB2ENR
constexpr std::uint32_t kIopaEn = 1u << 2, kUsart1En = 1u << 14;
// FLASH_SR and FLASH_CR
constexpr std::uint32_t kBsy = 1u << 0, kPgErr = 1u << 2, kWrpErr = 1u << 4, kEop = 1u << 5;
constexpr std::uint32_t kPg = 1u << 0, kPer = 1u << 1, kMer = 1u << 2, kOptPg = 1u << 4, kOptEr = 1u << 5,
                        kStrt = 1u << 6, kLock = 1u << 7, kOptWre = 1u << 9;
// KEY1 must come before KEY2.
constexpr std::uint32_t kKey1 = 0x45670123, kKey2 = 0xCDEF89AB;
// Data-sheet typical times.
constexpr std::uint64_t kProgramNs = 52'500, kEraseNs = 20'000'000;
// USART_SR and USART_CR1
constexpr std::uint32_t kPe = 1u << 0, kFe = 1u << 1, kOre = 1u << 3, kRxne = 1u << 5, kTc = 1u << 6,
                        kTxe = 1u << 7;
constexpr std::uint32_t kRe = 1u << 2, kTe = 1u << 3, kInterruptEnables = 0x1F0u, kPce = 1u << 10, kM = 1u << 12,
                        kUe = 1u << 13;
// The LSI that clocks the watchdog.
constexpr std::uint64_t kLsiPeriodNs = 25'000;  // 40 kHz

constexpr std::uint32_t kOptionBase = stm32sim::kOptionBytesAddress;

}  // namespace

// Puts every modelled register at its reset value: clock 8 MHz from HSI, flash locked, SysTick
// counting from the current cycle. Memory and the option-byte image are untouched; Reset calls
// LoadOptionBytes right after.
void Stm32F1Model::ResetPeripherals()
{
    rccCr_ = 0x83;  // HSI on and ready, trim 16
    rccCfgr_ = 0;
    apb2enr_ = apb1enr_ = apb2rstr_ = 0;
    ahbenr_ = 0x14;
    rccCsr_ = 0;
    UpdateClocks();
    flashAcr_ = 0x30;
    flashCr_ = kLock;
    flashSr_ = 0;
    flashAr_ = 0;
    keyStep_ = optKeyStep_ = 0;
    keysBroken_ = false;
    flashBusyUntil_ = 0;
    usartSr_ = 0;
    usartBrr_ = usartCr1_ = usartCr2_ = usartCr3_ = usartGtpr_ = 0;
    txShifting_ = txHolding_ = false;
    gpioaCrl_ = gpioaCrh_ = 0x44444444;
    gpioaOdr_ = 0;
    iwdgRunning_ = iwdgUnlocked_ = false;
    iwdgPr_ = 0;
    iwdgRlr_ = 0xFFF;
    systCsr_ = systRvr_ = 0;
    systStartCycle_ = cycles_;
    systWrapsSeen_ = 0;
    vtor_ = 0;
}

// The option loader: each value with its complement, else the option error
// and 0xFF; read protection unless RDP is A5 with 5A.
void Stm32F1Model::LoadOptionBytes()
{
    const std::uint8_t* raw = system_.data() + (kOptionBase - 0x1FFFF000);
    bool error = false;
    std::uint8_t loaded[8];
    for (int i = 0; i < 8; ++i) {
        const bool paired = static_cast<std::uint8_t>(~raw[2 * i]) == raw[2 * i + 1];
        error = error || !paired;
        loaded[i] = paired ? raw[2 * i] : 0xFF;
    }
    const bool protectedRead = !(raw[0] == 0xA5 && raw[1] == 0x5A);
    // FLASH_OBR: bit 0 the error, bit 1 read protection, bits 2-4 the user byte's low bits, the
    // data bytes at 10 and 18. An erased option area fails every pair and gives 1 | 2 | 7 << 2 |
    // 0xFF << 10 | 0xFF << 18.
    obr_ = (error ? 1u : 0u) | (protectedRead ? 2u : 0u) | std::uint32_t{loaded[1] & 0x07u} << 2
         | std::uint32_t{loaded[2]} << 10 | std::uint32_t{loaded[3]} << 18;
    // A set bit leaves its page group writable, so an erased area protects nothing.
    wrpr_ = std::uint32_t{loaded[4]} | std::uint32_t{loaded[5]} << 8 | std::uint32_t{loaded[6]} << 16
          | std::uint32_t{loaded[7]} << 24;
    // WDG_SW clear: the hardware watchdog runs from reset.
    if ((loaded[1] & 1u) == 0) {
        iwdgRunning_ = true;
        // The watchdog counts from the moment of reset.
        iwdgReloadedAt_ = now_;
    }
}

// GO: the boot loader puts the peripherals it used back to their reset
// values; a hardware watchdog keeps running with the longest period the
// boot loader gave it.
void Stm32F1Model::SetBootLoaderState()
{
    // ResetPeripherals stops the watchdog, so its running state is saved first.
    const bool watchdog = iwdgRunning_;
    ResetPeripherals();
    if (watchdog) {
        iwdgRunning_ = true;
        iwdgPr_ = 6;
        iwdgRlr_ = 0xFFF;
        iwdgReloadedAt_ = now_;
    }
}

void Stm32F1Model::CheckWatchdog()
{
    if (!iwdgRunning_)
        return;
    // Period = (RLR+1) × (4 << PR) ticks of 25 µs; PR 6 with RLR 0xFFF gives 4096 × 256 × 25 µs,
    // about 26.2 s. It is checked only at the start of a CPU slice.
    const std::uint64_t period = std::uint64_t{iwdgRlr_ + 1} * (4u << iwdgPr_) * kLsiPeriodNs;
    if (now_ >= iwdgReloadedAt_ + period) {
        ++watchdogResets_;
        Reset(boot0_);
    }
}

// Overwrites what the core's store left in each cell with the bytes ProgramWrite decided on.
void Stm32F1Model::SettleProgrammedCells()
{
    for (const Programmed& p : programmed_) {
        p.cell[0] = p.low;
        p.cell[1] = p.high;
    }
    programmed_.clear();
}

std::uint64_t Stm32F1Model::Mmio(std::uint32_t address, unsigned size, std::uint64_t value, bool write)
{
    // Code waits for the flash through these registers before it reads a cell.
    SettleProgrammedCells();
    // Peripherals are handled as aligned words: a byte read at offset 1 reads the word and shifts
    // the result right by 8.
    const std::uint32_t word = address & ~3u;
    const unsigned shift = 8 * (address & 3u);
    const auto v = static_cast<std::uint32_t>(value << shift);
    std::uint32_t result = 0;
    if (size != 4 && write) {
        Stop("peripheral written with a " + std::to_string(size) + "-byte store at " + Hex(address));
        return 0;
    }
    if (word >= 0x40003000 && word < 0x40003400)
        result = Iwdg(word - 0x40003000, v, write);
    else if (word >= 0x40010800 && word < 0x40010C00)
        result = Gpioa(word - 0x40010800, v, write);
    else if (word >= 0x40013800 && word < 0x40013C00)
        result = Usart(word - 0x40013800, v, write);
    else if (word >= 0x40021000 && word < 0x40021400)
        result = Rcc(word - 0x40021000, v, write);
    else if (word >= 0x40022000 && word < 0x40022400)
        result = FlashInterface(word - 0x40022000, v, write);
    else if (word >= 0xE000E000 && word < 0xE000F000)
        result = SystemControl(word - 0xE000E000, v, write);
    else if (word == 0xE0042000 && !write)
        result = 0x10000000u | part_.pid;  // revision and device ID
    else
        Stop(std::string(write ? "write to " : "read of ") + "unmodelled register " + Hex(address));
    // A read records the value returned and a write the value stored, so a turn matches only if
    // both agree.
    if (turnAccesses_.size() < kLongestTurn)
        turnAccesses_.push_back({word, write ? v : result, write});
    else
        turnIsWork_ = true;
    // The status read itself closes the turn, after it is recorded.
    if (word == kUsartStatus && !write)
        NoteStatusRead();
    return result >> shift;
}

// ---- RCC -----------------------------------------------------------------------

void Stm32F1Model::UpdateClocks()
{
    // Ready bits follow from the on bits at each call: HSI is ready at once, HSE never, and the
    // PLL kPllLockNs after it was switched on.
    rccCr_ = (rccCr_ & kHsiOn) ? rccCr_ | kHsiReady : rccCr_ & ~kHsiReady;
    rccCr_ &= ~kHseReady;  // no crystal is fitted
    if ((rccCr_ & kPllOn) && now_ >= pllOnAt_ + kPllLockNs)
        rccCr_ |= kPllReady;
    else
        rccCr_ &= ~kPllReady;
    const std::uint32_t wanted = rccCfgr_ & 3u;
    // SWS follows SW only when the chosen source is ready; SW values 1 and 3 never switch.
    const bool ready = wanted == 0 ? (rccCr_ & kHsiReady) : wanted == 2 ? (rccCr_ & kPllReady) : false;
    if (ready)
        rccCfgr_ = (rccCfgr_ & ~0xCu) | wanted << 2;
    const std::uint32_t source = (rccCfgr_ >> 2) & 3u;
    // The PLLMUL field plus 2 is the factor, capped at 16, on a 4 MHz input: field 7 gives 36 MHz.
    std::uint32_t multiplier = ((rccCfgr_ >> 18) & 0xFu) + 2;
    multiplier = multiplier > 16 ? 16 : multiplier;
    const std::uint32_t sysclk = source == 2 ? 4'000'000 * multiplier : 8'000'000;
    const std::uint32_t hpre = (rccCfgr_ >> 4) & 0xFu;
    static constexpr std::uint32_t kAhbShift[8] = {1, 2, 3, 4, 6, 7, 8, 9};
    // HPRE 8-15 divides by 2, 4, 8, 16, 64, 128, 256 or 512; PPRE2 4-7 divides by 2, 4, 8 or 16.
    const std::uint32_t hclk = hpre < 8 ? sysclk : sysclk >> kAhbShift[hpre - 8];
    const std::uint32_t ppre2 = (rccCfgr_ >> 11) & 7u;
    const std::uint32_t pclk2 = ppre2 < 4 ? hclk : hclk >> (ppre2 - 3);
    const std::uint32_t latency = flashAcr_ & 7u;
    // Above 24 MHz needs latency 1, above 48 MHz latency 2, and above 72 MHz always faults.
    if (sysclk > 72'000'000 || (sysclk > 24'000'000 && latency < 1) || (sysclk > 48'000'000 && latency < 2))
        Stop("system clock " + std::to_string(sysclk) + " Hz with flash latency " + std::to_string(latency));
    // Advance times the CPU with this rate, so it holds HCLK.
    sysclkHz_ = hclk;
    pclk2Hz_ = pclk2;
}

std::uint32_t Stm32F1Model::Rcc(std::uint32_t offset, std::uint32_t value, bool write)
{
    UpdateClocks();
    std::uint32_t* reg = nullptr;
    switch (offset) {
    case 0x00:
        if (write) {
            if (!(rccCr_ & kPllOn) && (value & kPllOn))
                pllOnAt_ = now_;
            // The clock SWS shows as running stays on whatever is written.
            std::uint32_t keep = ((rccCfgr_ >> 2) & 3u) == 2 ? kPllOn : 0;  // the running clock stays on
            keep |= ((rccCfgr_ >> 2) & 3u) == 0 ? kHsiOn : 0;
            // Ready bits and bits 8-15 keep their own values; the other bits come from the value
            // through the mask.
            rccCr_ = (rccCr_ & (kHsiReady | kHseReady | kPllReady | 0xFF00u)) | (value & 0x010D00F9u) | keep;
            if (value & kHseOn)
                Stop("HSE switched on: the model has no crystal");
            UpdateClocks();
        }
        return rccCr_;
    case 0x04:
        if (write) {
            // The PLL's settings hold while it runs.
            const std::uint32_t pllBits = 0x3F0000u;
            const std::uint32_t pll = (rccCr_ & kPllOn) ? rccCfgr_ & pllBits : value & pllBits;
            // SWS never comes from the value; only UpdateClocks sets it.
            rccCfgr_ = (rccCfgr_ & 0xCu) | (value & ~(0xCu | pllBits)) | pll;
            UpdateClocks();
        }
        return rccCfgr_;
    case 0x0C: reg = &apb2rstr_; break;
    case 0x14: reg = &ahbenr_; break;
    case 0x18: reg = &apb2enr_; break;
    case 0x1C: reg = &apb1enr_; break;
    case 0x24:
        if (write)
            rccCsr_ = value & 1u;
        // Only bit 0 is stored; bit 1 reads set while bit 0 is set or the watchdog runs.
        return rccCsr_ | ((rccCsr_ & 1u) || iwdgRunning_ ? 2u : 0u);
    default:
        Stop("unmodelled RCC register at offset " + Hex(offset));
        return 0;
    }
    if (write) {
        *reg = value;
        // A peripheral held in reset returns to its reset values.
        if (reg == &apb2rstr_ && (value & kUsart1En)) {
            // Setting the reset bit clears USART1 at once, and the bit stays as written.
            usartSr_ = usartBrr_ = usartCr1_ = usartCr2_ = usartCr3_ = 0;
            txShifting_ = txHolding_ = false;
        }
        if (reg == &apb2rstr_ && (value & kIopaEn)) {
            gpioaCrl_ = gpioaCrh_ = 0x44444444;
            gpioaOdr_ = 0;
        }
    }
    return *reg;
}

// ---- Flash interface --------------------------------------------------------------

bool Stm32F1Model::PageWriteProtected(std::uint32_t address) const
{
    const std::uint32_t page = (address - stm32sim::kFlashBase) / part_.pageSize;
    const std::uint32_t bit = std::min<std::uint32_t>(page / part_.pagesPerWrpBit, 31);
    // A cleared WRPR bit protects its group of pages, and groups past 31 share bit 31. With 1 KiB
    // pages and 4 per bit, 0x08001400 is page 5, bit 1.
    return (wrpr_ & (1u << bit)) == 0;
}

void Stm32F1Model::StartFlashOperation()
{
    // PER wins over MER, and MER over OPTER, when several are set.
    if (flashCr_ & kPer) {
        if (flashAr_ < stm32sim::kFlashBase || flashAr_ - stm32sim::kFlashBase >= flash_.size()) {
            Stop("page erase of " + Hex(flashAr_) + ", outside the flash");
            return;
        }
        if (PageWriteProtected(flashAr_)) {
            flashSr_ |= kWrpErr;
            return;
        }
        const std::uint32_t first = (flashAr_ - stm32sim::kFlashBase) / part_.pageSize * part_.pageSize;
        // The whole page holding FLASH_AR is erased, whatever the offset within it.
        std::fill_n(flash_.begin() + first, part_.pageSize, 0xFF);
    } else if (flashCr_ & kMer) {
        std::fill(flash_.begin(), flash_.end(), 0xFF);
    } else if (flashCr_ & kOptEr) {
        if (!(flashCr_ & kOptWre)) {
            flashSr_ |= kWrpErr;
            return;
        }
        std::fill_n(system_.begin() + (kOptionBase - 0x1FFFF000), stm32sim::kOptionBytesSize, 0xFF);
    } else {
        Stop("flash STRT without an erase selected");
        return;
    }
    // Memory is erased at once, but BSY reads set for kEraseNs, and RunSlice ends a slice at that
    // moment.
    flashBusyUntil_ = now_ + kEraseNs;
    flashSr_ |= kEop;
}

void Stm32F1Model::ProgramWrite(std::uint32_t address, unsigned size, std::uint32_t value)
{
    // Any program attempt marks the turn as work, so flash loops are never skipped.
    turnIsWork_ = true;
    const bool option = address >= kOptionBase && address < kOptionBase + stm32sim::kOptionBytesSize;
    const bool flash = address >= stm32sim::kFlashBase && address - stm32sim::kFlashBase < flash_.size();
    if (!option && !flash) {
        Stop("store into read-only memory at " + Hex(address));
        return;
    }
    // Only aligned half-word stores program.
    if (size != 2 || (address & 1u)) {
        Stop("flash programmed with a " + std::to_string(size) + "-byte store at " + Hex(address));
        return;
    }
    // A store while BSY is set stops the chip rather than stalling it.
    if (now_ < flashBusyUntil_) {
        Stop("flash programmed while busy at " + Hex(address));
        return;
    }
    // Option bytes need OPTPG and OPTWRE, main flash needs PG, and either needs the interface
    // unlocked.
    const std::uint32_t needed = option ? (kOptPg | kOptWre) : kPg;
    if ((flashCr_ & kLock) || (flashCr_ & needed) != needed) {
        Stop(std::string(option ? "option byte" : "flash") + " store without programming enabled at " + Hex(address));
        return;
    }
    std::uint8_t* cell = option ? system_.data() + (address - 0x1FFFF000) : flash_.data() + (address - stm32sim::kFlashBase);
    const std::uint16_t old = static_cast<std::uint16_t>(cell[0] | cell[1] << 8);
    // The core still lands the store when this returns: the cell is put
    // right (old or programmed) before the code can look at it again.
    programmed_.push_back({cell, cell[0], cell[1]});
    std::uint16_t half = static_cast<std::uint16_t>(value);
    if (option) {
        // The interface writes the value's low byte and its complement.
        half = static_cast<std::uint16_t>((half & 0xFFu) | (~half & 0xFFu) << 8);
    } else if (PageWriteProtected(address)) {
        flashSr_ |= kWrpErr;
        return;
    }
    // Only an erased cell takes a value; zero may be written over anything.
    if (old != 0xFFFF && !(half == 0 && !option)) {
        flashSr_ |= kPgErr;
        return;
    }
    programmed_.back().low = static_cast<std::uint8_t>(half);
    programmed_.back().high = static_cast<std::uint8_t>(half >> 8);
    // The next store before kProgramNs has passed stops the chip, so code must poll BSY between
    // half-words.
    flashBusyUntil_ = now_ + kProgramNs;
    flashSr_ |= kEop;
}

std::uint32_t Stm32F1Model::FlashInterface(std::uint32_t offset, std::uint32_t value, bool write)
{
    const bool busy = now_ < flashBusyUntil_;
    switch (offset) {
    case 0x00:
        if (write) {
            // Keeps latency, HLFCYA and PRFTBE; the prefetch status bit mirrors PRFTBE. A latency
            // too low for the clock stops the chip through UpdateClocks.
            flashAcr_ = value & 0x1Fu;
            flashAcr_ |= (flashAcr_ & 0x10u) ? 0x20u : 0;
            UpdateClocks();
        }
        return flashAcr_;
    case 0x04:
    case 0x08: {
        if (!write)
            return 0;
        int& step = offset == 0x04 ? keyStep_ : optKeyStep_;
        // Each key register has its own step. One wrong word breaks both until the next reset, and
        // every later key write stops the chip.
        const bool good = (step == 0 && value == kKey1) || (step == 1 && value == kKey2);
        if (!good || keysBroken_) {
            keysBroken_ = true;
            Stop("wrong flash key sequence (" + Hex(value) + ")");
            return 0;
        }
        if (++step == 2) {
            step = 0;
            // OPTKEYR sets OPTWRE only when FLASH_CR is already unlocked.
            if (offset == 0x04)
                flashCr_ &= ~kLock;
            else if (!(flashCr_ & kLock))
                flashCr_ |= kOptWre;
        }
        return 0;
    }
    case 0x0C:
        if (write)
            flashSr_ &= ~(value & (kPgErr | kWrpErr | kEop));
        return flashSr_ | (busy ? kBsy : 0);
    case 0x10:
        if (write) {
            if (busy) {
                Stop("FLASH_CR written while busy");
                return 0;
            }
            if (flashCr_ & kLock)
                return flashCr_;  // locked: only the keys open it
            // A write can clear OPTWRE but never set it, which only the option keys do. STRT is
            // not stored; it starts the erase at once.
            const std::uint32_t optWre = (value & kOptWre) ? flashCr_ & kOptWre : 0;
            flashCr_ = (value & (kPg | kPer | kMer | kOptPg | kOptEr | kLock | 0x1400u)) | optWre;
            if (value & kStrt)
                StartFlashOperation();
        }
        return flashCr_;
    case 0x14:
        if (write)
            flashAr_ = value;
        // FLASH_AR reads as zero.
        return 0;
    case 0x1C:
        return obr_;
    case 0x20:
        return wrpr_;
    default:
        Stop("unmodelled flash register at offset " + Hex(offset));
        return 0;
    }
}

// ---- USART1 -------------------------------------------------------------------

bool Stm32F1Model::UsartClockOn() const { return (apb2enr_ & kUsart1En) != 0; }

FrameFormat Stm32F1Model::ChipFormat() const
{
    FrameFormat f;
    // Baud is PCLK2 / BRR, with BRR below 16 taken as 16: 72 MHz / 625 = 115200.
    f.baud = usartBrr_ >= 16 ? pclk2Hz_ / usartBrr_ : pclk2Hz_ / 16;
    f.parity = (usartCr1_ & kPce) != 0;
    // M counts parity among the data bits: M with PCE means 8 data bits plus parity, PCE alone 7
    // plus parity.
    f.dataBits = static_cast<std::uint8_t>(((usartCr1_ & kM) ? 9 : 8) - (f.parity ? 1 : 0));
    // A STOP field of 2 means two stop bits; every other value is timed as one.
    f.stopBits = ((usartCr2_ >> 12) & 3u) == 2 ? 2 : 1;
    return f;
}

void Stm32F1Model::UpdateUsart()
{
    const FrameFormat format = ChipFormat();
    // PA9 as an alternate-function output carries the transmitter to the line.
    const std::uint32_t pa9 = (gpioaCrh_ >> 4) & 0xFu;
    // PA9 carries the transmitter only with MODE nonzero and CNF 2 or 3; otherwise finished bytes
    // are lost.
    const bool pinOut = (apb2enr_ & kIopaEn) && (pa9 & 3u) != 0 && (pa9 >> 2) >= 2;
    while (txShifting_ && txShiftEnd_ <= now_) {
        if (pinOut)
            SendToHost(txShiftByte_, format, txShiftEnd_);
        // A held byte moves into the shifter and ends one frame after the previous one, so queued
        // bytes go out back to back.
        txShifting_ = txHolding_;
        txShiftByte_ = txHoldByte_;
        txShiftEnd_ += FrameTimeNs(format);
        txHolding_ = false;
    }
    const bool receiving = UsartClockOn() && (usartCr1_ & kUe) && (usartCr1_ & kRe);
    // Only in the CPU phase; in the boot-loader phase ServeBootLoader takes these bytes.
    while (phase_ == Phase::Cpu && !toChip_.empty() && toChip_.front().at <= now_) {
        const WireByte in = toChip_.front();
        toChip_.pop_front();
        if (!receiving)
            continue;
        // A byte arriving while RXNE is set is lost and sets ORE; the unread byte stays.
        if (usartSr_ & kRxne) {
            usartSr_ |= kOre;
            continue;
        }
        const bool whole = Understands(format, in.format);
        // A byte whose speed or bit count disagrees arrives altered, with FE set.
        rxData_ = whole ? in.value : static_cast<std::uint8_t>(in.value ^ 0x5A);
        usartSr_ |= kRxne | (whole ? 0 : kFe);
    }
}

// Code that waits for the line turns round a loop that reads USART1's
// status. When a turn comes back to that read with every register as it was,
// having read the same values and written the same ones as the turn before
// and programmed no flash, the code spins in place: nothing it can see
// changes before the slice ends (the next byte's arrival, the end of the byte
// being sent, the flash's work, the slice's longest time) or SysTick wraps.
// The model's time goes there at once, the turn's writes done again at the
// new time (a watchdog fed each turn is fed then), instead of emulating every
// turn, so the chip keeps up with its line on any machine. The slice then
// ends at the next block, as at any slice's end.
void Stm32F1Model::NoteStatusRead()
{
    static constexpr std::array<int, 17> kRegisters = {
        UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,  UC_ARM_REG_R5,
        UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
        UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR};
    Turn turn;
    std::array<void*, kRegisters.size()> places{};
    for (std::size_t i = 0; i < places.size(); ++i)
        places[i] = &turn.registers[i];
    std::array<int, kRegisters.size()> ids = kRegisters;
    uc_reg_read_batch(uc_, ids.data(), places.data(), static_cast<int>(ids.size()));
    turn.accesses = std::move(turnAccesses_);
    turnAccesses_.clear();
    // Both turns must match exactly, registers included, with no flash work or overlong turn in
    // between; the first turn has nothing to match.
    const bool spinning = !turnIsWork_ && lastTurn_ == turn;
    turnIsWork_ = false;
    lastTurn_ = std::move(turn);
    if (spinning)
        SkipSpinning();
}

void Stm32F1Model::SkipSpinning()
{
    if (now_ >= sliceEnd_)
        return;
    // Cycles left in the slice at the current clock: 100 µs at 8 MHz gives 800.
    std::uint64_t cycles = (sliceEnd_ - now_) * sysclkHz_ / 1'000'000'000ull;
    if (systCsr_ & 1u) {
        // A wrap the code has not read yet changes what it reads next.
        const std::uint64_t divider = (systCsr_ & 4u) ? 1 : 8;
        const std::uint64_t period = (std::uint64_t{systRvr_} + 1) * divider;
        const std::uint64_t wraps = (cycles_ - systStartCycle_) / period;
        // A wrap the code has not yet read will change its next CSR read, so nothing is skipped.
        if (wraps > systWrapsSeen_)
            return;
        // Stops at the next wrap: a period of 8000 cycles, with 5000 cycles since start and no
        // wrap yet, allows at most 3000 cycles.
        cycles = std::min(cycles, systStartCycle_ + (wraps + 1) * period - cycles_);
    }
    if (cycles == 0)
        return;
    Advance(cycles);
    // Replaying the writes at the new time lets their effects cover the skipped time. Mmio records
    // them as a new turn, so turnAccesses_ is cleared after.
    for (const PeripheralAccess& access : lastTurn_->accesses) {
        if (access.write)
            Mmio(access.address, 4, access.value, true);
    }
    turnAccesses_.clear();
}

std::uint32_t Stm32F1Model::Usart(std::uint32_t offset, std::uint32_t value, bool write)
{
    if (!UsartClockOn()) {
        Stop("USART1 used with its clock off");
        return 0;
    }
    // USART state is brought up to now before any register is read or written.
    UpdateUsart();
    switch (offset) {
    case 0x00:
        if (write)
            usartSr_ &= value | ~(kRxne | kTc);
        return (usartSr_ & (kPe | kFe | 0x4u | kOre | kRxne)) | (txHolding_ ? 0 : kTxe)
             | (txShifting_ || txHolding_ ? 0 : kTc);
    case 0x04:
        if (!write) {
            // Reading DR clears RXNE and the error flags together.
            usartSr_ &= ~(kRxne | kPe | kFe | 0x4u | kOre);
            return rxData_;
        }
        if (!(usartCr1_ & kUe) || !(usartCr1_ & kTe)) {
            Stop("USART1 DR written with the transmitter off");
        } else if (txHolding_) {
            Stop("USART1 DR written before TXE");
        } else if (!txShifting_) {
            // An idle transmitter starts at once, so TXE stays set and a second byte can wait in
            // the holding register. The frame time uses the format at this write.
            txShifting_ = true;
            txShiftByte_ = static_cast<std::uint8_t>(value);
            txShiftEnd_ = now_ + FrameTimeNs(ChipFormat());
        } else {
            txHolding_ = true;
            txHoldByte_ = static_cast<std::uint8_t>(value);
        }
        return 0;
    case 0x08:
        if (write)
            usartBrr_ = value & 0xFFFFu;
        return usartBrr_;
    case 0x0C:
        if (write) {
            if (value & kInterruptEnables)
                Stop("USART1 interrupts enabled: the model has no NVIC");
            usartCr1_ = value & 0x3FFFu;
        }
        return usartCr1_;
    case 0x10:
        if (write)
            usartCr2_ = value & 0x7F7Fu;
        return usartCr2_;
    case 0x14:
        if (write)
            usartCr3_ = value & 0x7FFu;
        return usartCr3_;
    case 0x18:
        if (write)
            usartGtpr_ = value & 0xFFFFu;
        return usartGtpr_;
    default:
        Stop("unmodelled USART1 register at offset " + Hex(offset));
        return 0;
    }
}

// ---- GPIOA ------------------------------------------------------------------------

std::uint32_t Stm32F1Model::Gpioa(std::uint32_t offset, std::uint32_t value, bool write)
{
    if (!(apb2enr_ & kIopaEn)) {
        Stop("GPIOA used with its clock off");
        return 0;
    }
    switch (offset) {
    case 0x00:
        if (write)
            gpioaCrl_ = value;
        return gpioaCrl_;
    case 0x04:
        if (write)
            gpioaCrh_ = value;
        return gpioaCrh_;
    case 0x08:
        // IDR always reads PA10 high, the receive line's idle level.
        return 1u << 10;  // the idle receive line
    case 0x0C:
        if (write)
            gpioaOdr_ = value & 0xFFFFu;
        return gpioaOdr_;
    case 0x10:
        if (write)
            gpioaOdr_ = (gpioaOdr_ | (value & 0xFFFFu)) & ~(value >> 16);
        return 0;
    case 0x14:
        if (write)
            gpioaOdr_ &= ~(value & 0xFFFFu);
        return 0;
    default:
        Stop("unmodelled GPIOA register at offset " + Hex(offset));
        return 0;
    }
}

// ---- Independent watchdog ------------------------------------------------------------

std::uint32_t Stm32F1Model::Iwdg(std::uint32_t offset, std::uint32_t value, bool write)
{
    switch (offset) {
    case 0x00:
        if (write) {
            // 0xAAAA reloads and relocks, 0x5555 unlocks PR and RLR, 0xCCCC starts the watchdog
            // and restarts its count only if it was stopped, and any other key locks.
            switch (value & 0xFFFFu) {
            case 0xAAAA:
                iwdgReloadedAt_ = now_;
                iwdgUnlocked_ = false;
                break;
            case 0x5555:
                iwdgUnlocked_ = true;
                break;
            case 0xCCCC:
                if (!iwdgRunning_)
                    iwdgReloadedAt_ = now_;
                iwdgRunning_ = true;
                break;
            default:
                iwdgUnlocked_ = false;
                break;
            }
        }
        return 0;
    case 0x04:
    case 0x08:
        if (write && iwdgUnlocked_)
            (offset == 0x04 ? iwdgPr_ : iwdgRlr_) = value & (offset == 0x04 ? 7u : 0xFFFu);
        return offset == 0x04 ? iwdgPr_ : iwdgRlr_;
    case 0x0C:
        // SR reads zero: updates take effect at once.
        return 0;
    default:
        Stop("unmodelled IWDG register at offset " + Hex(offset));
        return 0;
    }
}

// ---- SysTick and SCB ---------------------------------------------------------------

std::uint32_t Stm32F1Model::SystemControl(std::uint32_t offset, std::uint32_t value, bool write)
{
    const std::uint64_t divider = (systCsr_ & 4u) ? 1 : 8;
    const std::uint64_t period = std::uint64_t{systRvr_} + 1;
    // SysTick is derived from cycles_, not counted: ticks since systStartCycle_ at HCLK or HCLK/8.
    const std::uint64_t ticks = (cycles_ - systStartCycle_) / divider;
    switch (offset) {
    case 0x010:
        if (write) {
            if (value & 2u)
                Stop("SysTick interrupt enabled: the model has no exceptions");
            if ((value & 1u) && !(systCsr_ & 1u)) {
                // Enabling restarts the count from now and forgets past wraps.
                systStartCycle_ = cycles_;
                systWrapsSeen_ = 0;
            }
            systCsr_ = value & 7u;
            return 0;
        } else {
            if (!(systCsr_ & 1u))
                return systCsr_;
            const std::uint64_t wraps = ticks / period;
            // COUNTFLAG reads set if any wrap happened since the last read, and the read clears
            // it.
            const bool counted = wraps > systWrapsSeen_;
            systWrapsSeen_ = wraps;
            return systCsr_ | (counted ? 1u << 16 : 0);
        }
    case 0x014:
        if (write)
            systRvr_ = value & 0xFFFFFFu;
        return systRvr_;
    case 0x018:
        if (write) {
            // Writing CVR restarts the count.
            systStartCycle_ = cycles_;
            systWrapsSeen_ = 0;
            return 0;
        }
        // CVR counts down from RVR: with RVR 999, 16,000 ticks read 999 and 16,500 read 499.
        return static_cast<std::uint32_t>(period - 1 - ticks % period);
    case 0xD00:
        return 0x411FC231;  // Cortex-M3 r1p1
    case 0xD08:
        if (write)
            vtor_ = value & 0x3FFFFF80u;
        return vtor_;
    case 0xD0C:
        // Needs the 0x05FA key in the upper half and SYSRESETREQ. The core stops at once, and
        // RunSlice performs the reset once the slice's bookkeeping is done.
        if (write && (value >> 16) == 0x05FA && (value & 4u)) {
            resetRequested_ = true;
            uc_emu_stop(uc_);
        }
        return 0xFA050000u;
    default:
        Stop("unmodelled system control register " + Hex(0xE000E000u + offset));
        return 0;
    }
}

}  // namespace chipmodel
