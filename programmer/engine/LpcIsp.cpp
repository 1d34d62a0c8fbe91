/*
 * Runs the serial ISP protocol of the chip's boot ROM: an autobaud connect with baud step-down,
 * crystal setting, unlock and identification, then chip erase, a download of the image in
 * 4096-byte blocks through on-chip RAM, and a RAM test program. Almost every exchange goes through
 * Command, which purges the port, sends a line and requires the command text followed by "0\r\n";
 * failures end in Fail, which writes LpcStatus and the error text into the shared fields. Each job
 * calls LpcConnect first. Erase and download also need the identified table row before touching
 * sectors. StopAtBlock is checked between steps so that a stop request ends a job promptly.
 */
#include "LpcIsp.h"

#include "EngineText.h"
#include "Helpers.h"
#include "LpcChipTable.h"
#include "LpcRamTestImage.h"
#include "PortOpenReport.h"
#include "StmJobs.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace brimvo {

namespace {

// After the chip's leading 'S', Connect compares the next 13 bytes with this text from its second
// character.
constexpr std::string_view kSynchronized = "Synchronized\r\n";
constexpr std::uint32_t kAutobaudReplyMs = 80;
constexpr std::uint32_t kSyncReplyMs = 200;
constexpr std::uint32_t kSlowCommandMs = 2000;
constexpr std::uint32_t kCommandMs = 400;
constexpr std::uint32_t kEraseMs = 4000;
// The RAM test reports within a second on the largest RAM at the slowest clock.
constexpr std::uint32_t kRamTestReportMs = 2000;
constexpr std::string_view kRamGood = "RAM OK";
constexpr std::uint32_t kRamBase = 0x40000000;
constexpr int kMaxAttempts = 100;
constexpr int kEchoesMeaningSynchronised = 5;
constexpr int kMaxWrongAnswers = 40;
constexpr std::int32_t kLowestBaud = 9600;
// Replies collected until the line goes quiet stop here, so a chattering
// line cannot keep the engine reading.
constexpr std::size_t kMaxCollected = 512;
constexpr std::uint32_t kBytesPerLine = 45;
constexpr int kLinesPerChecksum = 20;
// 91 × 45 = 4095 bytes, and the 1-byte line brings the total to 4096, the size of one block span.
constexpr std::uint32_t kLinesPerBlock = 92;  // 91 of 45 bytes and one of 1

// Index 0 is used when LanguageIndex is 0; any other language takes index 1.
const std::string kAllDone[] = {"顺利完成", "All Done!!!"};
const std::string kFailed[] = {"操作失败", "Operation Failed"};

std::string Number(std::int64_t value) { return std::to_string(value); }

// The code-protection words of rgLpc1FC's items 1 to 3.
constexpr std::array<std::uint32_t, 3> kCodeProtectionWords = {0x48482899, 0x75176442, 0x00000000};

}  // namespace

std::int32_t LpcLowerBaud(std::int32_t baud)
{
    // Returns the first rate in the list below the given baud. For example, 115200 gives 57600 and
    // 100000 also gives 57600; 9600 or less falls back to 9600.
    static constexpr std::array<std::int32_t, 8> rates = {921600, 460800, 230400, 115200, 57600, 38400, 19200, 9600};
    for (std::int32_t rate : rates)
        if (rate < baud)
            return rate;
    return kLowestBaud;
}

// --- Reports -------------------------------------------------------------------

void LpcIsp::ShowBoth(const std::string& text)
{
    link_.ShowLine(text, text);
}

// Shows every byte in hex on its own line, so CR, LF and NUL in a bad reply become visible.
void LpcIsp::ShowReplyAsHexAndText(const std::string& reply)
{
    std::string hex;
    for (char c : reply)
        hex += " " + HexByteText(static_cast<std::uint8_t>(c));
    ShowBoth(hex);
    ShowBoth(reply);
}

std::uint32_t LpcIsp::Seconds()
{
    return link_.ElapsedMs() / 1000;
}

