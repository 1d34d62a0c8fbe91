/*
 * Programs a chip over a serial port by one of two jobs. RamIspProgram erases the chip through
 * bootLoader_, writes a RAM loader with it, starts it and then talks to that loader. IapDownload
 * talks to a loader already on the chip, once LoaderConnect has reached it. Both jobs use the same
 * exchange: a raw command byte with seven framed parameter bytes, a 'w' acknowledge, then a framed
 * data block and another acknowledge or a framed reply. Step results go into fields_.Outcome.
 * fields_ also carries the image range, receive buffer and progress shared by the steps, and
 * counter_ paces the progress line.
 */
#include "LoaderLink.h"

#include "EngineText.h"
#include "Helpers.h"
#include "LoaderFrame.h"
#include "LoaderImages.h"
#include "Sha1Kit.h"
#include "Serialisation.h"
#include "StmJobs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace brimvo {

namespace {

// Ack is the answer of both loaders. Probe is sent to ask for an answer. BootLoaderAck is only
// looked for while a failed chip is waited out.
constexpr std::uint8_t Ack = 'w';
constexpr std::uint8_t Probe = 0x7F;
constexpr std::uint8_t BootLoaderAck = 0x79;
constexpr std::uint8_t HandshakeByte = 'x';
constexpr std::uint32_t FlashBase = 0x08000000;
constexpr std::uint32_t BlockSize = 128;
constexpr std::uint32_t DigestBlockSize = 64;
constexpr std::uint32_t RamLoaderBufferSize = 8192;
constexpr std::uint32_t RamLoaderWriteSize = 64;
constexpr std::uint32_t ChipInfoSize = 28;
constexpr std::size_t IapDigestOffset = 96;
constexpr std::int32_t SerialIdSize = 256;
// Polls of 50 ms at most while the operator swaps chips.
constexpr std::uint32_t NextChipPollLimit = 1000000;

constexpr std::array<std::uint8_t, 7> NoParameters{};
constexpr std::array<std::uint8_t, 7> ResetGo{'R', 'e', 's', 'e', 't', 'G', 'o'};
constexpr std::array<std::uint8_t, 7> WriteEnableKey{'R', 'Q', '0', '3', 'R', 'Q', 'V'};

// The address goes out little-endian, then the low 24 bits of rest. For example, address
// 0x08000080 with rest 0x40 gives 80 00 00 08 40 00 00. Any bits of rest above bit 23 are dropped.
std::array<std::uint8_t, 7> AddressParameters(std::uint32_t address, std::uint32_t rest)
{
    std::array<std::uint8_t, 7> p{};
    WriteU32LE(p.data(), address);
    p[4] = static_cast<std::uint8_t>(rest);
    p[5] = static_cast<std::uint8_t>(rest >> 8);
    p[6] = static_cast<std::uint8_t>(rest >> 16);
    return p;
}

// The option values: the value bytes of the 16 option bytes.
std::array<std::uint8_t, 8> OptionValues(const std::array<std::uint8_t, 16>& optionBytes)
{
    std::array<std::uint8_t, 8> values{};
    // Value i is byte 2i, so the bytes at odd indices 1, 3, ... 15 are skipped.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = optionBytes[2 * i];
    return values;
}

std::array<std::uint8_t, 7> ValuesAfterRdp(const std::array<std::uint8_t, 16>& optionBytes)
{
    const auto values = OptionValues(optionBytes);
    std::array<std::uint8_t, 7> rest{};
    // The first value is dropped, so the other seven fit the seven command parameters.
    std::copy(values.begin() + 1, values.end(), rest.begin());
    return rest;
}

std::string Blank(std::string_view text, std::size_t size)
{
    // Cuts or pads with spaces to exactly size bytes; for example, "abc" with size 5 gives "abc"
    // followed by two spaces.
    std::string out(text.substr(0, size));
    out.resize(size, ' ');
    return out;
}

}  // namespace

void WriteEnableDigest(std::uint8_t* buffer, std::string_view password, std::string_view suffix)
{
    // buffer must hold 64 bytes, with the 28-byte chip information in front. The message is those
    // 28 bytes, the 20-byte password and the 7-byte suffix: 55 bytes in all.
    const std::string pass = Blank(password, 20);
    const std::string tail = Blank(suffix, 7);
    std::memcpy(buffer + ChipInfoSize, pass.data(), pass.size());
    std::memcpy(buffer + ChipInfoSize + 20, tail.data(), tail.size());
    // This is the SHA-1 padding of a 55-byte message: the 0x80 marker right after it, and its
    // length in bits, 55 × 8 = 440, big-endian in the last bytes. One transform of the block
    // therefore finishes the digest.
    buffer[55] = 0x80;
    std::memset(buffer + 56, 0, 8);
    buffer[62] = 440 >> 8;
    buffer[63] = 440 & 0xFF;
    Sha1Context context;
    Sha1Init(context);
    Sha1Transform(context, buffer);
    // The standard digest: each chaining word most significant byte first.
    for (int i = 0; i < 5; ++i)
        WriteU32LE(buffer + 4 * i, SwapBytes32(context.chain[i]));
    // Nothing of the password may stay behind in the caller's buffer.
    std::memset(buffer + 20, 0, 44);
}

