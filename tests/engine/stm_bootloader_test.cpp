// The ST boot-loader client against a scripted chip: the bytes sent, the
// replies taken, the result codes and the exact lines in both languages.

#include "EngineFakes.h"
#include "rscom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace brimvo::test {
namespace {

// Drives the rscom boot-loader client against ScriptedPort, which pairs each expected outgoing
// byte string with a canned reply, and checks the bytes sent, the return codes, the engine fields
// filled in and the exact result lines in both languages. SetUp opens the link on pts/7 at 115200
// baud before each test, and TearDown fails the test if the port recorded any mismatch between
// what was sent and what was scripted. Table-driven tests rebuild the engine and call SetUp again
// for each case, so every case starts from a new engine while the port, host and clock are shared.
// The aliases below give short names to the shared replies defined in EngineFakes.h.
const Bytes& kAck = kStmAck;
const Bytes& kNack = kStmNack;
const Bytes& kGetReply = kStmGetReply;
const Bytes& kGetVersionReply = kStmGetVersionReply;
const Bytes& kChipInfo = kStmChipInfo;
const Bytes& kOptionBytes = kStmOptionBytes;

class StmBootLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine->SetHost(&host);
        engine->PortName = "pts/7";
        engine->Baud = 115200;
        engine->Controls.cbRtsDtrUsage = 0;
        // Every exchange needs an open link, so an assertion failure here stops the test before
        // any step is scripted.
        ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    }

    void ExpectSync() { ExpectStmSync(port); }
    void ExpectRead(const Bytes& address, std::uint8_t countMinusOne, const Bytes& data)
    {
        ExpectStmRead(port, address, countMinusOne, data);
    }
    void ExpectIdentity() { ExpectStmIdentity(port); }
    // Chip-information read at 1F FF F7 E0. The fifth byte is the XOR of the four address bytes:
    // 1F^FF=E0, E0^F7=17, 17^E0=F7. Count 19 asks for 20 bytes.
    void ExpectChipInfo() { ExpectRead({0x1F, 0xFF, 0xF7, 0xE0, 0xF7}, 19, kChipInfo); }
    // Option-byte read: 18 is 1F^FF^F8^00, and count 15 asks for 16 bytes.
    void ExpectOptionRead() { ExpectRead({0x1F, 0xFF, 0xF8, 0x00, 0x18}, 15, kOptionBytes); }

    void TearDown() override
    {
        // gtest only streams the message when the check fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(port.mismatches.empty()) << port.mismatches.front();
    }

    FakeClock clock;
    RecordingHost host;
    ScriptedPort port{clock};
    // Times in the result lines and clock.now come from FakeClock, as the timeout test checks.
    std::unique_ptr<rscom> engine = std::make_unique<rscom>(port, clock);
};

TEST_F(StmBootLoaderTest, ConnectReadsTheChipAndShowsItInChinese)
{
    ExpectSync();
    ExpectIdentity();
    ExpectChipInfo();
    ExpectOptionRead();
    ASSERT_EQ(engine->BootLoader().StmConnect(), 0);

    EXPECT_EQ(port.PendingSteps(), 0u);
    // The count in the progress line is one less than the 0x7F bytes sent (two here), as in the
    // 402-attempt test. The line ends with the bytes received so far.
    EXPECT_EQ(host.resultList, (std::vector<std::string>{
                                   "开始连接...1, 接收到:79 ",
                                   "在串口pts/7连接成功@115200bps，耗时20毫秒",
                                   "芯片内BootLoader版本号：2.2",
                                   "芯片PID：00000410",
                                   "芯片FLASH容量为64KB",
                                   "芯片SRAM容量为20KB(此信息仅供参考,新版本芯片已不包含此信息)",
                                   "96位的芯片唯一序列号：30FFD8054E42383511220343",
                                   "读出的选项字节:\r\nA55AFF00FF00FF00FF00FF00FF00FF00",
                               }));
    // The version byte 0x22 is shown with one digit per nibble, as 2.2.
    EXPECT_EQ(engine->BootVersion, 0x22);
    EXPECT_EQ(engine->BootCommands[0], 0x00);
    EXPECT_EQ(engine->BootCommands[10], 0x92);
    EXPECT_EQ(engine->BootCommands[11], 0xFF);
    EXPECT_EQ(engine->ChipPid, 0x0410u);
    EXPECT_EQ(engine->FlashKB, 64u);
    EXPECT_EQ(engine->SramKB, 20u);
    // ChipUid holds 16 bytes: the 12 bytes of kChipInfo from offset 8 (the 24 hex digits shown
    // above), followed by four 0xFF.
    EXPECT_EQ(Bytes(engine->ChipUid.begin(), engine->ChipUid.end()),
              Join(Bytes(kChipInfo.begin() + 8, kChipInfo.end()), {0xFF, 0xFF, 0xFF, 0xFF}));
    // 5000 is where FakeClock starts, the same offset the timeout test subtracts.
    EXPECT_EQ(engine->MissionStartTick, 5000u);
}