void LpcIsp::Succeed()
{
    // Copying the working baud into LpcBaud makes the next LpcConnect start at a rate that worked,
    // including one reached by stepping down.
    link_.Sleep(500);
    fields_.LpcErrorText = fields_.Controls.LanguageIndex == 0 ? kAllDone[0] : kAllDone[1];
    fields_.LpcBaud = fields_.LpcCurrentBaud;
}

// --- Exchanges -----------------------------------------------------------------

// The reply that ExpectText left in TextBuffer, up to its first NUL.
std::string LpcIsp::Reply() const
{
    const auto& buffer = fields_.TextBuffer;
    // With no NUL in the buffer, the whole buffer is returned.
    const auto end = std::find(buffer.begin(), buffer.end(), std::uint8_t{0});
    return {buffer.begin(), end};
}

std::string LpcIsp::CollectUntilQuiet(std::uint32_t quietMs)
{
    std::string collected;
    std::uint8_t byte = 0;
    // Stops at the first gap longer than quietMs or at 512 bytes, whichever comes first.
    while (collected.size() < kMaxCollected && link_.ReadByte(byte, quietMs))
        collected += static_cast<char>(byte);
    return collected;
}

// Purges, sends the command and expects its echo and return code 0.
bool LpcIsp::Command(const std::string& command, std::uint32_t timeoutMs)
{
    link_.PurgePort();
    link_.WriteText(command);
    // The match must be exact, so any other return code or extra text fails; what did arrive is
    // then read through Reply for the error line.
    return link_.ExpectText(command + "0\r\n", timeoutMs);
}

// --- Connect -------------------------------------------------------------------

int LpcIsp::LpcConnect()
{
    fields_.MissionStartTick = link_.TickCount();
    fields_.LpcCurrentBaud = fields_.LpcBaud;
    // A port that does not open is told of at once, with its cause; the
    // attempts would only time out on it.
    if (link_.OpenPort(fields_.LpcCurrentBaud) != 0) {
        ShowPortOpenError(link_, fields_);
        return Fail();
    }
    link_.ResetIntoBootLoader(false);
    link_.ShowLine("正在连接器件@" + Number(fields_.LpcCurrentBaud) + "bps", "Connecting Device@" + Number(fields_.LpcCurrentBaud) + "bps");
    fields_.LpcStatus = 0;
    // Identify runs only after Connect returned 0; Outcome.Connect records the combined result.
    const bool connected = Connect() == 0 && Identify();
    fields_.Outcome.Connect = StepOf(connected);
    if (!connected)
        return Fail();
    link_.ShowLine("ChipType: LPC" + Number(fields_.LpcPartNumber), "ChipType: LPC" + Number(fields_.LpcPartNumber));
    Succeed();
    return 0;
}

// Every failure but a refused sector erase ends with this text.
int LpcIsp::Fail()
{
    fields_.LpcStatus = -1;
    fields_.LpcErrorText = fields_.Controls.LanguageIndex == 0 ? kFailed[0] : kFailed[1];
    return -1;
}

// The attempt loop: 0 once the chip is synchronised, -1 when it gave up.
int LpcIsp::Connect()
{
    // attempts counts tries that made no progress, and an echoed '?' resets it to 1. wrong is
    // never reset, so once past 40, every further wrong answer lowers the baud again.
    int attempts = 0, echoes = 0, wrong = 0;
    for (;;) {
        if (StopAtBlock(link_, fields_))
            return -1;
        // 101 silent tries at about 110 ms each (30 ms pause plus an 80 ms read) give up after
        // roughly 11 s at one baud.
        if (attempts > kMaxAttempts) {
            const std::string baud = Number(fields_.LpcCurrentBaud);
            link_.ShowLine("连接超时@" + baud + "bps", "Connecting TimeOut@" + baud + "bps");
            return -1;
        }
        // Five echoed '?' mean the chip is already past autobaud, so CR LF is sent and its answer
        // kept in ReportText; Synchronise and SetCrystal are then skipped.
        if (echoes >= kEchoesMeaningSynchronised) {
            // Synchronised already, echoing what it gets.
            link_.WriteText("\r\n");
            fields_.ReportText = CollectUntilQuiet(kSyncReplyMs);
            return 0;
        }
        link_.Sleep(30);
        link_.PurgePort();
        link_.WriteByte('?');
        std::uint8_t answer = 0;
        if (!link_.ReadByte(answer, kAutobaudReplyMs)) {
            ++attempts;
            continue;
        }
        if (answer == '?') {
            ++echoes;
            attempts = 1;
            continue;
        }
        if (answer == 'S') {
            std::array<std::uint8_t, 13> rest{};
            const bool whole = link_.ReadBytes(rest, kSyncReplyMs, rest.size());
            if (whole && std::equal(rest.begin(), rest.end(), kSynchronized.begin() + 1))
                return Synchronise() == 0 && SetCrystal() == 0 ? 0 : -1;
        }
        ++wrong;
        if (wrong <= kMaxWrongAnswers) {
            ++attempts;
            continue;
        }
        // Gives up once 9600 has been reached or when the port does not reopen.
        if (fields_.LpcCurrentBaud <= kLowestBaud || !StepBaudDown())
            return -1;
        echoes = 0;
        attempts = 1;
    }
}