void CopyIapLoaderRegion(std::uint8_t* destination)
{
    const auto image = IapLoaderImage();
    // destination must hold IapRegionSize bytes; whatever the image leaves over stays 0xFF.
    std::fill_n(destination, IapRegionSize, 0xFF);
    std::copy(image.begin(), image.end(), destination);
}

// --- framing ------------------------------------------------------------------

bool LoaderLink::SendFrame(const std::uint8_t* data, std::uint32_t count)
{
    // 160 bytes fit any count up to 140 (140 + 20). The largest frame sent, a 132-byte block,
    // needs 132 + 19 = 151.
    std::array<std::uint8_t, 160> frame{};
    const std::uint32_t n = EncodeFrame(data, frame.data(), count);
    return link_.WriteBytes(std::span(frame).first(n));
}

bool LoaderLink::SendCommand(std::uint8_t code, const std::array<std::uint8_t, 7>& parameters)
{
    // The code byte goes out raw. The seven parameters form one group, a header plus seven bytes,
    // so the command is always 9 bytes.
    std::array<std::uint8_t, 9> command{code};
    EncodeFrame(parameters.data(), command.data() + 1, 7);
    return link_.WriteBytes(command);
}

int LoaderLink::ReadAcknowledge(std::uint32_t timeoutMs)
{
    std::uint8_t byte = 0;
    // -1 when nothing came in time, -2 when any byte other than the acknowledge came.
    if (!link_.ReadByte(byte, timeoutMs))
        return -1;
    return byte == Ack ? 0 : -2;
}

int LoaderLink::ReadReply(std::uint8_t* output, std::uint32_t count, std::uint32_t timeoutMs)
{
    // One acknowledge byte plus the encoded data; for example, 28 bytes of chip information need
    // 28 + 4 + 1 = 33. -1 means the read fell short; -2 means a wrong first byte or a broken
    // frame.
    const std::uint32_t length = EncodedLength(count) + 1;
    std::fill_n(fields_.ReceiveBuffer.begin(), length, 0);
    if (!link_.ReadBytes(fields_.ReceiveBuffer, timeoutMs, length))
        return -1;
    if (fields_.ReceiveBuffer[0] != Ack || DecodeFrame(fields_.ReceiveBuffer.data() + 1, output, count) != 0)
        return -2;
    return 0;
}

// --- RAM loader commands --------------------------------------------------------

int LoaderLink::RamLoaderGetRandom(std::uint8_t* output)
{
    // 16 random bytes encode to 16 + 3 bytes, plus the acknowledge.
    constexpr std::uint32_t length = 16 + 3 + 1;
    SendCommand(0x21, NoParameters);
    std::fill_n(fields_.ReceiveBuffer.begin(), length, 0);
    const bool complete = link_.ReadBytes(fields_.ReceiveBuffer, 800, length);
    // On a short read, only the bytes that came are dumped into the debug text. That text builds
    // up until RamIspProgram shows it and clears it.
    const std::size_t received = complete ? length : static_cast<std::size_t>(fields_.LastReadCount);
    if (!complete) {
        fields_.RamLoaderDebugText += "调试信息：" + std::to_string(received) + "GetStmRamIspRandomData1:readbytescount "
                               + std::to_string(length) + "len";
    }
    std::array<std::uint8_t, 16> random{};
    if (!complete || fields_.ReceiveBuffer[0] != Ack || DecodeFrame(fields_.ReceiveBuffer.data() + 1, random.data(), 16) != 0) {
        fields_.RamLoaderDebugText += "调试信息：GetStmRamIspRandomData2:rcvbuffer ";
        for (std::size_t i = 0; i < received; ++i)
            fields_.RamLoaderDebugText += HexByteText(fields_.ReceiveBuffer[i]) + " ";
        // Incomplete (-1) unless what came already shows a wrong reply (-2).
        const bool wrongStart = received > 0 && fields_.ReceiveBuffer[0] != Ack;
        // For example, nothing at all, or 5 bytes led by 'w', gives -1. A complete reply with a
        // broken frame, or a short one led by another byte, gives -2.
        return complete || wrongStart ? -2 : -1;
    }
    std::copy(random.begin(), random.end(), output);
    return 0;
}

int LoaderLink::RamLoaderWriteBlock(std::uint32_t address, std::uint8_t* block)
{
    // block must have 132 bytes: the XOR of its 32 words goes after the 128 data bytes and is sent
    // with them.
    WriteU32LE(block + BlockSize, XorWords(block, BlockSize / 4));
    SendCommand(0x23, AddressParameters(address, 0x40));
    if (const int r = ReadAcknowledge(300); r != 0)
        return r;
    SendFrame(block, BlockSize + 4);
    return ReadAcknowledge(300);
}

int LoaderLink::RamLoaderWriteOptions(const std::array<std::uint8_t, 16>& optionBytes)
{
    // The parameters carry the seven values after the first; the frame carries all eight. The
    // loader echoes the eight back as 'w' plus 8 + 2 encoded bytes. Codes: -1 short read, -2 no
    // 'w', -3 broken frame, -4 echo differs. A failed acknowledge returns its own -1 or -2 before
    // any of these.
    const auto values = OptionValues(optionBytes);
    SendCommand(0x27, ValuesAfterRdp(optionBytes));
    if (const int r = ReadAcknowledge(300); r != 0)
        return r;
    SendFrame(values.data(), values.size());
    constexpr std::uint32_t length = 8 + 2 + 1;
    if (!link_.ReadBytes(fields_.ReceiveBuffer, 300, length))
        return -1;
    if (fields_.ReceiveBuffer[0] != Ack)
        return -2;
    std::array<std::uint8_t, 8> echoed{};
    if (DecodeFrame(fields_.ReceiveBuffer.data() + 1, echoed.data(), 8) != 0)
        return -3;
    return echoed == values ? 0 : -4;
}

