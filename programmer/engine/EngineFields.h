#pragma once

// The engine's hand-over area as a plain record: the window and the handheld
// code write a job's inputs here while the engine is idle; the protocol
// clients read the inputs and leave their results here. rscom is this record
// plus the thread; each client gets a reference to it.

#include "EngineHost.h"
#include "JobOutcome.h"
#include "SerialDevice.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brimvo {

// AutoProgramWord's value that asks the window (or the command line) for the
// next run of continuous programming.
inline constexpr std::uint32_t NextChipRequest = 0x55AA6699;

struct EngineFields {
    static constexpr std::size_t FirmwareImageSize = 1048576;

    // --- The port (kept by the link, SerialChipLink) ----------------------------
    int PortHandle = -1;
    SerialLineSettings LineSettings;
    SerialTimeouts Timeouts;
    std::uint32_t CommMask = 5;  // received-byte and sent-empty events; termios has no event mask
    std::string PortName = "Com0";  // device name under /dev: ttyUSB0, pts/3
    std::array<std::uint8_t, 16384> ReceiveBuffer{};
    std::array<std::uint8_t, 1024> SendBuffer{};
    std::string ReportText;
    std::int32_t WatchdogLine = 0;  // 0 none, 1 RTS, 2 DTR
    std::int32_t LastReadCount = 0;
    std::array<std::uint8_t, 512> TextBuffer{};
    std::string PortErrorText;
    // Why the last open of the port failed (Cause None when the port opened,
    // or when only its settings were refused); ReportPortOpenError shows it.
    PortOpenFailure PortFailure;
    // Last levels written to DTR and RTS (1 set, 0 cleared); kept across ports.
    std::uint8_t DtrLevel = 0;
    std::uint8_t RtsLevel = 0;
    // Where terminal windows register; empty: TerminalWindowFolder().
    std::string TerminalFolder;

    // --- LPC ISP -----------------------------------------------------------------
    std::int32_t LpcBaud = 0;
    std::int32_t LpcCrystalKHz = 0;
    std::int32_t LpcCurrentBaud = 0;
    std::string LpcErrorText;
    std::string LpcBootVersion;
    std::string LpcPartIdText;
    std::int32_t LpcPartNumber = 0;
    std::int32_t LpcStatus = 0;
    // Row of LpcChipTable that the last identification found; kept for the
    // whole run of the program.
    std::optional<std::size_t> LpcChipRow;

    // --- The image: byte i of FirmwareImage holds address ImageBase + i -----------
    std::array<std::uint8_t, FirmwareImageSize> FirmwareImage{};
    std::int32_t ImageLength = 0;
    std::uint32_t ImageStart = 0;
    std::uint32_t ImageEnd = 0;  // inclusive
    std::uint32_t ImageBase = 0;
    std::uint32_t FileTime1 = 0;
    std::uint32_t FileTime2 = 0;
    std::string FileName;
    std::string FilePath;

    // --- The running job -----------------------------------------------------------
    std::array<std::uint8_t, 1024> SerialIdBuffer{};
    std::uint32_t MissionStartTick = 0;
    std::int32_t Progress = 0;
    std::int32_t Baud = 0;
    std::int32_t RequestedBaud = 0;
    std::string ReadFlashFileName;
    // The part of the flash the read-flash mission reads: from
    // 0x08000000 + ReadFlashOffset, ReadFlashLength bytes (0: to the end).
    std::uint32_t ReadFlashOffset = 0;
    std::uint32_t ReadFlashLength = 0;
    std::atomic<std::uint32_t> AutoProgramWord{0};
    // A stop asked for (the window's Stop, the command line's signals):
    // every loop of the mission ends at its next step. Both are cleared
    // when a mission is started, never by the mission itself.
    std::atomic<std::uint8_t> StopFlag{0};
    std::atomic<std::uint8_t> AbortFlag{0};
    // How long the boot loader's connect tries; 0: its 400 attempts.
    std::uint32_t ConnectTimeoutMs = 0;
    // What the running (or last) mission came to.
    JobOutcome Outcome;
    // The addresses of the first and last byte of the serial number the host
    // stamped into the image for this chip (EngineHost::TakeSerialNo); the
    // write loops mark Outcome.SerialNoSent before a block that holds one.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> SerialNoBytes;
    // Continuous programming: the chip that failed last, by its unique ID
    // (none when it could not be read), and the tick it failed at. The
    // next job starts only for a chip with another ID.
    struct FailedChipMark {
        std::optional<std::array<std::uint8_t, 12>> Uid;
        std::uint32_t SinceTick = 0;
    };
    std::optional<FailedChipMark> FailedChip;
    // The window's controls for the running mission (see rscom::StartMission).
    EngineControls Controls;

    // --- The STM32 chip, as the boot loader's connect found it --------------------
    std::uint8_t BootVersion = 0;
    std::array<std::uint8_t, 32> BootCommands{};
    std::array<std::uint8_t, 16> STM32OptionBytes{};
    std::uint32_t FlashKB = 0;  // 0: read-protected
    std::uint32_t SramKB = 0;
    std::array<std::uint8_t, 16> ChipUid{};
    std::uint32_t ChipPid = 0;

    // --- The loader link -------------------------------------------------------------
    std::array<std::uint8_t, 256> IapChipInfoBuffer{};
    std::array<std::uint8_t, 512> IapLoaderInfoBuffer{};
    std::array<std::uint8_t, 256> IapRandomBuffer{};
    std::string RamLoaderDebugText;
};

// Before a block of the image goes to the chip: marks the serial number
// sent when the block holds a byte of it.
inline void NoteBlockSent(EngineFields& fields, std::uint32_t address, std::uint32_t size)
{
    if (fields.SerialNoBytes && address <= fields.SerialNoBytes->second
        && std::uint64_t{address} + size > fields.SerialNoBytes->first)
        fields.Outcome.SerialNoSent = true;
}

}  // namespace brimvo
