#include "Chip.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

#include <unistd.h>

namespace stm32sim {

namespace {

constexpr std::uint32_t kInfoEnd = kOptionBytesAddress + kOptionBytesSize;
// An invented 96-bit unique ID; every chip made gets its own (below).
constexpr std::array<std::uint8_t, 12> kUniqueId{0x37, 0xFF, 0xD8, 0x05, 0x42, 0x4E, 0x35, 0x31,
                                                 0x27, 0x58, 0x13, 0x43};

// As on real parts, no two chips share an ID: the wafer position (the first
// four bytes) counts the chips this process made, the wafer number takes the
// process's ID, so chips of simulators running side by side differ too.
std::array<std::uint8_t, 12> NextUniqueId()
{
    static std::atomic<std::uint32_t> made{0};
    const std::uint32_t chip = made.fetch_add(1);
    const auto process = static_cast<std::uint32_t>(::getpid());
    std::array<std::uint8_t, 12> id = kUniqueId;
    for (std::size_t i = 0; i < 4; ++i)
        id[i] = static_cast<std::uint8_t>(id[i] + (chip >> (8 * i)));
    id[4] = static_cast<std::uint8_t>(id[4] + process);
    id[5] = static_cast<std::uint8_t>(id[5] + (process >> 8));
    id[6] = static_cast<std::uint8_t>(id[6] + (process >> 16));
    return id;
}

bool Inside(std::uint32_t base, std::size_t size, std::uint32_t address, std::size_t count)
{
    return address >= base && count <= size && address - base <= size - count;
}

void PutU16LE(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

OptionBytes FactoryOptionBytes()
{
    OptionBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = 0xFF;
        bytes[i + 1] = 0x00;
    }
    bytes[0] = 0xA5;
    bytes[1] = 0x5A;
    return bytes;
}

Chip::Chip(const PartInfo& part)
    : part_(part),
      flash_(part.FlashBytes(), 0xFF),
      sram_(part.SramBytes(), 0x00),
      info_(kInfoEnd - part.systemMemoryBase, 0x00)
{
    if (part.pageSize == 0 || part.pagesPerWrpBit == 0 || part.FlashBytes() % part.pageSize != 0
        || part.systemMemoryBase >= kFlashSizeRegister)
        throw std::invalid_argument("stm32sim: inconsistent part description");
    // System memory holds no real loader code here, just a recognisable fill.
    for (std::size_t i = 0; i < info_.size(); ++i)
        info_[i] = static_cast<std::uint8_t>(i * 7 + 0x5B);
    std::uint8_t* info = &info_[kFlashSizeRegister - part.systemMemoryBase];
    std::fill(info, info + 32, 0xFF);
    PutU16LE(info, part.flashKiB);
    // Early revisions kept the SRAM size next to the flash size; clients still show it.
    PutU16LE(info + 2, part.sramKiB);
    const std::array<std::uint8_t, 12> uniqueId = NextUniqueId();
    std::copy(uniqueId.begin(), uniqueId.end(), info + (kUniqueIdAddress - kFlashSizeRegister));
    const OptionBytes factory = FactoryOptionBytes();
    std::copy(factory.begin(), factory.end(), info_.end() - kOptionBytesSize);
}

Chip::Area Chip::AreaOf(std::uint32_t address, std::size_t count) const
{
    if (Inside(kFlashBase, flash_.size(), address, count))
        return Area::Flash;
    if (Inside(kSramBase, sram_.size(), address, count))
        return Area::Sram;
    if (Inside(kOptionBytesAddress, kOptionBytesSize, address, count))
        return Area::Options;
    if (Inside(part_.systemMemoryBase, info_.size(), address, count))
        return Area::SystemMemory;
    return Area::None;
}

const std::uint8_t* Chip::Locate(std::uint32_t address, std::size_t count) const
{
    switch (AreaOf(address, count)) {
    case Area::Flash:
        return &flash_[address - kFlashBase];
    case Area::Sram:
        return &sram_[address - kSramBase];
    case Area::Options:
    case Area::SystemMemory:
        return &info_[address - part_.systemMemoryBase];
    case Area::None:
        break;
    }
    throw std::out_of_range("stm32sim: address range not mapped");
}

std::uint8_t* Chip::Locate(std::uint32_t address, std::size_t count)
{
    return const_cast<std::uint8_t*>(std::as_const(*this).Locate(address, count));
}

std::vector<std::uint8_t> Chip::Peek(std::uint32_t address, std::size_t count) const
{
    if (count == 0)
        return {};
    const std::uint8_t* p = Locate(address, count);
    return {p, p + count};
}

void Chip::Poke(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    std::copy(bytes.begin(), bytes.end(), Locate(address, bytes.size()));
}

OptionBytes Chip::Options() const
{
    OptionBytes bytes{};
    std::copy(info_.end() - kOptionBytesSize, info_.end(), bytes.begin());
    return bytes;
}

std::uint8_t Chip::LoadedOption(std::size_t index) const
{
    const std::uint8_t* option = &info_[info_.size() - kOptionBytesSize + 2 * index];
    return (option[0] ^ option[1]) == 0xFF ? option[0] : 0xFF;
}

bool Chip::ReadProtected() const { return LoadedOption(0) != 0xA5; }

void Chip::SetReadProtected(bool on)
{
    const std::uint8_t rdp = on ? 0x00 : 0xA5;
    const std::uint8_t pair[2]{rdp, static_cast<std::uint8_t>(~rdp)};
    Poke(kOptionBytesAddress, pair);
}

std::uint32_t Chip::WriteProtectionBits() const
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i)
        bits |= std::uint32_t{LoadedOption(4 + i)} << (8 * i);
    return bits;
}