int LoaderLink::RamLoaderCheckDigest(std::uint32_t address, std::uint16_t blocks, const std::uint8_t* digest)
{
    SendCommand(0x25, AddressParameters(address, blocks));
    if (const int r = ReadAcknowledge(300); r != 0)
        return r;
    SendFrame(digest, 32);
    // The wait grows with the range, 10 ms per 64-byte block; for example, 1024 blocks (64 KiB)
    // give 11040 ms.
    const std::uint32_t wait = 800 + 10 * std::uint32_t{blocks};
    if (const int r = ReadAcknowledge(wait); r != 0)
        return r;
    // Two acknowledges must follow the digest frame. A timeout of the second maps to -3 and a
    // wrong byte to -4; the earlier acknowledges return -1 or -2.
    const int r = ReadAcknowledge(wait);
    return r == 0 ? 0 : r == -1 ? -3 : -4;
}

int LoaderLink::RamLoaderResetGo()
{
    SendCommand(0x29, ResetGo);
    return ReadAcknowledge(300);
}

// --- connecting -----------------------------------------------------------------

// The loaders listen at 9600; the slower bytes only show up there as noise.
bool LoaderLink::Handshake()
{
    const std::uint8_t twice[2] = {HandshakeByte, HandshakeByte};
    const std::uint8_t probes[2] = {Probe, Probe};
    // Returns false only when a baud change fails. Whether anything answered is read by the caller
    // after the two probes.
    for (std::int32_t baud : {1200, 2400}) {
        if (link_.SetBaud(baud) != 0)
            return false;
        link_.WriteBytes(twice);
        link_.Sleep(30);
    }
    if (link_.SetBaud(9600) != 0)
        return false;
    link_.WriteBytes(probes);
    return true;
}

int LoaderLink::ConfirmAtJobBaud(std::int32_t jobBaud)
{
    if (link_.SetBaud(jobBaud) != 0)
        return -1;
    link_.Sleep(50);
    // Six probes, each waiting up to 800 ms, but only the answer to the last one decides. Earlier
    // misses just rewrite the status line (showing 00 when nothing came), and the loop goes on.
    for (int j = 0; j <= 5; ++j) {
        if (StopConnecting("停止连接RamIsp", "Connecting RamIsp Stoped..."))
            return -1;
        link_.WriteByte(Probe);
        std::uint8_t byte = 0;
        if (link_.ReadByte(byte, 800) && byte == Ack) {
            if (j == 5) {
                link_.ShowLine("连接RamIsp成功!!!", "Connect RamIsp Ok...");
                return 0;
            }
            continue;
        }
        const std::string tail = std::to_string(j) + " " + HexByteText(byte);
        link_.ReplaceLastLine("确认连接RamIsp!!!" + tail, "Confirm Connect RamIsp..." + tail);
    }
    return -1;
}

// A stop ends a connect with its own line: the mission was stopped, the
// chip did not fail.
bool LoaderLink::StopConnecting(std::string_view chinese, std::string_view english)
{
    if (!link_.StopRequested())
        return false;
    fields_.Outcome.Stopped = true;
    link_.ShowLine(chinese, english);
    return true;
}

int LoaderLink::RamLoaderConnect(std::int32_t jobBaud, int attempts)
{
    // 8N2 at 9600, unlike the 8N1 of LoaderConnect. -100 means the port could not be reformatted,
    // and is kept apart from a failed connect.
    link_.SetLineFormat(Line8N2);
    if (link_.ReformatPort(9600) != 0)
        return -100;
    link_.ShowLine("开始连接RamIsp", "Connecting RamIsp...");
    for (int i = 0; i < attempts; ++i) {
        if (StopConnecting("停止连接RamIsp", "Connecting RamIsp Stoped..."))
            return -1;
        if (!Handshake())
            return -1;
        std::uint8_t byte = 0;
        if (link_.ReadByte(byte, 20) && byte == Ack && ConfirmAtJobBaud(jobBaud) == 0)
            return 0;
        // ConfirmAtJobBaud may have been stopped. Ending here keeps a stop from being retried or
        // reported as a failed chip.
        if (fields_.Outcome.Stopped)
            return -1;
        const std::string tail = std::to_string(i) + "@" + std::to_string(link_.ElapsedMs());
        link_.ReplaceLastLine("RamIsp连接中..." + tail, "RamIsp Connecting..." + tail);
    }
    return -1;
}

// The loader answered at 9600 but not at the job speed: without these lines
// the mission would end after "Connect IAP Ok...".
void LoaderLink::ReportSilentAtJobBaud(std::int32_t jobBaud)
{
    const std::string baud = std::to_string(jobBaud);
    link_.ShowLine("IAP在新波特率" + baud + "下无应答", "IAP loader did not answer at the new baud rate " + baud);
    const std::string ms = std::to_string(link_.ElapsedMs());
    link_.ShowLine("写入出错在初始化:连接,耗时" + ms + "毫秒", "Error rised when init_connect,@" + ms + "ms");
}