TEST_F(StmBootLoaderTest, ConnectShowsItInEnglish)
{
    engine->Controls.LanguageIndex = 1;
    ExpectSync();
    ExpectIdentity();
    ExpectChipInfo();
    ExpectOptionRead();
    ASSERT_EQ(engine->BootLoader().StmConnect(), 0);
    EXPECT_EQ(host.resultList, (std::vector<std::string>{
                                   "Connectting...1, Received:79 ",
                                   "Connect Ok @pts/7@115200bps,@20ms",
                                   "BootLoader Version:2.2",
                                   "PID:00000410",
                                   "FLASH ROM size:64KB",
                                   "SRAM size:20KB(For reference only!!!)",
                                   "96bit unique device ID:30FFD8054E42383511220343",
                                   "OptionBytes readout:\r\nA55AFF00FF00FF00FF00FF00FF00FF00",
                               }));
    // The first shown text is the bare prefix, before any attempt count or received bytes are
    // added.
    EXPECT_EQ(host.shown.front(), "Connectting...");
}

TEST_F(StmBootLoaderTest, ConnectSendsTheProtocolBytesInOrder)
{
    ExpectSync();
    ExpectIdentity();
    ExpectChipInfo();
    ExpectOptionRead();
    ASSERT_EQ(engine->BootLoader().StmConnect(), 0);
    // Each command is its code followed by its complement: 7F twice to synchronise, then GET 00,
    // GET VERSION 01, GET ID 02, and two Read Memory 11 exchanges. Each address is followed by its
    // XOR checksum, and each count N-1 by its complement.
    EXPECT_EQ(HexList(port.sent), "7F 7F 00 FF 01 FE 02 FD "
                                  "11 EE 1F FF F7 E0 F7 13 EC "
                                  "11 EE 1F FF F8 00 18 0F F0");
}

TEST_F(StmBootLoaderTest, AReadProtectedChipStillConnects)
{
    ExpectSync();
    ExpectIdentity();
    // A refused first Read Memory is treated as read protection: no address is sent, the connect
    // still returns 0, and the chip fields are reset.
    port.Expect({0x11, 0xEE}, kNack);
    // These values are set beforehand so the checks below can see the connect overwrite them with
    // 0 and all 0xFF.
    engine->FlashKB = 128;
    engine->ChipUid.fill(0);
    ASSERT_EQ(engine->BootLoader().StmConnect(), 0);
    EXPECT_EQ(engine->FlashKB, 0u);
    EXPECT_EQ(engine->SramKB, 0u);
    EXPECT_EQ(Bytes(engine->ChipUid.begin(), engine->ChipUid.end()), Bytes(16, 0xFF));
    EXPECT_EQ(host.resultList.back(), "芯片已设置读保护，无法读取更多信息");
    EXPECT_EQ(port.PendingSteps(), 0u);
    EXPECT_EQ(HexList(port.sent), "7F 7F 00 FF 01 FE 02 FD 11 EE");
    // The option read is skipped, so its line never appears.
    EXPECT_TRUE(std::none_of(host.shown.begin(), host.shown.end(),
                             [](const std::string& line) { return line.starts_with("读出的选项字节"); }));
}

