#pragma once

// Client of the ISP handler in the boot ROM of NXP LPC2000 chips (8N1):
// autobaud with '?', "Synchronized", the crystal, then text commands that
// the chip echoes (U K J P E W C G), data to RAM in UU-encoded lines with
// checksums. Results and the image are in the EngineFields record (the LPC
// fields, LpcChipRow, FirmwareImage and its range).

#include "ChipLink.h"
#include "EngineFields.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brimvo {

class LpcIsp {
public:
    static constexpr std::uint32_t BlockSize = 4096;
    // Where a download stages each block before copying it to flash.
    static constexpr std::uint32_t StagingRam = 0x40000200;
    static constexpr std::uint32_t RamTestAddress = 0x40000400;
    static constexpr std::uint32_t RamTestEntry = 0x40000500;

    LpcIsp(ChipLink& link, EngineFields& fields) : link_(link), fields_(fields) {}

    // 0 connected and identified; -1 failed (LpcErrorText says so).
    int LpcConnect();
    int LpcErase();
    int LpcDownload();
    // 0 when the program reported a good RAM (or G was refused); -1 the
    // connect failed; -2 the program could not be written, or reported an
    // error or nothing.
    int LpcRamTest();
    // 0; -1 W refused; -2 checksum refused; -3 last line refused; -4 a
    // 45-byte line refused.
    int LpcWriteRam(std::uint32_t address, std::span<const std::uint8_t, BlockSize> data);

private:
    int Connect();
    int Fail();
    int RefuseUnknownPart(std::string_view chinese, std::string_view english);
    int ReadRamTestReport();
    int Synchronise();
    int SetCrystal();
    bool Identify();
    bool StepBaudDown();
    bool Command(const std::string& command, std::uint32_t timeoutMs);
    bool PrepareAndErase(std::uint32_t first, std::uint32_t last, bool showEraseReply);
    bool EraseAll(bool showEraseReply);
    int DownloadBlocks();
    int WriteBlock(std::uint32_t address, std::uint32_t sector);
    void StampVectorBlock();
    bool SendChecksum();
    std::string Reply() const;
    std::string CollectUntilQuiet(std::uint32_t quietMs);
    void ShowBoth(const std::string& text);
    void ShowReplyAsHexAndText(const std::string& reply);
    void Succeed();
    std::uint32_t Seconds();

    ChipLink& link_;
    EngineFields& fields_;
    // Block-write state.
    int linesSinceChecksum_ = 0;
    std::uint32_t bytesSent_ = 0;
    std::uint32_t byteSum_ = 0;
    std::string line_;
    // Download state.
    std::uint32_t bytesWritten_ = 0;
};

// The next standard rate below baud (9600 at the least).
std::int32_t LpcLowerBaud(std::int32_t baud);

}  // namespace brimvo
