#include "LoaderFirmware.h"

#include "Bootloader.h"
#include "ThreadPriority.h"
#include "LoaderImages.h"

extern "C" {
#include "loader_core.h"
}

#include <algorithm>

namespace stm32sim {

namespace {

// The host sends the RAM loader two stop bits; the loaders send one.
constexpr unsigned kRamReceiveBits = 11;
constexpr unsigned kBits = 10;

std::chrono::steady_clock::duration ByteTime(unsigned baud, unsigned bits)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(bits) / std::max(baud, 1u)));
}

LoaderFirmware& Self(void* ctx)
{
    return *static_cast<LoaderFirmware*>(ctx);
}

loader_port PortOf(LoaderFirmware& firmware, const Chip& chip)
{
    loader_port port{};
    port.ctx = &firmware;
    port.read_byte = [](void* ctx, std::uint32_t ms) { return Self(ctx).ReadByte(ms); };
    port.write = [](void* ctx, const std::uint8_t* bytes, std::uint32_t count) {
        Self(ctx).Write(std::span(bytes, count));
    };
    port.set_baud = [](void* ctx, std::uint32_t baud) { Self(ctx).SetBaud(baud); };
    port.read_memory = [](void* ctx, std::uint32_t address, std::uint8_t* out, std::uint32_t count) {
        Self(ctx).ReadMemory(address, out, count);
    };
    port.erase_page = [](void* ctx, std::uint32_t address) { return Self(ctx).ErasePage(address); };
    port.program = [](void* ctx, std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count) {
        return Self(ctx).Program(address, bytes, count);
    };
    port.write_options = [](void* ctx, const std::uint8_t* values) { return Self(ctx).WriteOptions(values); };
    port.read_options = [](void* ctx, std::uint8_t* values) { Self(ctx).ReadOptions(values); };
    port.entropy = [](void* ctx) { return Self(ctx).Entropy(); };
    port.reset = [](void* ctx) { Self(ctx).Reset(); };
    port.flash_base = kFlashBase;
    port.flash_size = chip.Part().FlashBytes();
    port.page_size = chip.Part().pageSize;
    return port;
}

bool SameExcept(std::span<const std::uint8_t> memory, std::span<const std::uint8_t> image, std::size_t skipFrom,
                std::size_t skipCount)
{
    for (std::size_t i = 0; i < image.size(); ++i) {
        if ((i < skipFrom || i >= skipFrom + skipCount) && memory[i] != image[i])
            return false;
    }
    return true;
}

}  // namespace

bool HoldsRamLoader(const Chip& chip)
{
    const auto image = brimvo::RamLoaderImage();
    if (chip.AreaOf(kRamLoaderAddress, image.size()) != Chip::Area::Sram)
        return false;
    return SameExcept(chip.Peek(kRamLoaderAddress, image.size()), image, brimvo::RamLoaderBaudOffset, 4);
}

bool HoldsIapLoader(const Chip& chip)
{
    const auto image = brimvo::IapLoaderImage();
    return SameExcept(chip.Peek(kFlashBase, image.size()), image, brimvo::IapStampOffset, brimvo::IapStampSize);
}

LoaderFirmware::LoaderFirmware(Kind kind, Chip& chip, std::mutex& chipMutex, Transmit transmit, bool pace)
    : kind_(kind), chip_(chip), chipMutex_(chipMutex), transmit_(std::move(transmit)), pace_(pace)
{
    thread_ = std::thread([this] { Run(); });
}

LoaderFirmware::~LoaderFirmware()
{
    {
        std::lock_guard lock(mutex_);
        halting_ = true;
    }
    heard_.notify_all();
    thread_.join();
}

void LoaderFirmware::Run()
{
    // The loader runs on the chip's processor: as the server's thread, it
    // must not wait behind the host's work.
    brimvo::RaiseThreadPriorityToTimeCritical();
    loader_port port;
    std::vector<std::uint8_t> stamp;
    std::uint32_t jobSteps = 0;
    {
        std::lock_guard lock(chipMutex_);
        port = PortOf(*this, chip_);
        stamp = chip_.Peek(kFlashBase + brimvo::IapStampOffset, brimvo::IapStampSize);
        const auto word = chip_.Peek(kRamLoaderAddress + brimvo::RamLoaderBaudOffset, 4);
        jobSteps = word[0] | word[1] << 8 | word[2] << 16 | static_cast<std::uint32_t>(word[3]) << 24;
    }
    if (kind_ == Kind::Ram) {
        // As the loader's start code does.
        const std::uint32_t baud = jobSteps == 0 || jobSteps == 0xFFFFFFFF ? 115200 : jobSteps * 9600;
        ram_loader_run(&port, baud);
    } else {
        while (!resetRequested_ && !halting_) {
            if (iap_loader_listen(&port, 300)) {
                iap_loader_serve(&port, stamp.data());
            } else if (!halting_) {
                break;  // no handshake: the application starts
            }
        }
    }
    finished_ = true;
}