int LoaderLink::LoaderConnect(std::int32_t jobBaud)
{
    link_.SetLineFormat(Line8N1);
    if (link_.OpenPort(9600) != 0)
        return -100;
    // Marked failed before trying, so every return below except the success leaves Connect failed.
    // A port that will not open returns -100 before this point.
    fields_.Outcome.Connect = StepOutcome::Failed;
    fields_.MissionStartTick = link_.TickCount();
    link_.ClearLines();
    link_.ShowLine("开始连接IAP", "Connecting IAP...");
    for (int i = 0; i < 1000; ++i) {
        if (StopConnecting("停止连接IAP", "Connecting IAP Stoped..."))
            return -1;
        if (!Handshake())
            return -1;
        std::uint8_t byte = 0;
        // Once the loader answers at 9600, there is a single try at the job speed: one probe,
        // acknowledged within 60 ms. Otherwise -2 ends the connect without further attempts.
        if (link_.ReadByte(byte, 20) && byte == Ack) {
            link_.ShowLine("连接IAP成功!!!", "Connect IAP Ok...");
            if (link_.SetBaud(jobBaud) == 0) {
                link_.WriteByte(Probe);
                if (ReadAcknowledge(60) == 0) {
                    fields_.Outcome.Connect = StepOutcome::Done;
                    return 0;
                }
            }
            ReportSilentAtJobBaud(jobBaud);
            return -2;
        }
        const std::string tail = std::to_string(i) + "@" + std::to_string(link_.ElapsedMs());
        link_.ReplaceLastLine("IAP连接中..." + tail, "IAP Connecting..." + tail);
    }
    return -1;
}

int LoaderLink::WaitForNextChip(std::uint32_t limit)
{
    int silent = 0;
    // Each acknowledged probe resets the count. Any other byte, or no byte, counts as silent, and
    // the fifth silent poll in a row means the chip was taken away. For example, an ack followed
    // by five misses returns 0 on the fifth miss. A stop, or running out of polls, gives -1.
    for (std::uint32_t poll = 0; poll < limit; ++poll) {
        if (link_.StopRequested())
            return -1;
        link_.WriteByte(Probe);
        std::uint8_t byte = 0;
        if (link_.ReadByte(byte, 50) && byte == Ack)
            silent = 0;
        else if (++silent > 4)
            return 0;
    }
    return -1;
}

// The time since the chip failed, on a line of its own under the prompt.
void LoaderLink::ShowFailedChipWait(bool replace)
{
    // Without a FailedChip record the count starts now and shows 0 s. For example, a failure at
    // tick 10000 seen at tick 12500 shows 2 s, in whole seconds only.
    const std::uint32_t failedAt = fields_.FailedChip ? fields_.FailedChip->SinceTick : link_.TickCount();
    const std::string seconds = std::to_string((link_.TickCount() - failedAt) / 1000);
    const std::string chinese = "已等待" + seconds + "秒";
    const std::string english = "Waited " + seconds + " s";
    replace ? link_.ReplaceLastLine(chinese, english) : link_.ShowLine(chinese, english);
}

int LoaderLink::WaitForFailedChipToGo()
{
    // Set first, so the outcome shows the wait even when a stop ends it.
    fields_.Outcome.FailedChipWaited = true;
    link_.ShowLine("此芯片烧录失败，请移除，并放下一片", "This chip failed, please remove it and place a new chip");
    link_.BeepIfEnabled(400, 200);
    ShowFailedChipWait(false);
    std::uint32_t shownAt = link_.TickCount();
    int silent = 0;
    for (;;) {
        if (StopAtBlock(link_, fields_))
            return -1;
        link_.WriteByte(Probe);
        std::uint8_t byte = 0;
        // The boot loader answers every second probe with a NACK (it takes
        // the first as a command code): the chip is still there. An ACK
        // comes from a boot loader just out of reset, a chip put in: the
        // next run tells by its ID which.
        if (link_.ReadByte(byte, 50)) {
            // Returns 0 on a boot loader acknowledge or after five silent polls in a row, and -1
            // on a stop. Any other byte resets the silence count and pauses 50 ms; the waited line
            // is rewritten once a second.
            if (byte == BootLoaderAck)
                return 0;
            silent = 0;
            link_.Sleep(50);
        } else if (++silent > 4) {
            return 0;
        }
        if (link_.TickCount() - shownAt >= 1000) {
            shownAt = link_.TickCount();
            ShowFailedChipWait(true);
        }
    }
}

// --- the RAM-loader job ---------------------------------------------------------------