// False when the port does not open again (a USB adapter pulled out).
bool LpcIsp::StepBaudDown()
{
    fields_.LpcCurrentBaud = LpcLowerBaud(fields_.LpcCurrentBaud);
    link_.ClosePort();
    const std::string baud = Number(fields_.LpcCurrentBaud);
    link_.ShowLine("看起来连不上，将降低波特率@" + baud + "bps", "Connecting Error,Dec BPS@" + baud + "bps");
    // Waits 3 s in 100 ms steps, checking for a stop at each step.
    for (int pause = 0; pause < 30; ++pause) {
        if (StopAtBlock(link_, fields_))
            return false;
        link_.Sleep(100);
    }
    if (link_.OpenPort(fields_.LpcCurrentBaud) != 0) {
        ShowPortOpenError(link_, fields_);
        return false;
    }
    link_.ResetIntoBootLoader(false);
    link_.ShowLine("正在连接器件@" + baud + "bps", "Connecting Device@" + baud + "bps");
    return true;
}

int LpcIsp::Synchronise()
{
    const std::string baud = Number(fields_.LpcCurrentBaud);
    link_.ShowLine("确认同步@" + baud + "bps", "Connecting Ok@" + baud + "bps");
    link_.PurgePort();
    link_.WriteText(kSynchronized);
    if (link_.ExpectText(std::string(kSynchronized) + "OK\r\n", kSyncReplyMs))
        return 0;
    const std::string reply = Reply();
    // Reply holds what arrived when the exact match failed; these two other forms are also taken
    // as synchronised.
    if (reply == "Synchronized\r\n1\r\n" || reply == "Synchronized\rOK\r\n")
        return 0;
    ShowReplyAsHexAndText(reply);
    return -1;
}

int LpcIsp::SetCrystal()
{
    // For example, a crystal of 12000 sends "12000\r\n" and expects "12000\r\nOK\r\n". Unlike
    // Synchronise, this shows the reply even when it accepts one of the two other forms.
    const std::string crystal = Number(fields_.LpcCrystalKHz);
    link_.ShowLine("频率设置为" + crystal + "KHz", "Set Crystal Freq:" + crystal + "KHz");
    link_.PurgePort();
    link_.WriteText(crystal + "\r\n");
    if (link_.ExpectText(crystal + "\r\nOK\r\n", kSyncReplyMs))
        return 0;
    const std::string reply = Reply();
    ShowReplyAsHexAndText(reply);
    return reply == crystal + "\r\n1\r\n" || reply == crystal + "\rOK\r\n" ? 0 : -1;
}

