#pragma once

// The engine's ChipLink: the serial port layer (open, line settings, reads
// with a time-out per call, writes, purge, the DTR and RTS operations and the
// watchdog toggle), the reset wirings, the terminal-program hand-off, and the
// reports to the window. Its state lives in the EngineFields record.

#include "ChipLink.h"
#include "EngineFields.h"
#include "EngineHost.h"
#include "TickClock.h"

#include <atomic>

namespace brimvo {

class SerialChipLink final : public ChipLink {
public:
    // device and clock must outlive the link.
    SerialChipLink(EngineFields& fields, SerialDevice& device, TickClock& clock);

    // The host must be set before the first report and outlive the link.
    void SetHost(EngineHost* host);
    // From now on reports are dropped and reads and writes fail at once;
    // any thread may call it.
    void BeginShutdown();

    void SetLineFormat(const LineFormat& format) override;
    int OpenPort(std::int32_t baud) override;
    int ReformatPort(std::int32_t baud) override;
    int SetBaud(std::int32_t baud) override;
    void ClosePort() override;
    bool ReadByte(std::uint8_t& byte, std::uint32_t timeoutMs) override;
    bool ReadBytes(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs, std::size_t count) override;
    bool ExpectText(std::string_view text, std::uint32_t timeoutMs) override;
    bool WriteByte(std::uint8_t byte) override;
    bool WriteBytes(std::span<const std::uint8_t> bytes) override;
    bool WriteText(std::string_view text) override;
    void PurgePort() override;
    void ResetIntoBootLoader(bool startApplication) override;
    void ShowLine(std::string_view chinese, std::string_view english) override;
    void ReplaceLastLine(std::string_view chinese, std::string_view english) override;
    void ClearLines() override;
    void ShowProgress(std::int32_t progress) override;
    void BeepIfEnabled(std::uint32_t frequencyHz, std::uint32_t durationMs) override;
    void WriteEd1Text(const std::string& text) override;
    void AppendProgramLog(const std::string& text) override;
    bool StopRequested() override;
    bool TakeSerialNo() override;
    std::uint32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;
    std::uint32_t ElapsedMs() override;

    // ReportText as it stands, shown as a new result line.
    void ShowReportText();
    // Lets a separate terminal program release the port (data word 0) or
    // take it back (1).
    void NotifyTerminalTool(std::string_view text, std::uint32_t dataWord);
    // Toggles the watchdog line (every read and write calls it).
    void FeedWatchdog();
    void ClearDtr();
    void SetDtr();
    void ClearRts();
    void SetRts();

private:
    EngineHost* Host();
    void SetReadTimeouts(std::uint32_t timeoutMs);
    void DriveLine(ModemLine line, bool set);

    EngineFields& fields_;
    SerialDevice& device_;
    TickClock& clock_;
    std::atomic<EngineHost*> host_{nullptr};
    std::atomic<bool> closing_{false};
};

}  // namespace brimvo
