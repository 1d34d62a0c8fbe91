#include "ChipModelPort.h"

#include <algorithm>

namespace brimvo::test {

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;
// The engine's tick starts away from zero, as a machine's does.
constexpr std::uint32_t kTickAtPowerOn = 100'000;

}  // namespace

std::uint32_t ChipModelClock::TickCount()
{
    return kTickAtPowerOn + static_cast<std::uint32_t>(line_.now() / kNsPerMs);
}

void ChipModelClock::Sleep(std::uint32_t ms) { line_.runUntil(line_.now() + ms * kNsPerMs); }

bool ChipModelPort::Open(const std::string&)
{
    open_ = true;
    return true;
}

bool ChipModelPort::ApplyLineSettings(const SerialLineSettings& settings)
{
    settings_ = settings;
    chipmodel::FrameFormat format;
    format.baud = settings.BaudRate;
    format.dataBits = settings.ByteSize;
    format.parity = settings.Parity != SerialParity::None;
    format.stopBits = settings.StopBits == SerialStopBits::Two ? 2 : 1;
    line_.setHostFormat(format);
    return true;
}

bool ChipModelPort::ReadLineSettings(SerialLineSettings& settings)
{
    settings = settings_;
    return true;
}

long ChipModelPort::Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs)
{
    if (!open_)
        return -1;
    if (!line_.runUntilByte(line_.now() + timeoutMs * kNsPerMs))
        return 0;
    const auto bytes = line_.take(max);
    std::copy(bytes.begin(), bytes.end(), buffer);
    return static_cast<long>(bytes.size());
}

bool ChipModelPort::Write(const std::uint8_t* data, std::size_t count, std::uint32_t)
{
    if (!open_)
        return false;
    line_.send(std::span(data, count));
    return true;
}

}  // namespace brimvo::test