// Unlock, boot code version and part identification.
bool LpcIsp::Identify()
{
    // Unlock must succeed before anything else is asked.
    if (!Command("U 23130\r\n", kSlowCommandMs))
        return false;

    const bool version = Command("K\r\n", kSlowCommandMs);
    // The K reply is collected even when the command failed, so LpcBootVersion is always
    // rewritten. The first line is the minor number and the second the major: "5\r\n2\r\n" gives
    // "2.5".
    const std::string lines = CollectUntilQuiet(kCommandMs);
    const std::size_t firstEnd = std::min(lines.find("\r\n"), lines.size());
    const std::string minor = lines.substr(0, firstEnd);
    const std::string rest = lines.substr(std::min(firstEnd + 2, lines.size()));
    const std::string major = rest.substr(0, std::min(rest.find("\r\n"), rest.size()));
    fields_.LpcBootVersion = major + "." + minor;
    if (!version)
        return false;
    ShowBoth("BootLoaderVersion:" + fields_.LpcBootVersion);

    const bool identified = Command("J\r\n", kCommandMs);
    const std::string id = CollectUntilQuiet(kSyncReplyMs);
    // Drops the trailing CR LF. An ID not in the table still returns true, so jobs check
    // LpcChipRow themselves.
    fields_.LpcPartIdText = id.substr(0, id.size() >= 2 ? id.size() - 2 : 0);
    fields_.LpcPartNumber = LookupLpcPart(fields_.LpcPartIdText, fields_.LpcChipRow);
    if (fields_.LpcPartNumber == 0)
        ShowBoth("Unknow DeviceID:" + fields_.LpcPartIdText);
    return identified;
}

// --- Erase -----------------------------------------------------------------------

bool LpcIsp::PrepareAndErase(std::uint32_t first, std::uint32_t last, bool showEraseReply)
{
    // P and then E over the same range, with a stop check before each. Only E's failure reply is
    // shown, and only when asked.
    const std::string sectors = Number(first) + " " + Number(last) + "\r\n";
    if (StopAtBlock(link_, fields_) || !Command("P " + sectors, kCommandMs))
        return false;
    if (StopAtBlock(link_, fields_))
        return false;
    if (Command("E " + sectors, kEraseMs))
        return true;
    if (showEraseReply)
        ShowBoth(Reply());
    return false;
}

// Twice over the whole user flash of a part in the table: callers refuse
// any other first (RefuseUnknownPart), as erasing only sector 0 would report
// a chip erase that did not happen.
bool LpcIsp::EraseAll(bool showEraseReply)
{
    const std::uint32_t last = LpcLastSector(fields_.LpcChipRow);
    // Both passes must succeed; the second never shows a reply.
    return PrepareAndErase(0, last, showEraseReply) && PrepareAndErase(0, last, false);
}

int LpcIsp::RefuseUnknownPart(std::string_view chinese, std::string_view english)
{
    link_.ShowLine("器件型号未知，扇区不明，" + std::string(chinese), "Unknown device, sectors not known: " + std::string(english));
    return Fail();
}

int LpcIsp::LpcErase()
{
    if (LpcConnect() != 0)
        return -1;
    // Refused after connecting, since an unknown part's sector count cannot be trusted for the
    // erase.
    if (!fields_.LpcChipRow)
        return RefuseUnknownPart("拒绝擦除", "erase refused");
    link_.ShowLine("擦除芯片...", "Chip Erase...");
    if (!EraseAll(true))
        return Fail();
    link_.ReplaceLastLine("擦除芯片Ok", "Chip Erase Ok");
    Succeed();
    return 0;
}

// --- RAM block write ---------------------------------------------------------------

bool LpcIsp::SendChecksum()
{
    // The decimal sum of the bytes sent since the last checksum. For example, 20 lines of 45 bytes
    // of 0xFF sum to 229500. The counters are reset before the answer is awaited, so a failed
    // checksum also leaves them at 0.
    const std::string sum = Number(byteSum_) + "\r\n";
    link_.PurgePort();
    link_.WriteText(sum);
    linesSinceChecksum_ = 0;
    byteSum_ = 0;
    return link_.ExpectText(sum + "OK\r\n", kCommandMs);
}

