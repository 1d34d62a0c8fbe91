#include "reply_port.h"

#include <algorithm>

namespace brimvo::fuzz {

bool ReplyPort::ApplyLineSettings(const SerialLineSettings& settings)
{
    settings_ = settings;
    return true;
}

bool ReplyPort::ReadLineSettings(SerialLineSettings& settings)
{
    settings = settings_;
    return true;
}

long ReplyPort::Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs)
{
    return test::ReadQueued(readable_, buffer, max, clock_, timeoutMs);
}

bool ReplyPort::Write(const std::uint8_t*, std::size_t, std::uint32_t)
{
    if (next_ < size_) {
        const std::size_t length = std::min<std::size_t>(data_[next_], size_ - next_ - 1);
        readable_.insert(readable_.end(), data_ + next_ + 1, data_ + next_ + 1 + length);
        next_ += 1 + length;
    }
    return true;
}

FuzzEngine::FuzzEngine(const std::uint8_t* data, std::size_t size)
    : port(clock, data, size), engine(std::make_unique<rscom>(port, clock))
{
    engine->SetHost(&host);
    engine->PortName = "ttyS9";
    engine->Controls = host.controls;
}

}  // namespace brimvo::fuzz