// One synchronisation script: the reply to each 0x7F and the number sent.
struct SyncCase {
    const char* name;
    std::vector<Bytes> replies;  // per 0x7F sent; {} = silence
    int attempts;                // 0x7F sent until synchronised
};

TEST_F(StmBootLoaderTest, SynchronisationCountsAnswersAndSilences)
{
    // Synchronisation ends after two answers, where ACK and NACK both count as answers. One or two
    // silent attempts leave the count alone and a third resets it. A byte that is neither answer
    // adds nothing, and four such bytes reset the count.
    const SyncCase cases[] = {
        {"two acknowledges", {kAck, kAck}, 2},
        {"two refusals count as answers", {kNack, kNack}, 2},
        {"one silence keeps the count", {kAck, {}, kAck}, 3},
        {"two silences keep the count", {kAck, {}, {}, kAck}, 4},
        {"three silences reset it", {kAck, {}, {}, {}, kAck, kAck}, 6},
        {"noise does not count", {kAck, {0x00}, kAck}, 3},
        {"four noise bytes reset the count", {kAck, {0x00}, {0x00}, {0x00}, {0x00}, kAck, kAck}, 7},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine per case means nothing left by the previous case's failed connect carries
        // over. The port and its script are shared.
        engine = std::make_unique<rscom>(port, clock);
        SetUp();
        port.sent.clear();
        for (const Bytes& reply : c.replies)
            port.Expect({0x7F}, reply);
        port.Expect({0x00, 0xFF});  // GET, unanswered: the connect ends there
        // An unanswered GET ends the connect with -1, matching the "GET missing" identity case.
        EXPECT_EQ(engine->BootLoader().StmConnect(), -1);
        // Counting 0x7F bytes works because the only other bytes sent are 00 FF.
        EXPECT_EQ(std::count(port.sent.begin(), port.sent.end(), 0x7F), c.attempts);
        EXPECT_EQ(port.PendingSteps(), 0u);
    }
}

TEST_F(StmBootLoaderTest, FourNoiseBytesShowTheErrorOnceAndTheNextAttemptReplacesIt)
{
    for (int i = 0; i < 4; ++i)
        port.Expect({0x7F}, {0x3C});
    port.Expect({0x7F}, kAck);
    port.Expect({0x7F}, kAck);
    port.Expect({0x00, 0xFF});
    engine->BootLoader().StmConnect();
    // The error text for a noise byte is shown once but does not stay in resultList. The progress
    // lines kept are attempt 3's and attempt 5's, and the connect then succeeds at 60 ms.
    EXPECT_EQ(std::count(host.shown.begin(), host.shown.end(), "收到错误应答3C"), 1);
    EXPECT_EQ(host.resultList, (std::vector<std::string>{"开始连接...3, 接收到:3C 3C 3C ",
                                                         "开始连接...5, 接收到:3C 3C 3C 3C 79 ",
                                                         "在串口pts/7连接成功@115200bps，耗时60毫秒"}));
}

TEST_F(StmBootLoaderTest, ConnectLoopLinesInEnglish)
{
    engine->Controls.LanguageIndex = 1;
    for (int i = 0; i < 4; ++i)
        port.Expect({0x7F}, {0x3C});
    port.Expect({0x7F});
    // onWrite runs on every write. Setting StopFlag at the fifth byte ends the loop with -1 and
    // the English stop line.
    port.onWrite = [&](const Bytes&) {
        if (port.sent.size() == 5)
            engine->StopFlag = 1;
    };
    EXPECT_EQ(engine->BootLoader().StmConnect(), -1);
    EXPECT_EQ(std::count(host.shown.begin(), host.shown.end(), "Error Echo Received!!!3C"), 1);
    EXPECT_EQ(host.resultList, (std::vector<std::string>{"Connectting...3, Received:3C 3C 3C ",
                                                         "Connectting...4, Received:3C 3C 3C 3C ",
                                                         "Connecting ISP Stoped..."}));
}