// Sends W with the address and byte count, then the block as 92 UU lines, each of which must come
// back unchanged. Returns -1 when stopped or W is refused, -2 for a refused checksum, -3 when the
// last line is not echoed and -4 for any other line; LpcStatus gets the same value.
int LpcIsp::LpcWriteRam(std::uint32_t address, std::span<const std::uint8_t, BlockSize> data)
{
    if (StopAtBlock(link_, fields_)) {
        fields_.LpcStatus = -1;
        return -1;
    }
    if (!Command("W " + Number(address) + " " + Number(BlockSize) + "\r\n", kCommandMs)) {
        ShowBoth("Write To SRAM Error 0:" + Reply());
        fields_.LpcStatus = -1;
        return -1;
    }
    linesSinceChecksum_ = 0;
    byteSum_ = 0;
    bytesSent_ = 0;
    for (std::uint32_t line = 0; line < kLinesPerBlock; ++line) {
        if (StopAtBlock(link_, fields_)) {
            fields_.LpcStatus = -1;
            return -1;
        }
        const bool last = line + 1 == kLinesPerBlock;
        // bytesSent_ advances the slice, so the final line takes only the byte at offset 4095.
        const auto bytes = data.subspan(bytesSent_, last ? 1 : kBytesPerLine);
        UuEncodeLine(bytes, line_);
        link_.PurgePort();
        link_.WriteText(line_);
        if (!link_.ExpectText(line_, kCommandMs)) {
            ShowBoth((last ? "Send Data4095 Error:" : "Send Data Error:") + Reply());
            ShowBoth(line_);
            fields_.LpcStatus = last ? -3 : -4;
            return fields_.LpcStatus;
        }
        // Added only after the echo matched, so a failed line never enters the sum.
        byteSum_ = std::accumulate(bytes.begin(), bytes.end(), byteSum_);
        bytesSent_ += static_cast<std::uint32_t>(bytes.size());
        if (++linesSinceChecksum_ == kLinesPerChecksum || last) {
            if (!SendChecksum()) {
                ShowBoth("Send Data ChkSum Error:" + Reply());
                fields_.LpcStatus = -2;
                return -2;
            }
        }
    }
    return 0;
}

// --- Download ------------------------------------------------------------------------

int LpcIsp::LpcDownload()
{
    // These checks run before connecting, so a bad image never touches the port.
    if (fields_.ImageBase != 0) {
        link_.ShowLine("HEX文件不是0x00000000区域的", "The File must start near 0x00000000");
        return -1;
    }
    if (fields_.ImageEnd < fields_.ImageStart || fields_.ImageEnd >= EngineFields::FirmwareImageSize)
        return Fail();
    if (LpcConnect() != 0)
        return -1;
    // A part not in the table has no known sector layout to write by.
    if (!fields_.LpcChipRow)
        return RefuseUnknownPart("拒绝下载", "download refused");
    // An image the user flash cannot hold is refused before anything is
    // erased: a cut-off program with a valid vector checksum would boot.
    const LpcPart& part = LpcChipTable[*fields_.LpcChipRow];
    // For example, a part with eight 4 KiB user sectors and ImageEnd 0x8000 gives sector 8, which
    // is not below 8, so the job is refused.
    if (const std::uint32_t sector = LpcSectorOf(part, fields_.ImageEnd); sector >= part.SectorCount) {
        ShowBoth("Sector overflow " + Number(sector) + " Error, the codesize not fit to chip");
        return Fail();
    }
    if (!TakeChipSerialNo(link_, fields_))
        return -1;
    // With rgLpcEraseAllBlock at 1 the whole chip is erased once up front; otherwise
    // DownloadBlocks deals with each sector as it first reaches it.
    if (fields_.Controls.rgLpcEraseAllBlock == 1) {
        link_.ShowLine("擦除芯片...", "Chip Erase...");
        if (!EraseAll(false))
            return Fail();
        link_.ReplaceLastLine("擦除芯片Ok", "Chip Erase Ok");
    }
    // Inclusive length: ImageStart 0x100 to ImageEnd 0x1FFF gives 7936.
    fields_.ImageLength = static_cast<std::int32_t>(fields_.ImageEnd - fields_.ImageStart + 1);
    const std::string start = HexWordText(fields_.ImageStart);
    const std::string end = HexWordText(fields_.ImageEnd);
    const std::string kib = Number(fields_.ImageLength / 1024);
    link_.ShowLine("代码范围：0x" + start + "--0x" + end + "共" + kib + "KB",
                   "Code0x" + start + "--0x" + end + " Total:" + kib + "KB");
    link_.ShowLine("开始下载程序于" + Number(Seconds()) + "秒", "Start DownLoad @" + Number(Seconds()) + "S");
    if (const int result = DownloadBlocks(); result != 0)
        return result;
    const std::string written = Number(bytesWritten_ / 1024);
    link_.ReplaceLastLine("下载程序顺利完成于" + written + "KB " + Number(Seconds()) + "秒",
                          "DownLoad Comelete @" + written + "KB " + Number(Seconds()) + "S");
    Succeed();
    link_.ResetIntoBootLoader(true);
    return 0;
}

