#include "EngineFakes.h"

#include <algorithm>

namespace brimvo::test {

std::string HexList(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void ExpectStmSync(ScriptedPort& port)
{
    port.Expect({0x7F}, kStmAck);
    port.Expect({0x7F}, kStmAck);
}

void ExpectStmIdentity(ScriptedPort& port)
{
    port.Expect({0x00, 0xFF}, kStmGetReply);
    port.Expect({0x01, 0xFE}, kStmGetVersionReply);
    port.Expect({0x02, 0xFD}, kStmGetIdReply);
}

void ExpectStmRead(ScriptedPort& port, const Bytes& address, std::uint8_t countMinusOne, const Bytes& data)
{
    port.Expect({0x11, 0xEE}, kStmAck);
    port.Expect(address, kStmAck);
    port.Expect({countMinusOne, static_cast<std::uint8_t>(~countMinusOne)}, Join(kStmAck, data));
}

void ExpectStmConnect(ScriptedPort& port, bool readProtected)
{
    ExpectStmSync(port);
    ExpectStmIdentity(port);
    if (readProtected) {
        port.Expect({0x11, 0xEE}, kStmNack);
        return;
    }
    ExpectStmRead(port, {0x1F, 0xFF, 0xF7, 0xE0, 0xF7}, 19, kStmChipInfo);
    ExpectStmRead(port, {0x1F, 0xFF, 0xF8, 0x00, 0x18}, 15, kStmOptionBytes);
}

FakeTerminal::FakeTerminal(const std::string& folder, const std::string& className, const std::string& title,
                           std::function<void(const CopyDataMessage&)> onMessage)
    : endpoint_(folder, className, title), onMessage_(std::move(onMessage))
{
    thread_ = std::thread([this] {
        // Recorded before the acknowledge, so a sender that got it back
        // finds the message here.
        const auto record = [this](const CopyDataMessage& message) {
            if (onMessage_)
                onMessage_(message);
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
        };
        while (!stop_)
            endpoint_.Receive(20, record);
    });
}

FakeTerminal::~FakeTerminal()
{
    stop_ = true;
    thread_.join();
}

std::vector<CopyDataMessage> FakeTerminal::Messages()
{
    std::lock_guard lock(mutex_);
    return messages_;
}

void FakeClock::Sleep(std::uint32_t ms)
{
    now += ms;
    if (log != nullptr)
        log->Add("sleep " + std::to_string(ms));
}

void RecordingHost::ShowEngineMessage(const std::string& line)
{
    resultList.push_back(line);
    shown.push_back(line);
    if (log != nullptr)
        log->Add("line:" + line);
}

void RecordingHost::DeleteLastResultLine()
{
    if (!resultList.empty())
        resultList.pop_back();
    if (log != nullptr)
        log->Add("delete");
}

void RecordingHost::ClearResultLines()
{
    resultList.clear();
    if (log != nullptr)
        log->Add("clear");
}

void ScriptedPort::Expect(Bytes bytes, Bytes reply, std::uint32_t delayMs)
{
    script_.push_back({std::move(bytes), std::move(reply), delayMs});
}

bool ScriptedPort::Open(const std::string& path)
{
    ++opens;
    openedPath = path;
    open_ = openSucceeds;
    if (log_ != nullptr)
        log_->Add("open");
    return open_;
}

void ScriptedPort::Close()
{
    ++closeCalls;
    if (open_ && log_ != nullptr)
        log_->Add("close");
    if (open_)
        ++closes;
    open_ = false;
}

bool ScriptedPort::ApplyLineSettings(const SerialLineSettings& settings)
{
    applied = settings;
    return settingsSucceed;
}

bool ScriptedPort::ReadLineSettings(SerialLineSettings& settings)
{
    settings = applied;
    return true;
}

long ScriptedPort::Read(std::uint8_t* buffer, std::size_t max, std::uint32_t timeoutMs)
{
    if (!open_)
        return -1;
    if (log_ != nullptr)
        log_->Add("read");
    if (readable_.empty() && !arrivals_.empty() && arrivals_.front().at <= clock_.now + timeoutMs) {
        clock_.now = std::max(clock_.now, arrivals_.front().at);
        readable_ = std::move(arrivals_.front().bytes);
        arrivals_.pop_front();
    }
    return ReadQueued(readable_, buffer, max, clock_, timeoutMs);
}

bool ScriptedPort::Write(const std::uint8_t* data, std::size_t count, std::uint32_t)
{
    if (!open_)
        return false;
    const Bytes written(data, data + count);
    sent.insert(sent.end(), written.begin(), written.end());
    if (log_ != nullptr)
        log_->Add("write " + HexList(written));
    pending_.insert(pending_.end(), written.begin(), written.end());
    while (!script_.empty() && pending_.size() >= script_.front().sent.size()) {
        Step step = std::move(script_.front());
        script_.pop_front();
        const Bytes head(pending_.begin(), pending_.begin() + static_cast<long>(step.sent.size()));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(step.sent.size()));
        if (head != step.sent) {
            mismatches.push_back("expected " + HexList(step.sent) + ", got " + HexList(head));
            script_.clear();
            break;
        }
        if (!step.reply.empty())
            arrivals_.push_back({clock_.now + step.delayMs, std::move(step.reply)});
    }
    if (script_.empty() && !pending_.empty()) {
        mismatches.push_back("unexpected " + HexList(pending_));
        pending_.clear();
    }
    if (onWrite)
        onWrite(written);
    return true;
}

void ScriptedPort::Purge()
{
    ++purges;
    readable_.clear();
    // Bytes still on their way are not in the queue yet; a purge cannot drop them.
    std::erase_if(arrivals_, [this](const Arrival& a) { return a.at <= clock_.now; });
    if (log_ != nullptr)
        log_->Add("purge");
}

void ScriptedPort::SetModemLine(ModemLine line, bool set)
{
    if (log_ != nullptr)
        log_->Add(std::string(line == ModemLine::Dtr ? "DTR" : "RTS") + (set ? "+" : "-"));
}

}  // namespace brimvo::test