TEST_F(StmBootLoaderTest, ASilentChipTimesOutAfter402Attempts)
{
    engine->Controls.LanguageIndex = 1;
    // No reply ever comes. The last progress line reads 401 after 402 bytes have been sent.
    for (int i = 0; i < 402; ++i)
        port.Expect({0x7F});
    EXPECT_EQ(engine->BootLoader().StmConnect(), -1);
    EXPECT_EQ(port.sent.size(), 402u);
    EXPECT_EQ(host.resultList, (std::vector<std::string>{"Connectting...401, Received:", "Timeout,Connect Failed"}));
    // 10 ms pause and 80 ms wait per attempt.
    EXPECT_EQ(clock.now - 5000, 402u * 90u);
}

TEST_F(StmBootLoaderTest, StopFlagEndsTheConnectLoop)
{
    for (int i = 0; i < 3; ++i)
        port.Expect({0x7F});
    int writes = 0;
    // StopFlag is set during the third write, so no fourth 0x7F follows.
    port.onWrite = [&](const Bytes&) {
        if (++writes == 3)
            engine->StopFlag = 1;
    };
    EXPECT_EQ(engine->BootLoader().StmConnect(), -1);
    EXPECT_EQ(port.sent.size(), 3u);
    EXPECT_EQ(host.resultList.back(), "停止连接ISP");
    // The flag is left set and the stop is recorded in Outcome.
    EXPECT_EQ(engine->StopFlag, 1);
    EXPECT_TRUE(engine->Outcome.Stopped);

    // A stop asked for before the connect is not forgotten by it.
    EXPECT_EQ(engine->BootLoader().StmConnect(), -1);
    EXPECT_EQ(port.sent.size(), 3u);
}

// Replies scripted for GET, GET VERSION and GET ID, and the result expected from the connect.
struct IdentityFault {
    const char* name;
    Bytes get;
    Bytes getVersion;  // {} = not sent
    Bytes getId;       // {} = not sent
    int result;
};

TEST_F(StmBootLoaderTest, IdentityRepliesThatAreMissingOrWrongEndTheConnectSilently)
{
    // A count byte of 21 instead of the usual 0x0B is refused with -2.
    const Bytes tooMany = {0x79, 21, 0x22, 0x00, 0x01, 0x02};
    // A missing reply, or one shorter than its count, gives -1. A refusal, a bad count or a wrong
    // final byte gives -2. Any further command sent would be recorded as a mismatch.
    const IdentityFault cases[] = {
        {"GET missing", {}, {}, {}, -1},
        {"GET refused", {0x1F, 0x0B}, {}, {}, -2},
        {"GET lists 21 commands", tooMany, {}, {}, -2},
        {"GET cut short", {0x79, 0x0B, 0x22, 0x00}, {}, {}, -1},
        {"GET without final acknowledge", Join(Bytes(kGetReply.begin(), kGetReply.end() - 1), {0x1F}), {}, {}, -2},
        {"GET VERSION missing", kGetReply, {0x79, 0x22}, {}, -1},
        {"GET VERSION refused", kGetReply, {0x79, 0x22, 0x00, 0x00, 0x1F}, {}, -2},
        {"GET ID missing", kGetReply, kGetVersionReply, {0x79}, -1},
        {"GET ID with N = 5", kGetReply, kGetVersionReply, {0x79, 0x05, 0, 0, 0, 0, 0, 0, 0x79}, -2},
        {"GET ID without final acknowledge", kGetReply, kGetVersionReply, {0x79, 0x01, 0x04, 0x10, 0x00}, -2},
    };
    for (const IdentityFault& c : cases) {
        SCOPED_TRACE(c.name);
        engine = std::make_unique<rscom>(port, clock);
        SetUp();
        port.sent.clear();
        ExpectSync();
        port.Expect({0x00, 0xFF}, c.get);
        if (!c.getVersion.empty())
            port.Expect({0x01, 0xFE}, c.getVersion);
        if (!c.getId.empty())
            port.Expect({0x02, 0xFD}, c.getId);
        // Cleared so that only this case's lines are counted.
        host.resultList.clear();
        EXPECT_EQ(engine->BootLoader().StmConnect(), c.result);
        EXPECT_EQ(port.PendingSteps(), 0u);
        const std::size_t identityLines = c.getVersion.empty() ? 2 : 3;  // connect line, then version line
        EXPECT_EQ(host.resultList.size(), identityLines);
    }
}

