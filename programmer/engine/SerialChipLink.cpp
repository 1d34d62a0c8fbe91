// The engine's link: the serial port layer (open, line settings, reads with
// a time-out per call, writes, the DTR and RTS line operations and the
// watchdog toggle), the reports to the window, the stop flag and the clock.

#include "SerialChipLink.h"

#include <algorithm>
#include <stdexcept>

namespace brimvo {

SerialChipLink::SerialChipLink(EngineFields& fields, SerialDevice& device, TickClock& clock)
    : fields_(fields), device_(device), clock_(clock)
{
}

void SerialChipLink::SetLineFormat(const LineFormat& format)
{
    fields_.LineSettings.ByteSize = format.ByteSize;
    fields_.LineSettings.Parity = format.Parity;
    fields_.LineSettings.StopBits = format.StopBits;
    fields_.LineSettings.ParityCheck = false;
}

int SerialChipLink::OpenPort(std::int32_t baud)
{
    fields_.ReportText = "OpenPort:" + fields_.PortName;
    ClosePort();
    fields_.PortFailure = {};
    if (!device_.Open("/dev/" + fields_.PortName)) {
        fields_.PortErrorText = "No This comport Or In using!";
        fields_.PortFailure = device_.LastOpenFailure();
        return -1;
    }
    fields_.LineSettings.BaudRate = static_cast<std::uint32_t>(baud);
    if (baud <= 0 || !device_.ApplyLineSettings(fields_.LineSettings)) {
        fields_.PortErrorText = "Not Support Setting(bps/byte size etc)!";
        device_.Close();
        return -2;
    }
    // Opening a port raises DTR and RTS; put them back where the engine left
    // them, since they move only through the line operations.
    device_.SetModemLine(ModemLine::Dtr, fields_.DtrLevel != 0);
    device_.SetModemLine(ModemLine::Rts, fields_.RtsLevel != 0);
    fields_.PortHandle = device_.Handle();
    return 0;
}

int SerialChipLink::ReformatPort(std::int32_t baud)
{
    if (fields_.PortHandle == -1)
        return OpenPort(baud);
    fields_.LineSettings.BaudRate = static_cast<std::uint32_t>(baud);
    if (baud <= 0 || !device_.ApplyLineSettings(fields_.LineSettings)) {
        fields_.PortErrorText = "Not Support Setting(bps/byte size etc)!";
        ClosePort();
        return -2;
    }
    return 0;
}

int SerialChipLink::SetBaud(std::int32_t baud)
{
    if (fields_.PortHandle == -1)
        return OpenPort(baud);
    SerialLineSettings current;
    if (!device_.ReadLineSettings(current))
        return -2;
    current.BaudRate = static_cast<std::uint32_t>(baud);
    if (baud <= 0 || !device_.ApplyLineSettings(current)) {
        fields_.PortErrorText = "Not Support Setting(bps/byte size etc)!";
        ClosePort();
        return -2;
    }
    return 0;
}

void SerialChipLink::ClosePort()
{
    device_.Close();
    fields_.PortHandle = -1;
}

void SerialChipLink::SetReadTimeouts(std::uint32_t timeoutMs)
{
    // A read returns at once with what has arrived, or waits this long for
    // the first byte.
    fields_.Timeouts.ReadIntervalTimeout = 0xFFFFFFFFu;
    fields_.Timeouts.ReadTotalTimeoutMultiplier = 0xFFFFFFFFu;
    fields_.Timeouts.ReadTotalTimeoutConstant = timeoutMs;
}

bool SerialChipLink::ReadByte(std::uint8_t& byte, std::uint32_t timeoutMs)
{
    if (closing_)
        return false;
    FeedWatchdog();
    SetReadTimeouts(timeoutMs);
    return device_.Read(&byte, 1, fields_.Timeouts.ReadTotalTimeoutConstant) == 1;
}

bool SerialChipLink::ReadBytes(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs, std::size_t count)
{
    SetReadTimeouts(timeoutMs);
    fields_.LastReadCount = 0;
    if (count > buffer.size())
        return false;
    std::size_t position = 0;
    while (count > 0) {
        if (closing_)
            return false;
        FeedWatchdog();
        const long n = device_.Read(buffer.data() + position, count, fields_.Timeouts.ReadTotalTimeoutConstant);
        if (n <= 0)
            return false;
        const auto received = static_cast<std::size_t>(n);
        if (received >= count)
            return true;
        fields_.LastReadCount += static_cast<std::int32_t>(received);
        position += received;
        count -= received;
    }
    return true;
}

bool SerialChipLink::ExpectText(std::string_view text, std::uint32_t timeoutMs)
{
    const std::size_t n = text.size();
    if (n >= 256)
        return false;
    fields_.TextBuffer.fill(0);
    const bool ok = ReadBytes(fields_.TextBuffer, timeoutMs, n);
    fields_.TextBuffer.back() = 0;
    return ok && std::equal(text.begin(), text.end(), fields_.TextBuffer.begin(),
                            [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

bool SerialChipLink::WriteByte(std::uint8_t byte)
{
    return WriteBytes(std::span<const std::uint8_t>(&byte, 1));
}

bool SerialChipLink::WriteBytes(std::span<const std::uint8_t> bytes)
{
    if (closing_)
        return false;
    FeedWatchdog();
    const auto count = static_cast<std::uint32_t>(bytes.size());
    const std::uint32_t timeout = fields_.Timeouts.WriteTotalTimeoutConstant + fields_.Timeouts.WriteTotalTimeoutMultiplier * count;
    return device_.Write(bytes.data(), bytes.size(), timeout);
}

bool SerialChipLink::WriteText(std::string_view text)
{
    return WriteBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void SerialChipLink::PurgePort()
{
    device_.Purge();
}

void SerialChipLink::FeedWatchdog()
{
    if (!fields_.Controls.cbISPEN_WDT)
        return;
    if (fields_.WatchdogLine == 1) {
        if (fields_.RtsLevel != 0)
            ClearRts();
        else
            SetRts();
    } else if (fields_.WatchdogLine == 2) {
        if (fields_.DtrLevel != 0)
            ClearDtr();
        else
            SetDtr();
    }
}

void SerialChipLink::ClearDtr()
{
    device_.SetModemLine(ModemLine::Dtr, false);
    fields_.DtrLevel = 0;
}

void SerialChipLink::SetDtr()
{
    device_.SetModemLine(ModemLine::Dtr, true);
    fields_.DtrLevel = 1;
}

// Moving RTS writes DTR again with its recorded level.
void SerialChipLink::ClearRts()
{
    device_.SetModemLine(ModemLine::Rts, false);
    fields_.RtsLevel = 0;
    device_.SetModemLine(ModemLine::Dtr, fields_.DtrLevel != 0);
}

void SerialChipLink::SetRts()
{
    device_.SetModemLine(ModemLine::Rts, true);
    fields_.RtsLevel = 1;
    device_.SetModemLine(ModemLine::Dtr, fields_.DtrLevel != 0);
}

void SerialChipLink::DriveLine(ModemLine line, bool set)
{
    if (line == ModemLine::Dtr)
        set ? SetDtr() : ClearDtr();
    else
        set ? SetRts() : ClearRts();
}

void SerialChipLink::SetHost(EngineHost* host)
{
    host_ = host;
}

void SerialChipLink::BeginShutdown()
{
    closing_ = true;
}

// Null once the engine is shutting down: the window may be waiting for the
// engine thread and could never run the report.
EngineHost* SerialChipLink::Host()
{
    if (closing_)
        return nullptr;
    EngineHost* host = host_;
    if (host == nullptr)
        throw std::logic_error("engine has no host");
    return host;
}

void SerialChipLink::ShowLine(std::string_view chinese, std::string_view english)
{
    if (fields_.Controls.LanguageIndex == 0)
        fields_.ReportText = chinese;
    else if (fields_.Controls.LanguageIndex == 1)
        fields_.ReportText = english;
    ShowReportText();
}

void SerialChipLink::ReplaceLastLine(std::string_view chinese, std::string_view english)
{
    if (EngineHost* host = Host())
        host->DeleteLastResultLine();
    ShowLine(chinese, english);
}

void SerialChipLink::ShowReportText()
{
    if (EngineHost* host = Host())
        host->ShowEngineMessage(fields_.ReportText);
}

void SerialChipLink::ClearLines()
{
    if (EngineHost* host = Host())
        host->ClearResultLines();
}

void SerialChipLink::ShowProgress(std::int32_t progress)
{
    fields_.Progress = progress;
    if (EngineHost* host = Host())
        host->ShowEngineProgress(progress);
}

void SerialChipLink::BeepIfEnabled(std::uint32_t frequencyHz, std::uint32_t durationMs)
{
    if (!fields_.Controls.menuBeepEnable)
        return;
    if (EngineHost* host = Host())
        host->Beep(frequencyHz, durationMs);
}

void SerialChipLink::WriteEd1Text(const std::string& text)
{
    if (EngineHost* host = Host())
        host->WriteEd1Text(text);
}

void SerialChipLink::AppendProgramLog(const std::string& text)
{
    if (EngineHost* host = Host())
        host->AppendProgramLog(text);
}

bool SerialChipLink::TakeSerialNo()
{
    EngineHost* host = Host();
    // Shutting down: the chip is left as it is.
    return host != nullptr && host->TakeSerialNo();
}

bool SerialChipLink::StopRequested()
{
    return fields_.StopFlag != 0 || fields_.AbortFlag != 0 || closing_;
}

std::uint32_t SerialChipLink::TickCount()
{
    return clock_.TickCount();
}

void SerialChipLink::Sleep(std::uint32_t ms)
{
    if (!closing_)
        clock_.Sleep(ms);
}

std::uint32_t SerialChipLink::ElapsedMs()
{
    return clock_.TickCount() - fields_.MissionStartTick;
}

}  // namespace brimvo