void Chip::SetWriteProtectionBits(std::uint32_t bits)
{
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto wrp = static_cast<std::uint8_t>(bits >> (8 * i));
        const std::uint8_t pair[2]{wrp, static_cast<std::uint8_t>(~wrp)};
        Poke(kOptionBytesAddress + 8 + 2 * i, pair);
    }
}

bool Chip::PageWriteProtected(std::uint32_t page) const
{
    // The last bit covers every page from its sector to the end of the flash.
    const std::uint32_t bit = std::min<std::uint32_t>(page / part_.pagesPerWrpBit, 31);
    return (WriteProtectionBits() >> bit & 1) == 0;
}

void Chip::Program(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    const Area area = AreaOf(address, bytes.size());
    if (area == Area::Sram) {
        Poke(address, bytes);
        if (stuckSramByte_ && *stuckSramByte_ - address < bytes.size())
            sram_[*stuckSramByte_ - kSramBase] = 0x00;
        return;
    }
    if (area != Area::Flash)
        throw std::out_of_range("stm32sim: program outside flash and SRAM");
    std::uint32_t offset = address - kFlashBase;
    for (const std::uint8_t b : bytes) {
        if (!PageWriteProtected(offset / part_.pageSize))
            flash_[offset] &= b;
        ++offset;
    }
}

void Chip::ErasePage(std::uint32_t page)
{
    if (page >= part_.PageCount() || PageWriteProtected(page))
        return;
    const auto first = flash_.begin() + static_cast<std::ptrdiff_t>(page * part_.pageSize);
    std::fill(first, first + part_.pageSize, 0xFF);
}

void Chip::SetStuckSramByte(std::uint32_t address)
{
    if (AreaOf(address, 1) != Area::Sram)
        throw std::out_of_range("stm32sim: no SRAM at that address");
    stuckSramByte_ = address;
    sram_[address - kSramBase] = 0x00;
}

void Chip::EraseAllPages()
{
    ++fullErases_;
    for (std::uint32_t page = 0; page < part_.PageCount(); ++page)
        ErasePage(page);
}

void Chip::ProgramOptionBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > kOptionBytesSize)
        throw std::out_of_range("stm32sim: option bytes are 16 bytes");
    OptionBytes programmed;
    programmed.fill(0xFF);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        programmed[i] = bytes[i];
        programmed[i + 1] = static_cast<std::uint8_t>(~bytes[i]);
    }
    Poke(kOptionBytesAddress, programmed);
}

}  // namespace stm32sim