TEST_F(StmBootLoaderTest, GetIdWithTwoBytesLeavesTheProductIdButShowsIt)
{
    // Preset so the test can tell that a three-byte ID leaves ChipPid alone.
    engine->ChipPid = 0x12345678;
    ExpectSync();
    port.Expect({0x00, 0xFF}, kGetReply);
    port.Expect({0x01, 0xFE}, kGetVersionReply);
    // With N = 2, three ID bytes are accepted with result 0, but ChipPid is not changed, and the
    // shown PID line prints the old value.
    port.Expect({0x02, 0xFD}, {0x79, 0x02, 0x04, 0x10, 0x33, 0x79});
    // Refusing the chip-info read ends the connect early with 0, as for a read-protected chip.
    port.Expect({0x11, 0xEE}, kNack);
    ASSERT_EQ(engine->BootLoader().StmConnect(), 0);
    EXPECT_EQ(engine->ChipPid, 0x12345678u);
    EXPECT_NE(std::find(host.shown.begin(), host.shown.end(), "芯片PID：12345678"), host.shown.end());
}

TEST_F(StmBootLoaderTest, GetIdWithFourBytesTakesThemAll)
{
    ExpectSync();
    port.Expect({0x00, 0xFF}, kGetReply);
    port.Expect({0x01, 0xFE}, kGetVersionReply);
    port.Expect({0x02, 0xFD}, {0x79, 0x03, 0x01, 0x02, 0x04, 0x10, 0x79});
    port.Expect({0x11, 0xEE}, kNack);
    ASSERT_EQ(engine->BootLoader().StmConnect(), 0);
    // The four ID bytes are joined high byte first: 01 02 04 10 gives 0x01020410.
    EXPECT_EQ(engine->ChipPid, 0x01020410u);
}

TEST_F(StmBootLoaderTest, ReadMemorySendsCommandAddressAndCount)
{
    // Address 08 00 01 00 has checksum 08^00^01^00 = 09. Count 0xFF with complement 00 asks for
    // 256 bytes.
    ExpectRead({0x08, 0x00, 0x01, 0x00, 0x09}, 0xFF, Bytes(256, 0x5A));
    ASSERT_EQ(engine->BootLoader().ReadMemory(0x08000100, 256), 0);
    EXPECT_EQ(HexList(port.sent), "11 EE 08 00 01 00 09 FF 00");
    // The data read is placed at the start of ReceiveBuffer.
    EXPECT_EQ(Bytes(engine->ReceiveBuffer.begin(), engine->ReceiveBuffer.begin() + 256), Bytes(256, 0x5A));
}

TEST_F(StmBootLoaderTest, ReadMemoryRefusesBadCountsWithoutSending)
{
    // Each refused call purges the port once even though nothing is sent, hence purges + 2.
    const int purges = port.purges;
    EXPECT_EQ(engine->BootLoader().ReadMemory(0x08000000, 0), -1);
    EXPECT_EQ(engine->BootLoader().ReadMemory(0x08000000, 257), -2);
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(port.purges, purges + 2);
}

struct StageFault {
    const char* name;
    std::vector<std::pair<Bytes, Bytes>> steps;  // sent, reply
    int result;
};

