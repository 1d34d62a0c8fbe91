#pragma once

// Memory of a simulated STM32F1 as the boot loader sees it: flash, SRAM,
// system memory (with the flash size register and the unique ID) and the
// option bytes, plus the rules of the flash: programming only clears bits,
// write-protected pages stay as they are, read protection follows RDP.

#include "Part.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace stm32sim {

using OptionBytes = std::array<std::uint8_t, kOptionBytesSize>;

// Erased option bytes with the read-protection key: A5 5A FF 00 FF 00 ...
OptionBytes FactoryOptionBytes();

class Chip {
public:
    enum class Area { None, Flash, Sram, SystemMemory, Options };

    explicit Chip(const PartInfo& part);

    const PartInfo& Part() const { return part_; }

    // The area holding every byte of [address, address + count), or None
    // (system memory and option bytes form one readable range).
    Area AreaOf(std::uint32_t address, std::size_t count) const;

    // Raw access for tests: any mapped byte, no flash rules. Throws
    // std::out_of_range when the range is not inside one area.
    std::vector<std::uint8_t> Peek(std::uint32_t address, std::size_t count) const;
    void Poke(std::uint32_t address, std::span<const std::uint8_t> bytes);

    const std::vector<std::uint8_t>& Flash() const { return flash_; }
    OptionBytes Options() const;

    // Read protection is on unless RDP is 0xA5 with its complement 0x5A.
    bool ReadProtected() const;
    // Sets RDP to 0x00 (on) or 0xA5 (off) with its complement; nothing erased.
    void SetReadProtected(bool on);
    bool PageWriteProtected(std::uint32_t page) const;

    // What the boot loader does to memory. Flash bytes are ANDed in; bytes in
    // write-protected pages are left alone, as the flash controller does.
    void Program(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // Pages beyond the flash are ignored; protected pages stay.
    void ErasePage(std::uint32_t page);
    void EraseAllPages();
    // Option bytes are erased and then programmed from the even bytes given,
    // each with its complement computed, as the F1 flash interface does.
    void ProgramOptionBytes(std::span<const std::uint8_t> bytes);
    // Whole-flash erases so far (mass erase, the erase of a read-out
    // unprotect): the chip's own count, whoever asked for them.
    int FullErases() const { return fullErases_; }
    // A defective SRAM cell: the byte at address stays 0x00 whatever is
    // written there, so code placed over it crashes and the chip goes
    // silent until it is reset. The defect survives resets.
    void SetStuckSramByte(std::uint32_t address);

    // Bits of WRP0..WRP3 (bit clear = sector protected) after the option
    // load: a byte whose complement does not match counts as 0xFF.
    std::uint32_t WriteProtectionBits() const;
    void SetWriteProtectionBits(std::uint32_t bits);

private:
    std::uint8_t LoadedOption(std::size_t index) const;
    const std::uint8_t* Locate(std::uint32_t address, std::size_t count) const;
    std::uint8_t* Locate(std::uint32_t address, std::size_t count);

    PartInfo part_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> sram_;
    // System memory and option bytes: systemMemoryBase up to the end of the option bytes.
    std::vector<std::uint8_t> info_;
    int fullErases_ = 0;
    std::optional<std::uint32_t> stuckSramByte_;
};

}  // namespace stm32sim
