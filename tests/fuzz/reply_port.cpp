#include "reply_port.h"

#include <algorithm>

namespace brimvo::fuzz {

void ReplyPort::Reset(const std::uint8_t* data, std::size_t size)
{
    data_ = data;
    size_ = size;
    next_ = 0;
    readable_.clear();
}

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

FuzzEngine::FuzzEngine()
{
    engine_.SetHost(&host_);
    engine_.PortName = "ttyS9";
}

rscom& FuzzEngine::Start(const std::uint8_t* data, std::size_t size)
{
    port_.Close();
    port_.Reset(data, size);
    host_ = test::RecordingHost{};
    engine_.Controls = host_.controls;
    engine_.StopFlag = 0;
    return engine_;
}

}  // namespace brimvo::fuzz