// Every 4096-byte block from the one holding ImageStart up to the one
// holding ImageEnd, which LpcDownload has found inside the user flash. Each
// block's bytes are those of its own addresses, so an image that starts
// inside a block still reaches the chip in full.
int LpcIsp::DownloadBlocks()
{
    const LpcPart& part = LpcChipTable[*fields_.LpcChipRow];
    std::optional<std::uint32_t> preparedSector;
    bool progressShowing = false;
    bytesWritten_ = 0;
    // The start is rounded down to a block boundary, so ImageStart 0x1234 begins at 0x1000.
    for (std::uint32_t address = fields_.ImageStart / BlockSize * BlockSize; address <= fields_.ImageEnd;
         address += BlockSize) {
        if (StopAtBlock(link_, fields_))
            return Fail();
        const std::uint32_t sector = LpcSectorOf(part, address);
        // preparedSector starts empty, so the first block always enters here. A 32 KiB sector
        // holds eight blocks and is erased only once. Per-sector erase happens only when
        // rgLpcEraseAllBlock is 0.
        if (preparedSector != sector) {
            if (fields_.Controls.rgLpcEraseAllBlock == 0) {
                const std::string s = Number(sector);
                const std::string sectors = s + " " + s + "\r\n";
                bool erased = Command("P " + sectors, kCommandMs);
                if (!erased)
                    ShowBoth("Erase Block" + s + " Error 1:" + Reply());
                else if (StopAtBlock(link_, fields_))
                    return Fail();
                else if (!(erased = Command("E " + sectors, kEraseMs)))
                    ShowBoth("Erase Block" + s + " Error 2:" + Reply());
                if (!erased) {
                    fields_.LpcStatus = -1;
                    fields_.LpcErrorText = fields_.Controls.LanguageIndex == 0 ? "擦除扇区失败" : "Erase Block Failed!!!";
                    return -1;
                }
            }
            preparedSector = sector;
        }
        // Only the block at address 0 gets the vector stamp.
        if (address == 0)
            StampVectorBlock();
        NoteBlockSent(fields_, address, BlockSize);
        if (WriteBlock(address, sector) != 0)
            return Fail();
        bytesWritten_ += BlockSize;
        const std::string kib = Number(bytesWritten_ / 1024);
        // Whole blocks are counted, so this can exceed 100: the 7936-byte image from 0x100 is
        // written as two blocks, 8192 bytes, shown as 103%.
        const std::string percent = Number(std::int64_t{bytesWritten_} * 100 / fields_.ImageLength);
        const std::string seconds = Number(Seconds());
        const std::string chinese = "已下载 " + kib + "KB " + percent + "%@" + seconds + "秒";
        const std::string english = "DownLoaded " + kib + "KB " + percent + "%@" + seconds + "S";
        // The first progress line is added and later ones replace it; LpcDownload finally replaces
        // it with the completion line.
        progressShowing ? link_.ReplaceLastLine(chinese, english) : link_.ShowLine(chinese, english);
        progressShowing = true;
    }
    return 0;
}

// The eight exception vectors must sum to 0 for the boot ROM to start the
// program; the word at 0x1FC is set as the code-protection choice says.
// Block 0 is always the first one written, so no progress line stands yet.
void LpcIsp::StampVectorBlock()
{
    // Writes into FirmwareImage itself, so the shared image keeps the stamped words afterwards.
    std::uint8_t* image = fields_.FirmwareImage.data();
    std::uint32_t sum = 0;
    for (std::uint32_t at : {0x00u, 0x04u, 0x08u, 0x0Cu, 0x10u, 0x18u, 0x1Cu})
        sum += ReadU32LE(image + at);
    // Sums the seven other vectors and stores the negation, making all eight add to 0 modulo 2^32.
    // For example, if the seven sum to 0x10, the word at 0x14 becomes 0xFFFFFFF0.
    WriteU32LE(image + 0x14, 0u - sum);
    ShowBoth("Set 0x00000014(Chksum) == 0x" + HexWordText(0u - sum));
    const std::int32_t choice = fields_.Controls.rgLpc1FC;
    // Any choice outside 1 to 3 leaves the word as the image has it and only shows it.
    if (choice >= 1 && choice <= 3) {
        const std::uint32_t word = kCodeProtectionWords[static_cast<std::size_t>(choice - 1)];
        WriteU32LE(image + 0x1FC, word);
        ShowBoth("Set 0x000001FC == 0x" + HexWordText(word));
    } else {
        ShowBoth("Original 0x000001FC == 0x" + HexWordText(ReadU32LE(image + 0x1FC)));
    }
}