int LoaderLink::WriteRamLoader()
{
    std::vector<std::uint8_t> loader(RamLoaderBufferSize, 0xFF);
    const auto image = RamLoaderImage();
    std::copy(image.begin(), image.end(), loader.begin());
    // The loader runs at steps x 9600; below 9600 it takes one step.
    const auto steps = static_cast<std::uint32_t>(std::max(fields_.RequestedBaud / 9600, 1));
    WriteU32LE(loader.data() + RamLoaderBaudOffset, steps);
    const std::uint32_t end = RamLoaderAddress + static_cast<std::uint32_t>(image.size());
    // Written in 64-byte pieces from the start of the buffer. The last piece may run past the
    // image into the 0xFF padding, so the image, rounded up to 64 bytes, must fit the 8192-byte
    // buffer.
    for (std::uint32_t address = RamLoaderAddress; address < end; address += RamLoaderWriteSize) {
        const int result =
            bootLoader_.WriteMemory(std::span(loader).subspan(address - RamLoaderAddress, RamLoaderWriteSize), address);
        if (result != 0) {
            const std::string ms = std::to_string(link_.ElapsedMs());
            link_.ShowLine("调试信息：" + std::to_string(result) + "RamIsp:STM_WriteMemory",
                        "调试信息：" + std::to_string(result) + "RamIsp:STM_WriteMemory");
            link_.ShowLine("写入出错在初始化:下载,耗时" + ms + "毫秒", "Error rised when init,@" + ms + "ms");
            return -1;
        }
    }
    return 0;
}

void LoaderLink::ShowBlockFailure(std::uint32_t address)
{
    // The size counts through the failed block; for example, a failure at ImageStart + 0x380 shows
    // (896 + 128) / 1024 = 1 KB.
    const std::string kb = std::to_string((address + BlockSize - fields_.ImageStart) / 1024);
    const std::string progress = std::to_string(fields_.Progress);
    const std::string ms = std::to_string(link_.ElapsedMs());
    link_.ShowLine("写入出错在" + kb + "KB,进度" + progress + "%,耗时" + ms + "毫秒",
                "Error rised @" + kb + "KB,@" + progress + "%,@" + ms + "ms");
}

// Every 128 bytes count; past 1 KiB the progress line is rewritten.
void LoaderLink::ShowProgress(std::uint32_t address)
{
    counter_ += BlockSize;
    if (counter_ <= ProgressStep)
        return;
    counter_ = 0;
    const std::uint32_t done = address + BlockSize - fields_.ImageStart;
    // At least 1, so a start equal to the end cannot divide by zero. For example, with range
    // 0x08000000-0x08003FFF and the block at 0x08001F80 done: 8192 × 100 / 16383 = 50%.
    const std::uint32_t span = std::max<std::uint32_t>(fields_.ImageEnd - fields_.ImageStart, 1);
    fields_.Progress = static_cast<std::int32_t>(done * 100 / span);
    const std::string kb = std::to_string(done / 1024);
    const std::string progress = std::to_string(fields_.Progress);
    const std::string ms = std::to_string(link_.ElapsedMs());
    link_.ReplaceLastLine("已写入" + kb + "KB,进度" + progress + "%,耗时" + ms + "毫秒",
                       kb + "KB Writed," + progress + "%,@" + ms + "ms");
    link_.ShowProgress(fields_.Progress);
}

void LoaderLink::ShowWriteDone()
{
    fields_.Progress = 100;
    // The total comes from ImageLength, which in the RAM-loader job is the widened range.
    const std::string kb = std::to_string(static_cast<std::uint32_t>(fields_.ImageLength) / 1024);
    const std::string ms = std::to_string(link_.ElapsedMs());
    link_.ReplaceLastLine("共写入" + kb + "KB,进度100%,耗时" + ms + "毫秒", "Write " + kb + "KB Ok,100%,@" + ms + "ms");
    link_.ShowProgress(fields_.Progress);
}

void LoaderLink::ShowRange(std::string_view chinese, std::string_view english)
{
    const std::string range = " " + HexWordText(fields_.ImageStart) + "-" + HexWordText(fields_.ImageEnd);
    link_.ShowLine(std::string(chinese) + range, std::string(english) + range);
}

// Walks the range in 128-byte steps up to and including ImageEnd. The caller must therefore have
// the range in whole blocks, and FirmwareImage must hold data from ImageStart - ImageBase through
// the last block. Write stays Failed unless every block went through.
int LoaderLink::WriteBlocks(bool skipBlank, BlockResult (LoaderLink::*send)(std::uint32_t, std::uint8_t*))
{
    counter_ = 0;
    fields_.Progress = 0;
    fields_.Outcome.Write = StepOutcome::Failed;
    // Four spare bytes let send append its checksum behind the data.
    std::array<std::uint8_t, BlockSize + 4> block{};
    for (std::uint32_t address = fields_.ImageStart; address <= fields_.ImageEnd; address += BlockSize) {
        if (StopAtBlock(link_, fields_))
            return -1;
        const std::uint8_t* data = fields_.FirmwareImage.data() + (address - fields_.ImageBase);
        const bool blank = std::all_of(data, data + BlockSize, [](std::uint8_t b) { return b == 0xFF; });
        // Noted before sending, and for skipped blank blocks too, so a block that fails part-way
        // still counts as having gone to the chip.
        NoteBlockSent(fields_, address, BlockSize);
        // The RAM-loader job passes true after erasing the chip, which leaves out all-0xFF blocks;
        // the IAP job sends every block. Progress moves on either way.
        if (!(skipBlank && blank)) {
            std::copy(data, data + BlockSize, block.begin());
            if (const BlockResult r = (this->*send)(address, block.data()); r.result != 0) {
                if (r.showFailure)
                    ShowBlockFailure(address);
                return r.result;
            }
        }
        ShowProgress(address);
    }
    ShowWriteDone();
    fields_.Outcome.Write = StepOutcome::Done;
    return 0;
}