TEST_F(StmBootLoaderTest, ReadMemoryNamesTheStepThatFailed)
{
    const Bytes address = {0x20, 0x00, 0x00, 0x00, 0x20};
    // Results -3 to -8 follow the stages: command, address, then count (03 FC for 4 bytes). An
    // unanswered stage gives the odd code and a refused one the even code. A 00 reply counts as a
    // refusal.
    const StageFault cases[] = {
        {"command unanswered", {{{0x11, 0xEE}, {}}}, -3},
        {"command refused", {{{0x11, 0xEE}, kNack}}, -4},
        {"address unanswered", {{{0x11, 0xEE}, kAck}, {address, {}}}, -5},
        {"address refused", {{{0x11, 0xEE}, kAck}, {address, {0x00}}}, -6},
        {"count unanswered", {{{0x11, 0xEE}, kAck}, {address, kAck}, {{0x03, 0xFC}, {}}}, -7},
        {"count refused", {{{0x11, 0xEE}, kAck}, {address, kAck}, {{0x03, 0xFC}, kNack}}, -8},
    };
    for (const StageFault& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [sent, reply] : c.steps)
            port.Expect(sent, reply);
        EXPECT_EQ(engine->BootLoader().ReadMemory(0x20000000, 4), c.result);
        EXPECT_EQ(port.PendingSteps(), 0u);
    }
    // ReadMemory reports failure through its result only and shows no line.
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(StmBootLoaderTest, ReadMemoryWithDataCutShortShowsTheDebugLineInBothLanguages)
{
    for (const int language : {0, 1}) {
        engine->Controls.LanguageIndex = language;
        // Five bytes are asked for (count 4) but only three arrive. The result is -9,
        // LastReadCount is 3, and the debug line is the same Chinese text for both LanguageIndex
        // values.
        ExpectRead({0x20, 0x00, 0x00, 0x00, 0x20}, 4, {1, 2, 3});
        EXPECT_EQ(engine->BootLoader().ReadMemory(0x20000000, 5), -9);
        EXPECT_EQ(engine->LastReadCount, 3);
        EXPECT_EQ(host.resultList.back(), "调试信息：3readbytescount 5len");
    }
}

TEST_F(StmBootLoaderTest, WriteMemorySendsCountDataAndChecksum)
{
    port.Expect({0x31, 0xCE}, kAck);
    // The checksum of 20 00 02 00 is 20^02 = 22.
    port.Expect({0x20, 0x00, 0x02, 0x00, 0x22}, kAck);
    // The block is count-1 (02), the three data bytes, and their XOR checksum: 02^01^02^03 = 02.
    port.Expect({0x02, 0x01, 0x02, 0x03, 0x02}, kAck);
    const Bytes data = {0x01, 0x02, 0x03};
    ASSERT_EQ(engine->BootLoader().WriteMemory(data, 0x20000200), 0);
    EXPECT_EQ(HexList(port.sent), "31 CE 20 00 02 00 22 02 01 02 03 02");
}

TEST_F(StmBootLoaderTest, WriteMemoryResults)
{
    const Bytes address = {0x08, 0x00, 0x00, 0x00, 0x08};
    const Bytes block = {0x00, 0xAB, 0xAB};  // count - 1, data, checksum
    // The codes match ReadMemory's for the same stages, with the data block taking the count's
    // place at -7 and -8.
    const StageFault cases[] = {
        {"command refused", {{{0x31, 0xCE}, kNack}}, -4},
        {"address unanswered", {{{0x31, 0xCE}, kAck}, {address, {}}}, -5},
        {"data unanswered", {{{0x31, 0xCE}, kAck}, {address, kAck}, {block, {}}}, -7},
        {"data refused", {{{0x31, 0xCE}, kAck}, {address, kAck}, {block, kNack}}, -8},
    };
    const Bytes data = {0xAB};
    for (const StageFault& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [sent, reply] : c.steps)
            port.Expect(sent, reply);
        EXPECT_EQ(engine->BootLoader().WriteMemory(data, 0x08000000), c.result);
        EXPECT_EQ(port.PendingSteps(), 0u);
    }
    // Length checks come before anything is sent: an empty block gives -1 and 257 bytes give -2.
    EXPECT_EQ(engine->BootLoader().WriteMemory({}, 0x08000000), -1);
    const Bytes tooLong(257, 0);
    EXPECT_EQ(engine->BootLoader().WriteMemory(tooLong, 0x08000000), -2);
}

