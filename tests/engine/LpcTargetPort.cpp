#include "LpcTargetPort.h"

namespace brimvo::test {

bool LpcTargetPort::Open(const std::string&)
{
    open_ = true;
    chattering_ = false;
    readable_.clear();
    if (resetOnOpen)
        chip_.Reset();
    return true;
}

bool LpcTargetPort::ApplyLineSettings(const SerialLineSettings& settings)
{
    settings_ = settings;
    bauds.push_back(settings.BaudRate);
    return true;
}

bool LpcTargetPort::ReadLineSettings(SerialLineSettings& settings)
{
    settings = settings_;
    return true;
}

long LpcTargetPort::Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs)
{
    if (!open_)
        return -1;
    if (chattering_ && readable_.empty())
        readable_.assign(64, 'x');
    return ReadQueued(readable_, buffer, max, clock_, timeoutMs);
}

bool LpcTargetPort::Write(const std::uint8_t* data, std::size_t count, std::uint32_t)
{
    if (!open_)
        return false;
    const std::string text(data, data + count);
    if (!chatterAfter.empty() && text.find(chatterAfter) != std::string::npos)
        chattering_ = true;
    const Bytes answer = chip_.Feed(Bytes(data, data + count));
    readable_.insert(readable_.end(), answer.begin(), answer.end());
    const Bytes sent = chip_.RunStartedProgram();
    readable_.insert(readable_.end(), sent.begin(), sent.end());
    return true;
}

}  // namespace brimvo::test