LoaderLink::BlockResult LoaderLink::RamLoaderBlock(std::uint32_t address, std::uint8_t* block)
{
    // Any failure becomes -1 and always gets the failure line.
    return {RamLoaderWriteBlock(address, block) == 0 ? 0 : -1, true};
}

int LoaderLink::CheckDigest()
{
    // For example, an ImageLength of 4096 gives 64 blocks. After the widening in RamIspProgram the
    // length is a multiple of 128, so no tail is left out of the digest.
    const std::uint32_t blocks = static_cast<std::uint32_t>(fields_.ImageLength) / DigestBlockSize;
    Sha1Context context;
    Sha1Init(context);
    const std::uint8_t* image = fields_.FirmwareImage.data() + (fields_.ImageStart - fields_.ImageBase);
    for (std::uint32_t i = 0; i < blocks; ++i)
        Sha1Transform(context, image + DigestBlockSize * i);
    std::array<std::uint8_t, 32> digest{};
    Sha1Final(context, digest.data());
    if (RamLoaderCheckDigest(fields_.ImageStart, static_cast<std::uint16_t>(blocks), digest.data()) != 0) {
        fields_.Outcome.Verify = StepOutcome::Failed;
        ShowRange("校验MD值比对失败", "Failed to Verify CheckSum");
        return -1;
    }
    fields_.Outcome.Verify = StepOutcome::Done;
    ShowRange("校验MD值比对成功!!!", "Verify CheckSum Ok!!!");
    return 0;
}

void LoaderLink::FinishJob()
{
    if (fields_.Controls.cbSTMWriteOption) {
        // Only a zero result counts, since every failure code is negative.
        const bool written = RamLoaderWriteOptions(fields_.STM32OptionBytes) >= 0;
        fields_.Outcome.OptionBytes = StepOf(written);
        if (!written)
            link_.ShowLine("写选项字节失败", "Failed to Write OptionBytes");
        else
            link_.ShowLine("写选项字节成功", "Success to Write OptionBytes");
    }
    if (fields_.STM32OptionBytes[0] == 0xA5) {
        link_.BeepIfEnabled(1000, 500);
        link_.ShowLine("警告:选项字节未设置为使能读保护,芯片未加密!!",
                    "Warning:The RDP didnot Enable,the chip isn't ReadProtect!!");
    }
    // The log counts chips that got everything asked for.
    if (!fields_.Outcome.AnyStepFailed()) {
        fields_.ReportText = "Program Success:" + HexBytesText(fields_.ChipUid.data(), 12) + " " + fields_.FilePath;
        link_.AppendProgramLog(fields_.ReportText);
    }
    // Auto programming and starting the program exclude each other: with cbAutoProgram set, Go
    // stays not asked. AutoProgramWord is set only when the chip was taken away without a stop.
    if (fields_.Controls.cbAutoProgram) {
        link_.ShowLine("此芯片已烧录完成，请移除，并放下一片", "Please remove this programmed chip, and replace a new chip");
        link_.BeepIfEnabled(400, 200);
        if (WaitForNextChip(NextChipPollLimit) == 0)
            fields_.AutoProgramWord = NextChipRequest;
    } else if (fields_.Controls.cbSTMExecAfterFlash) {
        link_.Sleep(100);
        const bool started = RamLoaderResetGo() >= 0;
        fields_.Outcome.Go = StepOf(started);
        if (!started)
            link_.ShowLine("运行程序失败", "Reset and Go Failed");
        else
            link_.ShowLine("运行程序0x08000000成功", "Success to Run from 0x08000000");
    }
}