TEST_F(StmBootLoaderTest, WriteMemoryTakesAFull256ByteBlock)
{
    Bytes data(256);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    // The checksum starts from the count byte 0xFF (256 bytes) and XORs in each data byte.
    std::uint8_t checksum = 0xFF;  // count - 1
    for (const std::uint8_t b : data)
        checksum ^= b;
    port.Expect({0x31, 0xCE}, kAck);
    // The checksum of 08 00 04 00 is 08^04 = 0C.
    port.Expect({0x08, 0x00, 0x04, 0x00, 0x0C}, kAck);
    port.Expect(Join(Join({0xFF}, data), {checksum}), kAck);
    EXPECT_EQ(engine->BootLoader().WriteMemory(data, 0x08000400), 0);
    EXPECT_EQ(port.PendingSteps(), 0u);
}

TEST_F(StmBootLoaderTest, GoSendsTheAddressAndReportsRefusals)
{
    const Bytes address = {0x08, 0x00, 0x00, 0x00, 0x08};
    port.Expect({0x21, 0xDE}, kAck);
    port.Expect(address, kAck);
    EXPECT_EQ(engine->BootLoader().Go(0x08000000), 0);
    EXPECT_EQ(HexList(port.sent), "21 DE 08 00 00 00 08");

    // Go uses only two codes: -1 for silence and -2 for a refusal, at either the command or the
    // address.
    const StageFault cases[] = {
        {"command unanswered", {{{0x21, 0xDE}, {}}}, -1},
        {"command refused", {{{0x21, 0xDE}, kNack}}, -2},
        {"address unanswered", {{{0x21, 0xDE}, kAck}, {address, {}}}, -1},
        {"address refused", {{{0x21, 0xDE}, kAck}, {address, kNack}}, -2},
    };
    for (const StageFault& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [sent, reply] : c.steps)
            port.Expect(sent, reply);
        EXPECT_EQ(engine->BootLoader().Go(0x08000000), c.result);
    }
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(StmBootLoaderTest, GlobalEraseOfAReadableChip)
{
    // A non-zero FlashKB (a readable chip) selects global erase, 43 followed by FF 00, and the
    // result is 2.
    engine->FlashKB = 64;
    port.Expect({0x43, 0xBC}, kAck);
    // The acknowledge arrives at 150 ms, still inside the wait.
    port.Expect({0xFF, 0x00}, kAck, 150);
    EXPECT_EQ(engine->BootLoader().StmEraseOrUnprotect(), 2);
    EXPECT_EQ(HexList(port.sent), "43 BC FF 00");
    EXPECT_EQ(host.resultList, std::vector<std::string>{"全片擦除成功"});
    engine->Controls.LanguageIndex = 1;
    port.Expect({0x43, 0xBC}, kAck);
    port.Expect({0xFF, 0x00}, kAck);
    EXPECT_EQ(engine->BootLoader().StmEraseOrUnprotect(), 2);
    EXPECT_EQ(host.resultList.back(), "FULL chip erase Ok!!!");
}

TEST_F(StmBootLoaderTest, GlobalEraseWaitsOnly200MillisecondsForItsAcknowledge)
{
    engine->FlashKB = 64;
    const StageFault cases[] = {
        {"command unanswered", {{{0x43, 0xBC}, {}}}, -1},
        {"command refused", {{{0x43, 0xBC}, kNack}}, -2},
        {"erase refused", {{{0x43, 0xBC}, kAck}, {{0xFF, 0x00}, kNack}}, -2},
    };
    for (const StageFault& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [sent, reply] : c.steps)
            port.Expect(sent, reply);
        EXPECT_EQ(engine->BootLoader().StmEraseOrUnprotect(), c.result);
    }
    port.Expect({0x43, 0xBC}, kAck);
    port.Expect({0xFF, 0x00}, kAck, 250);
    // An acknowledge at 250 ms is past the 200 ms wait, so the result is -1 with no line.
    EXPECT_EQ(engine->BootLoader().StmEraseOrUnprotect(), -1);
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(StmBootLoaderTest, ReadOutUnprotectOfAProtectedChip)
{
    // FlashKB 0, as a read-protected connect leaves it, selects Readout Unprotect 92 6D, and
    // success returns 1.
    engine->FlashKB = 0;
    port.Expect({0x92, 0x6D}, kAck);
    port.Expect({}, kAck, 1500);  // the second acknowledge follows the mass erase
    EXPECT_EQ(engine->BootLoader().StmEraseOrUnprotect(), 1);
    EXPECT_EQ(HexList(port.sent), "92 6D");
    EXPECT_EQ(host.resultList, std::vector<std::string>{"去除读保护，并擦除成功"});
    engine->Controls.LanguageIndex = 1;
    // Both acknowledges arriving in one reply also count as success.
    port.Expect({0x92, 0x6D}, {0x79, 0x79});
    EXPECT_EQ(engine->BootLoader().StmEraseOrUnprotect(), 1);
    EXPECT_EQ(host.resultList.back(), "ReadOut Protection Disabled!!!Full Erased!!!");
}