int LpcIsp::WriteBlock(std::uint32_t address, std::uint32_t sector)
{
    // Stages the block in RAM at StagingRam, prepares its sector, then copies it with C; a failure
    // at any step returns -1.
    const auto block = std::span(fields_.FirmwareImage).subspan(address).first<BlockSize>();
    if (LpcWriteRam(StagingRam, block) != 0)
        return -1;
    const std::string s = Number(sector);
    if (StopAtBlock(link_, fields_))
        return -1;
    if (!Command("P " + s + " " + s + "\r\n", kCommandMs)) {
        ShowBoth("Prepare Block" + s + " Error:" + Reply());
        return -1;
    }
    if (StopAtBlock(link_, fields_))
        return -1;
    if (!Command("C " + Number(address) + " " + Number(StagingRam) + " " + Number(BlockSize) + "\r\n", kCommandMs)) {
        ShowBoth("Copy SRAM to 0x" + HexWordText(address) + " Error:" + Reply());
        return -1;
    }
    return 0;
}

// --- RAM test --------------------------------------------------------------------------

int LpcIsp::LpcRamTest()
{
    if (LpcConnect() != 0)
        return -1;
    std::array<std::uint8_t, BlockSize> block;
    block.fill(0xFF);
    // The rest of the block stays 0xFF after the test program.
    std::copy(LpcRamTestImage.begin(), LpcRamTestImage.end(), block.begin());
    // The program tests up to the end of the part's RAM (its first word).
    if (fields_.LpcChipRow)
        WriteU32LE(block.data(), kRamBase + LpcChipTable[*fields_.LpcChipRow].RamBytes);
    if (LpcWriteRam(RamTestAddress, block) < 0) {
        // When a stop set Outcome.Stopped, this returns -1 without the failure text.
        if (fields_.Outcome.Stopped)
            return -1;
        // A partly written program must not be started.
        ShowBoth("Write4k Error");
        Fail();
        return -2;
    }
    // Started in ARM state at its entry point, 256 bytes in.
    const bool started = Command("G " + Number(RamTestEntry) + " A\r\n", kCommandMs);
    fields_.Outcome.Go = StepOf(started);
    if (!started) {
        ShowBoth("Go Error" + Reply());
        return 0;
    }
    ShowBoth("Go Ok:" + Reply());
    return ReadRamTestReport();
}

// The program's one line on UART0: "RAM OK" or "RAM ERR".
int LpcIsp::ReadRamTestReport()
{
    // One 2000 ms deadline covers the whole report, and each read gets only the time left. Reading
    // ends at CR LF or 512 bytes. Anything but "RAM OK", including no report, ends in Fail and -2.
    std::string report;
    const std::uint32_t start = link_.TickCount();
    std::uint8_t byte = 0;
    while (!report.ends_with("\r\n") && report.size() < kMaxCollected) {
        const std::uint32_t waited = link_.TickCount() - start;
        if (waited >= kRamTestReportMs || !link_.ReadByte(byte, kRamTestReportMs - waited))
            break;
        report += static_cast<char>(byte);
    }
    if (report.ends_with("\r\n"))
        report.resize(report.size() - 2);
    if (report.empty()) {
        link_.ShowLine("RAM测试程序没有回报", "No report from the RAM test");
    } else {
        ShowBoth(report);
        if (report == kRamGood)
            return 0;
    }
    Fail();
    return -2;
}

}  // namespace brimvo