int LoaderLink::RamIspProgram()
{
    if (fields_.ImageBase != FlashBase) {
        link_.ClearLines();
        link_.ShowLine("程序文件不是0x8000000区域的", "Program Space Must In either (0x08000000-0x0807FFFF)");
        return -1;
    }
    if (!ImageRangeValid(fields_))
        return -1;
    // A chip that shows its flash size is checked and numbered first, then erased. One showing 0
    // is unprotected and connected again first, and only then checked and numbered.
    if (fields_.FlashKB != 0) {
        if (!ImageFitsFlash(link_, fields_) || !TakeChipSerialNo(link_, fields_))
            return -1;
        if (bootLoader_.StmEraseOrUnprotect() < 0) {
            link_.ShowLine("芯片做全片擦除失败", "FULL Chip Erase Failed");
            return -1;
        }
    } else {
        link_.ShowLine("芯片有读保护，请先擦除器件以清除读保护", "Chip is ReadOut Protection,Pls FULL Erase Chip First");
        if (const int r = bootLoader_.StmEraseOrUnprotect(); r < 0)
            return r;
        if (const int r = bootLoader_.StmConnect(); r != 0)
            return r;
        if (!ImageFitsFlash(link_, fields_) || !TakeChipSerialNo(link_, fields_))
            return -1;
    }
    // A local object, so whatever it holds lasts until the job returns, on any path.
    const SerialisationForChip serialisation(link_, fields_);
    link_.ShowLine("初始化RamIsp", "Init RamIsp");
    if (WriteRamLoader() != 0)
        return -1;
    if (bootLoader_.Go(RamLoaderAddress) != 0) {
        const std::string ms = std::to_string(link_.ElapsedMs());
        link_.ShowLine("写入出错在初始化:运行,耗时" + ms + "毫秒", "Error rised when init_run,@" + ms + "ms");
        return -1;
    }
    // The job speed is rounded down to a multiple of 9600, matching the steps written into the
    // loader; for example, 100000 gives 96000.
    const std::int32_t jobBaud = std::max(fields_.RequestedBaud / 9600, 1) * 9600;
    if (RamLoaderConnect(jobBaud, 20) != 0) {
        if (fields_.Outcome.Stopped)
            return -1;
        const std::string ms = std::to_string(link_.ElapsedMs());
        link_.ShowLine("写入出错在初始化:连接,耗时" + ms + "毫秒", "Error rised when init_connect,@" + ms + "ms");
        return -1;
    }
    link_.PurgePort();
    std::array<std::uint8_t, 16> random{};
    if (RamLoaderGetRandom(random.data()) != 0) {
        const std::string ms = std::to_string(link_.ElapsedMs());
        link_.ShowLine("写入出错在初始化:random,耗时" + ms + "毫秒", "Error rised when init_random,@" + ms + "ms");
        link_.ShowLine(fields_.RamLoaderDebugText, fields_.RamLoaderDebugText);
        fields_.RamLoaderDebugText.clear();
        return -1;
    }
    // Whole 128-byte blocks; the engine keeps the widened range.
    fields_.ImageStart -= fields_.ImageStart % BlockSize;
    fields_.ImageEnd += BlockSize - 1 - fields_.ImageEnd % BlockSize;
    fields_.ImageLength = static_cast<std::int32_t>(fields_.ImageEnd - fields_.ImageStart + 1);
    const std::string ms = std::to_string(link_.ElapsedMs());
    link_.ShowLine("第" + ms + "毫秒，已准备好", "@" + ms + "ms,Ready for Program");
    ShowWriteStartLine(link_, fields_);
    if (WriteBlocks(true, &LoaderLink::RamLoaderBlock) != 0 || CheckDigest() != 0)
        return -1;
    FinishJob();
    return 0;
}

// --- the IAP job ----------------------------------------------------------------------

int LoaderLink::IapEnableWrite()
{
    // IapChipInfoBuffer must already hold the 0x71 reply, since the answer is built from it.
    // Returns the acknowledge code unchanged.
    SendCommand(0x22, WriteEnableKey);
    if (const int r = ReadAcknowledge(300); r != 0) {
        const std::string line = "Fail to enable chip write,Communication error!!!\r\n";
        link_.ShowLine(line, line);
        return r;
    }
    std::array<std::uint8_t, 64> answer{};
    std::copy_n(fields_.IapChipInfoBuffer.begin(), ChipInfoSize, answer.begin());
    WriteEnableDigest(answer.data(), fields_.Controls.medUserPassword2EnWrite, fields_.Controls.WriteEnableSuffix);
    fields_.ReportText = HexBytesText(answer.data(), 32);
    link_.WriteEd1Text(fields_.ReportText);
    // Sends the 20-byte digest and 36 of the zeros that WriteEnableDigest left behind it.
    SendFrame(answer.data(), 56);
    if (const int r = ReadAcknowledge(300); r != 0) {
        link_.ShowLine("!!!!!!\r\n密码比对失败!!!\r\n", "!!!!!!\r\nFail to enable chip write,Password Error!!!\r\n");
        return r;
    }
    link_.ShowLine("已使能芯片写!!!", "Success To Enable Chip Write!!!");
    return 0;
}

// No answer to the data frame ends the job at once, without a line.
LoaderLink::BlockResult LoaderLink::IapBlock(std::uint32_t address, std::uint8_t* block)
{
    SendCommand(0x23, AddressParameters(address, 0x40));
    if (const int r = ReadAcknowledge(300); r != 0)
        return {r, true};
    // Unlike the RAM-loader job, the checksum here is Adler-32, and it is added only once the
    // command was acknowledged.
    WriteU32LE(block + BlockSize, Adler32(block, BlockSize));
    SendFrame(block, BlockSize + 4);
    const int r = ReadAcknowledge(300);
    return {r, r != -1};
}

int LoaderLink::IapCheckRange()
{
    // The range is inclusive, and count travels in the 24 bits of rest. The first 4 bytes of the
    // 14-byte reply are compared with Adler32 over the same bytes of FirmwareImage. A failed read
    // returns before Verify is set; a mismatch gives -3.
    const std::uint32_t count = fields_.ImageEnd - fields_.ImageStart + 1;
    SendCommand(0x25, AddressParameters(fields_.ImageStart, count));
    std::array<std::uint8_t, 14> reply{};
    if (const int r = ReadReply(reply.data(), 14, 300); r != 0)
        return r;
    const std::uint32_t ours = Adler32(fields_.FirmwareImage.data() + (fields_.ImageStart - fields_.ImageBase), count);
    fields_.Outcome.Verify = StepOf(ReadU32LE(reply.data()) == ours);
    if (ReadU32LE(reply.data()) != ours) {
        ShowRange("校验和比对错误!!!", "check sum not match,Error!!!");
        return -3;
    }
    ShowRange("校验和比对正确!!!", "check sum match!!!");
    return 0;
}