TEST_F(StmBootLoaderTest, ARefusedUnprotectIsAFailure)
{
    engine->FlashKB = 0;
    // A refusal in either the first or the second reply byte gives -2 and the failure line.
    for (const Bytes& reply : {Bytes{0x79, 0x1F}, Bytes{0x1F, 0x79}}) {
        port.Expect({0x92, 0x6D}, reply);
        EXPECT_EQ(engine->BootLoader().StmEraseOrUnprotect(), -2);
        EXPECT_EQ(host.resultList.back(), "去除读保护失败");
    }
    engine->Controls.LanguageIndex = 1;
    port.Expect({0x92, 0x6D}, kNack);
    port.Expect({}, kNack);
    EXPECT_EQ(engine->BootLoader().StmEraseOrUnprotect(), -2);
    EXPECT_EQ(host.resultList.back(), "Failed To Disable ReadOut Protection!!!");
}

TEST_F(StmBootLoaderTest, AnUnprotectThatGoesQuietFailsWithoutALine)
{
    engine->FlashKB = 0;
    port.Expect({0x92, 0x6D}, kAck);
    port.Expect({}, kAck, 2100);
    // The second acknowledge at 2100 ms comes too late: the result is -1 and no line is added.
    EXPECT_EQ(engine->BootLoader().StmEraseOrUnprotect(), -1);
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(StmBootLoaderTest, WriteOptionBytes)
{
    // StmWriteOptionBytes sends the bytes held in STM32OptionBytes.
    std::copy(kOptionBytes.begin(), kOptionBytes.end(), engine->STM32OptionBytes.begin());
    // The count byte 0x0F (16 bytes) seeds the XOR checksum.
    std::uint8_t checksum = 0x0F;
    for (const std::uint8_t b : kOptionBytes)
        checksum ^= b;
    port.Expect({0x31, 0xCE}, kAck);
    port.Expect({0x1F, 0xFF, 0xF8, 0x00, 0x18}, kAck);
    port.Expect(Join(Join({0x0F}, kOptionBytes), {checksum}), kAck);
    EXPECT_EQ(engine->BootLoader().StmWriteOptionBytes(), 0);
    // The bytes are listed in their own line before the result line.
    EXPECT_EQ(host.resultList, (std::vector<std::string>{
                                   "写入选项字节： A5 5A FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00",
                                   "成功写入选项字节"}));

    engine->Controls.LanguageIndex = 1;
    port.Expect({0x31, 0xCE}, kNack);
    // A refused Write Memory command gives -1, and the listing line is still added before the
    // failure line.
    EXPECT_EQ(engine->BootLoader().StmWriteOptionBytes(), -1);
    EXPECT_EQ(host.resultList, (std::vector<std::string>{
                                   "写入选项字节： A5 5A FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00",
                                   "成功写入选项字节",
                                   "Write Option Bytes: A5 5A FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00",
                                   "Write Option Bytes Failed"}));

    port.Expect({0x31, 0xCE}, kAck);
    port.Expect({0x1F, 0xFF, 0xF8, 0x00, 0x18}, kAck);
    port.Expect(Join(Join({0x0F}, kOptionBytes), {checksum}), kAck);
    EXPECT_EQ(engine->BootLoader().StmWriteOptionBytes(), 0);
    EXPECT_EQ(host.resultList.back(), "Write Option Bytes Ok");
}

}  // namespace
}  // namespace brimvo::test
