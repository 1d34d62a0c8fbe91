#include "ChipModelPort.h"

#include <algorithm>

namespace chipmodel {

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;
// The engine's tick starts away from zero, as a machine's does.
constexpr std::uint32_t kTickAtPowerOn = 100'000;

}  // namespace

std::uint32_t ChipModelClock::TickCount()
{
    return kTickAtPowerOn + static_cast<std::uint32_t>(model_.Now() / kNsPerMs);
}

void ChipModelClock::Sleep(std::uint32_t ms) { model_.RunUntil(model_.Now() + ms * kNsPerMs); }

bool ChipModelPort::Open(const std::string&)
{
    open_ = true;
    return true;
}

bool ChipModelPort::ApplyLineSettings(const brimvo::SerialLineSettings& settings)
{
    settings_ = settings;
    FrameFormat format;
    format.baud = settings.BaudRate;
    format.dataBits = settings.ByteSize;
    format.parity = settings.Parity != brimvo::SerialParity::None;
    format.stopBits = settings.StopBits == brimvo::SerialStopBits::Two ? 2 : 1;
    model_.SetHostFormat(format);
    frameNs_ = FrameTimeNs(format);
    return true;
}

bool ChipModelPort::ReadLineSettings(brimvo::SerialLineSettings& settings)
{
    settings = settings_;
    return true;
}

long ChipModelPort::Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs)
{
    if (!open_)
        return -1;
    if (!model_.RunUntilHostByte(model_.Now() + timeoutMs * kNsPerMs))
        return 0;
    const auto bytes = model_.TakeHostBytes(max);
    std::copy(bytes.begin(), bytes.end(), buffer);
    wireNs += bytes.size() * frameNs_;
    return static_cast<long>(bytes.size());
}

bool ChipModelPort::Write(const std::uint8_t* data, std::size_t count, std::uint32_t)
{
    if (!open_)
        return false;
    model_.HostSend(std::span(data, count));
    wireNs += count * frameNs_;
    return true;
}

}  // namespace chipmodel