int LoaderLink::IapWriteProtect()
{
    const auto values = ValuesAfterRdp(fields_.STM32OptionBytes);
    SendCommand(0x27, values);
    if (const int r = ReadAcknowledge(300); r != 0)
        return r;
    // No acknowledge byte leads this reply: the seven values come as one 8-byte group. Codes: -1
    // short read, -2 broken frame, -3 values differ.
    if (!link_.ReadBytes(fields_.ReceiveBuffer, 300, 8))
        return -1;
    std::array<std::uint8_t, 7> echoed{};
    if (DecodeFrame(fields_.ReceiveBuffer.data(), echoed.data(), 7) != 0)
        return -2;
    if (echoed != values) {
        link_.ShowLine("写保护设置错误!!!", "WriteProtect Fuse Error!!!");
        return -3;
    }
    link_.ShowLine("写保护已设置!!!", "WriteProtect Fuse Ok!!!");
    return 0;
}

int LoaderLink::IapRestart()
{
    SendCommand(0x29, ResetGo);
    const int r = ReadAcknowledge(300);
    // Recorded whether the restart worked or not.
    fields_.Outcome.Go = StepOf(r == 0);
    if (r != 0) {
        link_.ShowLine("重启运行失败!!!", "Reset And Go Fail!!!");
        return r;
    }
    link_.ShowLine("重启运行成功!!!", "Reset And Go Ok!!!");
    return 0;
}

int LoaderLink::StampIapLoader()
{
    // The stamp carries the flash size and ID, which a protected chip hides:
    // unprotect and connect again first.
    if (fields_.FlashKB == 0) {
        link_.ShowLine("芯片有读保护，请先擦除器件以清除读保护", "Chip is ReadOut Protection,Pls FULL Erase Chip First");
        if (const int r = bootLoader_.StmEraseOrUnprotect(); r < 0)
            return r;
        if (const int r = bootLoader_.StmConnect(); r != 0)
            return r;
    }
    std::uint8_t* stamp = fields_.FirmwareImage.data() + IapStampOffset;
    std::fill_n(stamp, IapStampSize, 0);
    // Each 4-byte write's zero top byte is overwritten by the next step: FlashKB fills bytes 0-2,
    // SramKB bytes 3-5, then bytes 6 and 7 are set. For example, FlashKB 64 and SramKB 20 give 40
    // 00 00 14 00 00 FF 55.
    WriteU32LE(stamp, fields_.FlashKB & 0xFFFFFF);
    WriteU32LE(stamp + 3, fields_.SramKB & 0xFFFFFF);
    stamp[6] = 0xFF;
    stamp[7] = 0x55;
    std::copy_n(fields_.ChipUid.begin(), 12, stamp + 8);

    std::array<std::uint8_t, 64> digest{};
    // The first 28 stamp bytes, including the ID at bytes 8-19, are hashed with the ed password.
    // The 20-byte digest goes into the image at offset 96, and ReportText shows 32 bytes from
    // there.
    std::copy_n(stamp, ChipInfoSize, digest.begin());
    WriteEnableDigest(digest.data(), fields_.Controls.edUserPassword2EnWrite, fields_.Controls.WriteEnableSuffix);
    std::uint8_t* answer = fields_.FirmwareImage.data() + IapDigestOffset;
    std::copy_n(digest.begin(), 20, answer);
    fields_.ReportText = HexBytesText(answer, 32);
    link_.WriteEd1Text(fields_.ReportText);
    return 0;
}

int LoaderLink::IapDownload()
{
    if (!ImageRangeValid(fields_))
        return -1;
    // The chip is reached once the loader has told what it is.
    SendCommand(0x71, NoParameters);
    if (const int r = ReadReply(fields_.IapChipInfoBuffer.data(), ChipInfoSize, 300); r != 0) {
        fields_.Outcome.Connect = StepOutcome::Failed;
        return r;
    }
    // The 56-byte reply is split in two: 28 bytes of loader information, then 28 random bytes.
    SendCommand(0x21, NoParameters);
    std::array<std::uint8_t, 56> loaderInfo{};
    if (const int r = ReadReply(loaderInfo.data(), 56, 300); r != 0)
        return r;
    std::copy_n(loaderInfo.begin(), ChipInfoSize, fields_.IapLoaderInfoBuffer.begin());
    std::copy_n(loaderInfo.begin() + ChipInfoSize, ChipInfoSize, fields_.IapRandomBuffer.begin());
    if (const int r = IapEnableWrite(); r != 0)
        return r;
    // The chip's unique ID sits at bytes 8-19 of its information.
    std::copy_n(fields_.IapChipInfoBuffer.begin() + 8, 12, fields_.ChipUid.begin());
    // The bytes after the 12-byte ID are set to 0xFF.
    std::fill(fields_.ChipUid.begin() + 12, fields_.ChipUid.end(), 0xFF);
    const SerialisationForChip serialisation(link_, fields_);
    ShowWriteStartLine(link_, fields_);
    // Every block is sent, with no blank skipping; then come the range checksum, write protection
    // and restart. Any nonzero code ends the job at that step.
    if (const int r = WriteBlocks(false, &LoaderLink::IapBlock); r != 0)
        return r;
    if (const int r = IapCheckRange(); r != 0)
        return r;
    if (const int r = IapWriteProtect(); r != 0)
        return r;
    return IapRestart();
}

}  // namespace brimvo