void LoaderFirmware::Receive(std::span<const std::uint8_t> bytes, unsigned lineBaud)
{
    {
        std::lock_guard lock(mutex_);
        const auto byteTime = ByteTime(lineBaud, kind_ == Kind::Ram ? kRamReceiveBits : kBits);
        for (std::uint8_t byte : bytes) {
            receiveFree_ = std::max(Clock::now(), receiveFree_) + byteTime;
            inbox_.push_back({byte, lineBaud, pace_ ? receiveFree_ : Clock::time_point{}});
        }
    }
    heard_.notify_all();
}

int LoaderFirmware::ReadByte(std::uint32_t timeoutMs)
{
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (halting_)
            return LOADER_HALT;
        // Bytes at another speed are lost; the next one counts once whole.
        while (!inbox_.empty() && inbox_.front().baud != baud_)
            inbox_.pop_front();
        const auto now = Clock::now();
        if (!inbox_.empty() && inbox_.front().ready <= now) {
            const std::uint8_t byte = inbox_.front().byte;
            inbox_.pop_front();
            return byte;
        }
        if (now >= deadline)
            return LOADER_TIMEOUT;
        heard_.wait_until(lock, inbox_.empty() ? deadline : std::min(deadline, inbox_.front().ready));
    }
}

void LoaderFirmware::Write(std::span<const std::uint8_t> bytes)
{
    if (pace_) {
        sendFree_ = std::max(Clock::now(), sendFree_) + static_cast<int>(bytes.size()) * ByteTime(baud_, kBits);
        if (!PaceUntil(sendFree_))
            return;
    }
    transmit_(bytes, baud_);
}

bool LoaderFirmware::PaceUntil(Clock::time_point then)
{
    std::unique_lock lock(mutex_);
    return !heard_.wait_until(lock, then, [this] { return halting_; });
}

void LoaderFirmware::SetBaud(unsigned baud)
{
    // Bytes heard before the change were sent at the old speed, apart from
    // those of a host that has changed already: on a chip they come later.
    std::lock_guard lock(mutex_);
    baud_ = baud;
    std::erase_if(inbox_, [baud](const Heard& heard) { return heard.baud != baud; });
}

void LoaderFirmware::ReadMemory(std::uint32_t address, std::uint8_t* out, std::uint32_t count)
{
    std::lock_guard lock(chipMutex_);
    const auto bytes = chip_.Peek(address, count);
    std::copy(bytes.begin(), bytes.end(), out);
}

int LoaderFirmware::ErasePage(std::uint32_t address)
{
    if (pace_)
        PaceUntil(Clock::now() + kPageEraseTime);
    std::lock_guard lock(chipMutex_);
    chip_.ErasePage((address - kFlashBase) / chip_.Part().pageSize);
    return 0;
}

int LoaderFirmware::Program(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count)
{
    if (pace_)
        PaceUntil(Clock::now() + static_cast<int>(count / 2) * kHalfWordProgramTime);
    std::lock_guard lock(chipMutex_);
    if (chip_.AreaOf(address, count) != Chip::Area::Flash)
        return -1;
    const std::span data(bytes, count);
    chip_.Program(address, data);
    return std::ranges::equal(chip_.Peek(address, count), data) ? 0 : -1;
}

int LoaderFirmware::WriteOptions(const std::uint8_t* values)
{
    std::lock_guard lock(chipMutex_);
    std::array<std::uint8_t, kOptionBytesSize> bytes{};
    for (std::size_t i = 0; i < 8; ++i)
        bytes[2 * i] = values[i];
    chip_.ProgramOptionBytes(bytes);
    return 0;
}

void LoaderFirmware::ReadOptions(std::uint8_t* values)
{
    std::lock_guard lock(chipMutex_);
    const OptionBytes options = chip_.Options();
    for (std::size_t i = 0; i < 8; ++i)
        values[i] = options[2 * i];
}

std::uint32_t LoaderFirmware::Entropy()
{
    entropy_ = entropy_ * 1664525u + 1013904223u;
    return entropy_;
}

void LoaderFirmware::Reset()
{
    resetRequested_ = true;
}

}  // namespace stm32sim
