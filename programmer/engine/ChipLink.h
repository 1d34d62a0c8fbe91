#pragma once

// What a protocol client (ST boot loader, STM32 jobs, LPC ISP, loader link)
// may do with the line to the chip and with the window during a mission.
// The engine gives each client one ChipLink (SerialChipLink over the serial
// port, the clock and the window) and one EngineFields record; tests give
// it the same over a scripted port and a fake clock.
//
// Rules for clients:
// - A client is a class of its own in its own file, built with
//   (ChipLink& link, EngineFields& fields) and, where it needs another
//   client's operations, a reference to that client (the STM32 jobs take the
//   StmBootLoader). It keeps the Parts' function names for its operations.
// - The chip information (FlashKB, SramKB, ChipUid, ChipPid, BootVersion...),
//   the image (FirmwareImage, ImageStart, ImageEnd, ImageLength, ImageBase,
//   FilePath), the job's inputs and outputs (Baud, RequestedBaud, Progress,
//   MissionStartTick, SerialIdBuffer, STM32OptionBytes, the LPC and IAP
//   fields) and the window's controls for the mission (Controls) are read
//   and written in the EngineFields record: it is the hand-over area that
//   the window and the other clients see. A client keeps in members only
//   working values nobody else reads.
// - ReceiveBuffer, SendBuffer and TextBuffer of the record are the shared
//   I/O areas; ReadBytes leaves LastReadCount there, ShowLine leaves
//   ReportText, a failed OpenPort leaves PortErrorText (and, when the port
//   itself would not open, its cause in PortFailure).
// - Every call runs on the engine thread. Reports wait until the window has
//   shown them. Once the engine is being destroyed, reports are dropped and
//   reads and writes fail at once, so a client's loop ends by itself.

#include "SerialDevice.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brimvo {

// Data bits, parity and stop bits of the line. Received parity is never
// checked: only the sent parity bit follows Parity.
struct LineFormat {
    std::uint8_t ByteSize = 8;
    SerialParity Parity = SerialParity::None;
    SerialStopBits StopBits = SerialStopBits::One;
};
inline constexpr LineFormat Line8N1{8, SerialParity::None, SerialStopBits::One};
inline constexpr LineFormat Line8E1{8, SerialParity::Even, SerialStopBits::One};
inline constexpr LineFormat Line8N2{8, SerialParity::None, SerialStopBits::Two};

class ChipLink {
public:
    virtual ~ChipLink() = default;

    // --- Line settings -------------------------------------------------------------

    // The frame format the next OpenPort applies (the port stays as it is).
    virtual void SetLineFormat(const LineFormat& format) = 0;
    // Opens /dev/<PortName> at baud with the frame format set last; DTR and
    // RTS keep their recorded levels. 0 ok; -1 no such port or in use; -2
    // settings refused (or the port runs more than 2 % away from baud); the
    // reason is left in PortErrorText, and for -1 the cause in PortFailure.
    virtual int OpenPort(std::int32_t baud) = 0;
    // Applies the frame format set last and baud to the open port without
    // closing it (a reopen moves DTR and RTS, which may reset the chip);
    // opens the port when none is open. Results as OpenPort.
    virtual int ReformatPort(std::int32_t baud) = 0;
    // Changes only the speed of the open port (opens it when none is open).
    // 0 ok; -2 when the port's settings cannot be read (the port stays
    // open) or the speed is refused (the port is closed, PortErrorText set).
    virtual int SetBaud(std::int32_t baud) = 0;
    virtual void ClosePort() = 0;

    // --- Reads and writes (each feeds the watchdog line first) ----------------------

    // True when one byte arrived within timeoutMs.
    virtual bool ReadByte(std::uint8_t& byte, std::uint32_t timeoutMs) = 0;
    // Reads count bytes into the start of buffer; each chunk may wait up to
    // timeoutMs for its first byte, there is no total limit. False on a
    // time-out, with LastReadCount holding the bytes of the earlier chunks;
    // false at once when count exceeds the buffer.
    virtual bool ReadBytes(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs, std::size_t count) = 0;
    // True when exactly the bytes of text arrive (into TextBuffer); a text of
    // 256 bytes or more fails without reading.
    virtual bool ExpectText(std::string_view text, std::uint32_t timeoutMs) = 0;
    // True when the port took every byte; nothing is read back.
    virtual bool WriteByte(std::uint8_t byte) = 0;
    virtual bool WriteBytes(std::span<const std::uint8_t> bytes) = 0;
    virtual bool WriteText(std::string_view text) = 0;
    // Drops what waits in either direction.
    virtual void PurgePort() = 0;

    // --- Reset wiring ----------------------------------------------------------------

    // Resets the chip through DTR and RTS in the wiring of
    // Controls.cbRtsDtrUsage, into the boot loader (false) or the
    // application (true), showing each step; sets the watchdog line that
    // every later read and write toggles while Controls.cbISPEN_WDT is on.
    virtual void ResetIntoBootLoader(bool startApplication) = 0;

    // --- Reports to the window -----------------------------------------------------

    // The text for Controls.LanguageIndex (0 Chinese, 1 English; another
    // index keeps ReportText as it was) goes into ReportText and is added to
    // the result list.
    virtual void ShowLine(std::string_view chinese, std::string_view english) = 0;
    // The same after deleting the last result line (counters rewritten in place).
    virtual void ReplaceLastLine(std::string_view chinese, std::string_view english) = 0;
    // Empties the result list.
    virtual void ClearLines() = 0;
    // Sets Progress (0-100) and shows it.
    virtual void ShowProgress(std::int32_t progress) = 0;
    // Sounds the beep when the window's menuBeepEnable is on.
    virtual void BeepIfEnabled(std::uint32_t frequencyHz, std::uint32_t durationMs) = 0;
    // Puts text into the window's edit ed1 (not a result line).
    virtual void WriteEd1Text(const std::string& text) = 0;
    // Appends a line to the program log.
    virtual void AppendProgramLog(const std::string& text) = 0;

    // --- Stop flag and clock -----------------------------------------------------------

    // A stop was asked for (StopFlag or AbortFlag) or the engine is being
    // destroyed; every loop polls it at its next step.
    virtual bool StopRequested() = 0;
    // Asks the host for the chip's serial number (EngineHost::TakeSerialNo).
    virtual bool TakeSerialNo() { return true; }
    // Milliseconds of a monotonic 32-bit tick; MissionStartTick takes it.
    virtual std::uint32_t TickCount() = 0;
    virtual void Sleep(std::uint32_t ms) = 0;
    // Milliseconds since MissionStartTick.
    virtual std::uint32_t ElapsedMs() = 0;
};

}  // namespace brimvo
