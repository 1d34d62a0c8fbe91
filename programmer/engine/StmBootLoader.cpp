// Client of the STM32 system-memory boot loader over USART: synchronisation,
// GET, GET VERSION, GET ID, READ MEMORY, WRITE MEMORY, GO, global ERASE and
// READOUT UNPROTECT. Commands go as a code and its complement; 0x79 is the
// only acknowledge, any other byte a refusal.

#include "StmBootLoader.h"

#include "EngineText.h"

#include <algorithm>

namespace brimvo {

namespace {

// The only byte taken as acceptance anywhere in this file; every other byte counts as a refusal.
constexpr std::uint8_t kAck = 0x79;
// Used only during synchronisation, where it counts as an answer just as an ACK does.
constexpr std::uint8_t kNack = 0x1F;
constexpr std::uint32_t kReplyTimeoutMs = 200;
// A shorter wait than kReplyTimeoutMs, so that each synchronisation attempt in StmConnect's
// polling loop stays brief.
constexpr std::uint32_t kSyncReplyTimeoutMs = 80;
// The second acknowledge of READOUT UNPROTECT comes only after the flash has been erased, so it
// gets a longer wait.
constexpr std::uint32_t kUnprotectTimeoutMs = 2000;
// StmConnect reads 20 bytes here: the flash size in bytes 0-1, the SRAM size in bytes 2-3 and the
// unique ID in bytes 8-19.
constexpr std::uint32_t kChipInfoAddress = 0x1FFFF7E0;
// StmConnect reads 16 bytes here for display, and StmWriteOptionBytes writes to this address.
constexpr std::uint32_t kOptionBytesAddress = 0x1FFFF800;

}  // namespace

// Holds references only, so the link and the fields record must outlive this object.
StmBootLoader::StmBootLoader(ChipLink& link, EngineFields& fields) : link_(link), fields_(fields) {}

// Fills SendBuffer[0..1] with the byte and its complement, for example 0x11 gives 11 EE,
// overwriting the start of the buffer that the other senders also use.
bool StmBootLoader::SendCommand(std::uint8_t code)
{
    fields_.SendBuffer[0] = code;
    fields_.SendBuffer[1] = static_cast<std::uint8_t>(~code);
    return link_.WriteBytes(std::span(fields_.SendBuffer).first(2));
}

// 0 acknowledged, -1 no reply, -2 another byte.
int StmBootLoader::ReadAcknowledge(std::uint32_t timeoutMs)
{
    // Any byte other than 0x79, including a NACK, gives -2.
    std::uint8_t reply = 0;
    if (!link_.ReadByte(reply, timeoutMs))
        return -1;
    return reply == kAck ? 0 : -2;
}

// The four address bytes, most significant first, and their XOR; then the
// acknowledge (0, -1 no reply, -2 another byte).
int StmBootLoader::SendAddress(std::uint32_t address)
{
    // Example: 0x08000000 is sent as 08 00 00 00 with checksum 08.
    std::uint8_t checksum = 0;
    for (int i = 0; i < 4; ++i) {
        fields_.SendBuffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(address >> (24 - 8 * i));
        checksum ^= fields_.SendBuffer[static_cast<std::size_t>(i)];
    }
    fields_.SendBuffer[4] = checksum;
    link_.WriteBytes(std::span(fields_.SendBuffer).first(5));
    return ReadAcknowledge(kReplyTimeoutMs);
}

int StmBootLoader::ReadMemory(std::uint32_t address, int count)
{
    // Purges before the count check so that stale bytes never pass for this command's acknowledge.
    link_.PurgePort();
    if (count < 1)
        return -1;
    if (count > 256)
        return -2;
    // The steps map to codes in pairs, no reply first: command -3/-4, address -5/-6, length -7/-8,
    // data -9.
    SendCommand(0x11);
    if (const int ack = ReadAcknowledge(kReplyTimeoutMs); ack != 0)
        return ack == -1 ? -3 : -4;
    if (const int ack = SendAddress(address); ack != 0)
        return ack == -1 ? -5 : -6;
    // The length goes out as count-1 with its complement, so 256 fits in one byte; for example 20
    // is sent as 13 EC.
    SendCommand(static_cast<std::uint8_t>(count - 1));
    if (const int ack = ReadAcknowledge(kReplyTimeoutMs); ack != 0)
        return ack == -1 ? -7 : -8;
    if (link_.ReadBytes(fields_.ReceiveBuffer, kReplyTimeoutMs, static_cast<std::size_t>(count)))
        return 0;
    // On a short read, reports the byte count the link recorded next to the count that was asked
    // for.
    const std::string line = "调试信息：" + std::to_string(fields_.LastReadCount) + "readbytescount " + std::to_string(count) + "len";
    link_.ShowLine(line, line);
    return -9;
}

int StmBootLoader::WriteMemory(std::span<const std::uint8_t> data, std::uint32_t address)
{
    link_.PurgePort();
    const std::size_t count = data.size();
    if (count < 1)
        return -1;
    if (count > 256)
        return -2;
    SendCommand(0x31);
    if (const int ack = ReadAcknowledge(kReplyTimeoutMs); ack != 0)
        return ack == -1 ? -3 : -4;
    if (const int ack = SendAddress(address); ack != 0)
        return ack == -1 ? -5 : -6;
    // The checksum starts from N = count-1 and XORs in every data byte; for example 12 34 gives 01
    // 12 34 27.
    auto checksum = static_cast<std::uint8_t>(count - 1);
    fields_.SendBuffer[0] = checksum;
    for (std::size_t i = 0; i < count; ++i) {
        fields_.SendBuffer[1 + i] = data[i];
        checksum ^= data[i];
    }
    fields_.SendBuffer[count + 1] = checksum;
    // Sends count+2 bytes: N, the data, then the checksum.
    link_.WriteBytes(std::span(fields_.SendBuffer).first(count + 2));
    if (const int ack = ReadAcknowledge(kReplyTimeoutMs); ack != 0)
        return ack == -1 ? -7 : -8;
    return 0;
}

int StmBootLoader::Go(std::uint32_t address)
{
    link_.PurgePort();
    SendCommand(0x21);
    if (const int ack = ReadAcknowledge(kReplyTimeoutMs); ack != 0)
        return ack;
    return SendAddress(address);
}

int StmBootLoader::StmConnect()
{
    fields_.MissionStartTick = link_.TickCount();
    link_.ResetIntoBootLoader(false);
    link_.PurgePort();
    link_.ShowLine("开始连接...", "Connectting...");

    // answers counts answers that go toward the two needed, silent counts timeouts since the last
    // answer, and wrong counts foreign bytes.
    int answers = 0;
    int silent = 0;
    int wrong = 0;
    std::string received;
    fields_.Outcome.Connect = StepOutcome::Failed;
    for (int attempt = 0;; ++attempt) {
        if (link_.StopRequested()) {
            fields_.Outcome.Stopped = true;
            fields_.Outcome.NoChip = true;
            link_.ShowLine("停止连接ISP", "Connecting ISP Stoped...");
            return -1;
        }
        link_.Sleep(10);
        link_.PurgePort();
        const std::string number = std::to_string(attempt);
        link_.ReplaceLastLine("开始连接..." + number + ", 接收到:" + received, "Connectting..." + number + ", Received:" + received);
        link_.WriteByte(0x7F);
        std::uint8_t reply = 0;
        if (link_.ReadByte(reply, kSyncReplyTimeoutMs)) {
            received += HexByteText(reply) + " ";
            if (reply == kAck || reply == kNack) {
                // A NACK shows the boot loader is there too (it refuses a
                // second 0x7F once synchronised).
                ++answers;
                silent = 0;
                if (answers == 2)
                    break;
            } else if (++wrong > 3) {
                link_.ShowLine("收到错误应答" + HexByteText(reply), "Error Echo Received!!!" + HexByteText(reply));
                wrong = 0;
                answers = 0;
            }
        } else if (++silent > 2) {
            answers = 0;
        }
        // With ConnectTimeoutMs at 0 the loop gives up by attempt count, after the attempt
        // numbered 401, that is the 402nd 0x7F sent.
        const bool timedOut = fields_.ConnectTimeoutMs == 0 ? attempt > 400 : link_.ElapsedMs() >= fields_.ConnectTimeoutMs;
        if (timedOut) {
            fields_.Outcome.NoChip = true;
            link_.ShowLine("芯片超时无应答，无法连接", "Timeout,Connect Failed");
            return -1;
        }
    }

    const std::string elapsed = std::to_string(link_.ElapsedMs());
    const std::string baud = std::to_string(fields_.Baud);
    link_.ShowLine("在串口" + fields_.PortName + "连接成功@" + baud + "bps，耗时" + elapsed + "毫秒",
             "Connect Ok @" + fields_.PortName + "@" + baud + "bps,@" + elapsed + "ms");

    // GET: ACK, N, version, N command codes, ACK.
    link_.PurgePort();
    SendCommand(0x00);
    // The first two bytes are the ACK and N; N above 20 is taken as not a boot loader reply.
    if (!link_.ReadBytes(fields_.ReceiveBuffer, kReplyTimeoutMs, 2))
        return -1;
    const std::uint8_t commandCount = fields_.ReceiveBuffer[1];
    if (fields_.ReceiveBuffer[0] != kAck || commandCount > 20)
        return -2;
    // The second read brings N+2 bytes: the version at [0], N command codes at [1..N] and the
    // closing ACK at [N+1].
    if (!link_.ReadBytes(fields_.ReceiveBuffer, kReplyTimeoutMs, commandCount + 2u))
        return -1;
    if (fields_.ReceiveBuffer[commandCount + 1u] != kAck)
        return -2;
    fields_.BootVersion = fields_.ReceiveBuffer[0];
    // Slots after the N copied codes stay 0xFF.
    fields_.BootCommands.fill(0xFF);
    std::copy_n(fields_.ReceiveBuffer.begin() + 1, commandCount, fields_.BootCommands.begin());
    const std::string version = {HexDigitText(fields_.BootVersion >> 4u), '.', HexDigitText(fields_.BootVersion)};
    link_.ShowLine("芯片内BootLoader版本号：" + version, "BootLoader Version:" + version);

    // GET VERSION: ACK, version, two option bytes, ACK.
    link_.PurgePort();
    SendCommand(0x01);
    if (!link_.ReadBytes(fields_.ReceiveBuffer, kReplyTimeoutMs, 5))
        return -1;
    if (fields_.ReceiveBuffer[0] != kAck || fields_.ReceiveBuffer[4] != kAck)
        return -2;
    // GET VERSION's version byte replaces the one from GET; the two option bytes at [2] and [3]
    // are not kept.
    fields_.BootVersion = fields_.ReceiveBuffer[1];

    // GET ID: ACK, N, N + 1 ID bytes, ACK.
    link_.PurgePort();
    SendCommand(0x02);
    if (!link_.ReadBytes(fields_.ReceiveBuffer, kReplyTimeoutMs, 2))
        return -1;
    const std::uint8_t idCount = fields_.ReceiveBuffer[1];
    if (fields_.ReceiveBuffer[0] != kAck || idCount > 4)
        return -2;
    // The second read brings N+1 ID bytes and then the ACK at [N+1].
    if (!link_.ReadBytes(fields_.ReceiveBuffer, kReplyTimeoutMs, idCount + 2u))
        return -1;
    if (fields_.ReceiveBuffer[idCount + 1u] != kAck)
        return -2;
    // Only for N equal to 1 or 3 is the PID rebuilt, big-endian; for example bytes 04 10 give
    // 0x0410. For any other N, ChipPid keeps its earlier value.
    if (idCount == 3 || idCount == 1) {
        fields_.ChipPid = 0;
        for (unsigned i = 0; i <= idCount; ++i)
            fields_.ChipPid = (fields_.ChipPid << 8) | fields_.ReceiveBuffer[i];
    }
    link_.ShowLine("芯片PID：" + HexWordText(fields_.ChipPid), "PID:" + HexWordText(fields_.ChipPid));

    // Flash and SRAM sizes and the unique ID; unreadable on a protected chip.
    const int info = ReadMemory(kChipInfoAddress, 20);
    fields_.FlashKB = 0;
    fields_.SramKB = 0;
    fields_.ChipUid.fill(0xFF);
    // The connect still succeeds with FlashKB left at 0, which EraseOrUnprotect and StmJobs use to
    // tell that the chip is protected.
    if (info != 0) {
        link_.ShowLine("芯片已设置读保护，无法读取更多信息", "ReadOut Protected! Nothing can read out");
        fields_.Outcome.Connect = StepOutcome::Done;
        return 0;
    }
    // The sizes are little-endian; for example 40 00 gives 64 KB.
    fields_.FlashKB = fields_.ReceiveBuffer[0] | (fields_.ReceiveBuffer[1] << 8u);
    fields_.SramKB = fields_.ReceiveBuffer[2] | (fields_.ReceiveBuffer[3] << 8u);
    std::copy_n(fields_.ReceiveBuffer.begin() + 8, 12, fields_.ChipUid.begin());
    link_.ShowLine("芯片FLASH容量为" + std::to_string(fields_.FlashKB) + "KB", "FLASH ROM size:" + std::to_string(fields_.FlashKB) + "KB");
    link_.ShowLine("芯片SRAM容量为" + std::to_string(fields_.SramKB) + "KB(此信息仅供参考,新版本芯片已不包含此信息)",
             "SRAM size:" + std::to_string(fields_.SramKB) + "KB(For reference only!!!)");
    const std::string uid = HexBytesText(fields_.ChipUid.data(), 12);
    link_.ShowLine("96位的芯片唯一序列号：" + uid, "96bit unique device ID:" + uid);

    // If the option bytes cannot be read, nothing is shown and the connect still succeeds.
    if (ReadMemory(kOptionBytesAddress, 16) == 0) {
        const std::string options = HexBytesText(fields_.ReceiveBuffer.data(), 16);
        link_.ShowLine("读出的选项字节:\r\n" + options, "OptionBytes readout:\r\n" + options);
    }
    fields_.Outcome.Connect = StepOutcome::Done;
    return 0;
}

int StmBootLoader::StmEraseOrUnprotect()
{
    const int result = EraseOrUnprotect();
    // Both 1 (unprotected) and 2 (erased) count as a done erase step.
    fields_.Outcome.Erase = StepOf(result >= 0);
    return result;
}

int StmBootLoader::EraseOrUnprotect()
{
    // FlashKB, as left by the last StmConnect, chooses between global erase and unprotect.
    if (fields_.FlashKB != 0) {
        link_.PurgePort();
        SendCommand(0x43);
        if (const int ack = ReadAcknowledge(kReplyTimeoutMs); ack != 0)
            return ack;
        fields_.SendBuffer[0] = 0xFF;  // global erase
        fields_.SendBuffer[1] = 0x00;
        link_.WriteBytes(std::span(fields_.SendBuffer).first(2));
        if (const int ack = ReadAcknowledge(kReplyTimeoutMs); ack != 0)
            return ack;
        link_.ShowLine("全片擦除成功", "FULL chip erase Ok!!!");
        return 2;
    }
    // Read-protected: READOUT UNPROTECT answers once for the command and once
    // when the flash has been erased and the protection removed.
    link_.PurgePort();
    SendCommand(0x92);
    // Reads both acknowledges in one call, with the long timeout covering the erase between them.
    if (!link_.ReadBytes(fields_.ReceiveBuffer, kUnprotectTimeoutMs, 2))
        return -1;
    if (fields_.ReceiveBuffer[0] == kAck && fields_.ReceiveBuffer[1] == kAck) {
        link_.ShowLine("去除读保护，并擦除成功", "ReadOut Protection Disabled!!!Full Erased!!!");
        return 1;
    }
    // The chip is still protected: callers must not go on as after an erase.
    link_.ShowLine("去除读保护失败", "Failed To Disable ReadOut Protection!!!");
    return -2;
}

int StmBootLoader::StmWriteOptionBytes()
{
    std::string bytes;
    for (const std::uint8_t b : fields_.STM32OptionBytes)
        bytes += " " + HexByteText(b);
    link_.ShowLine("写入选项字节：" + bytes, "Write Option Bytes:" + bytes);
    // Every nonzero code from WriteMemory comes back as -1, and the step that failed is not
    // reported.
    if (WriteMemory(fields_.STM32OptionBytes, kOptionBytesAddress) == 0) {
        fields_.Outcome.OptionBytes = StepOutcome::Done;
        link_.ShowLine("成功写入选项字节", "Write Option Bytes Ok");
        return 0;
    }
    fields_.Outcome.OptionBytes = StepOutcome::Failed;
    link_.ShowLine("写入选项字节失败", "Write Option Bytes Failed");
    return -1;
}

}  // namespace brimvo
