// The loader link's own steps over a scripted port and a fake clock: the
// confirm at the job speed, the wait for the next chip, and an IAP download
// whose range checksum differs.

#include "EngineFakes.h"
#include "EngineText.h"
#include "Helpers.h"
#include "LoaderFrame.h"
#include "LoaderLink.h"
#include "rscom.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace brimvo::test {
namespace {

constexpr std::uint8_t Ack = 'w';

Bytes Frame(const Bytes& data)
{
    Bytes out(EncodedLength(static_cast<std::uint32_t>(data.size())));
    EncodeFrame(data.data(), out.data(), static_cast<std::uint32_t>(data.size()));
    return out;
}

Bytes Command(std::uint8_t code, const Bytes& parameters)
{
    Bytes out{code};
    const Bytes frame = Frame(parameters);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

Bytes Reply(const Bytes& data)
{
    Bytes out{Ack};
    const Bytes frame = Frame(data);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

class LoaderLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine->SetHost(&host);
        engine->PortName = "pts/7";
    }

    void TearDown() override
    {
        EXPECT_TRUE(port.mismatches.empty()) << port.mismatches.front();
    }

    void ExpectHandshake(Bytes reply)
    {
        port.Expect({'x', 'x'});
        port.Expect({'x', 'x'});
        port.Expect({0x7F, 0x7F}, std::move(reply));
    }

    FakeClock clock;
    RecordingHost host;
    ScriptedPort port{clock};
    std::unique_ptr<rscom> engine = std::make_unique<rscom>(port, clock);
};

// A loader that answers at 9600 but not at the job speed: six confirm
// lines with 00, then the next attempt; 8N2 throughout.
TEST_F(LoaderLinkTest, RamLoaderSilentAtTheJobSpeedGetsSixConfirmsPerAttempt)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        ExpectHandshake({Ack});
        for (int poll = 0; poll < 6; ++poll)
            port.Expect({0x7F});
    }
    EXPECT_EQ(engine->Loaders().RamLoaderConnect(921600, 2), -1);

    EXPECT_EQ(port.PendingSteps(), 0u);
    EXPECT_EQ(port.applied.StopBits, SerialStopBits::Two);
    EXPECT_EQ(port.applied.Parity, SerialParity::None);
    std::vector<std::string> expected = {"开始连接RamIsp"};
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (int poll = 0; poll < 6; ++poll)
            expected.push_back("确认连接RamIsp!!!" + std::to_string(poll) + " 00");
        expected.push_back("RamIsp连接中..." + std::to_string(attempt) + "@" + std::to_string(engine->Link().ElapsedMs()));
    }
    ASSERT_EQ(host.shown.size(), expected.size());
    // The attempt lines carry the clock at their time; compare the others.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!expected[i].starts_with("RamIsp连接中")) {
            EXPECT_EQ(host.shown[i], expected[i]);
        }
    }
    EXPECT_TRUE(host.shown[7].starts_with("RamIsp连接中...0@"));
    EXPECT_EQ(host.resultList.size(), 1u) << "every line replaced the one before";
}

// The IAP loader answers at 9600 and stays silent at the new speed: the
// connect says so, then ends with the loader's connect-failure line, in
// either language.
TEST_F(LoaderLinkTest, IapLoaderSilentAtTheNewSpeedIsReported)
{
    for (const int language : {0, 1}) {
        SCOPED_TRACE(language);
        engine->Controls.LanguageIndex = language;
        host.shown.clear();
        ExpectHandshake({Ack});
        port.Expect({0x7F});
        EXPECT_EQ(engine->Loaders().LoaderConnect(115200), -2);
        EXPECT_EQ(port.PendingSteps(), 0u);
        EXPECT_EQ(port.applied.StopBits, SerialStopBits::One);
        const std::string ms = std::to_string(engine->Link().ElapsedMs());
        const std::vector<std::string> expected =
            language == 0 ? std::vector<std::string>{"开始连接IAP", "连接IAP成功!!!", "IAP在新波特率115200下无应答",
                                                     "写入出错在初始化:连接,耗时" + ms + "毫秒"}
                          : std::vector<std::string>{"Connecting IAP...", "Connect IAP Ok...",
                                                     "IAP loader did not answer at the new baud rate 115200",
                                                     "Error rised when init_connect,@" + ms + "ms"};
        EXPECT_EQ(host.shown, expected);
    }
}

// The random-data reply: whole and decodable, cut short, or wrong from its
// first byte (short or not); the diagnostic text names the bytes received.
TEST_F(LoaderLinkTest, RamLoaderGetRandomTellsAShortReplyFromAWrongOne)
{
    const Bytes good = Reply(Bytes(16, 0xA5));
    struct Case {
        const char* name;
        Bytes reply;
        int result;
        const char* debugText;
    };
    const Case cases[] = {
        {"whole", good, 0, ""},
        {"nothing", {}, -1, "调试信息：0GetStmRamIspRandomData1:readbytescount 20len调试信息：GetStmRamIspRandomData2:rcvbuffer "},
        {"short", Bytes(good.begin(), good.begin() + 5), -1,
         "调试信息：5GetStmRamIspRandomData1:readbytescount 20len调试信息：GetStmRamIspRandomData2:rcvbuffer 77 FF A5 A5 A5 "},
        {"short, wrong first byte", {0x1F, 0x80}, -2,
         "调试信息：2GetStmRamIspRandomData1:readbytescount 20len调试信息：GetStmRamIspRandomData2:rcvbuffer 1F 80 "},
        {"whole, wrong first byte", Join({'x'}, Bytes(good.begin() + 1, good.end())), -2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->RamLoaderDebugText.clear();
        ASSERT_EQ(engine->Link().OpenPort(115200), 0);
        port.Expect(Command(0x21, Bytes(7, 0)), c.reply);
        std::uint8_t random[16] = {};
        EXPECT_EQ(engine->Loaders().RamLoaderGetRandom(random), c.result);
        if (c.debugText) {
            EXPECT_EQ(engine->RamLoaderDebugText, c.debugText);
        }
        if (c.result == 0) {
            EXPECT_EQ(Bytes(random, random + 16), Bytes(16, 0xA5));
        }
    }
}

// Five polls in a row without 'w' mean the chip was taken away; another
// byte counts as no answer; a chip that stays ends the wait at its limit.
TEST_F(LoaderLinkTest, WaitForNextChipCountsPollsWithoutAnAnswer)
{
    struct Case {
        const char* name;
        std::string replies;  // per poll: w answers, x another byte, - nothing
        std::uint32_t limit;
        int result;
    };
    const Case cases[] = {
        {"taken away at once", "-----", 100, 0},
        {"answers, then gone", "www-----", 100, 0},
        {"a gap of four is not enough", "----w-----", 100, 0},
        {"other bytes are no answer", "xx-x-", 100, 0},
        {"stays until the limit", "wwwww", 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(engine->Link().OpenPort(115200), 0);
        for (const char r : c.replies)
            port.Expect({0x7F}, r == '-' ? Bytes{} : Bytes{static_cast<std::uint8_t>(r)});
        EXPECT_EQ(engine->Loaders().WaitForNextChip(c.limit), c.result);
        EXPECT_EQ(port.PendingSteps(), 0u);
    }
}

// The loader's checksum of the range differs from the image's: the job
// ends with the "not match" line and never writes the protection values.
TEST_F(LoaderLinkTest, IapRangeChecksumThatDiffersEndsBeforeTheProtection)
{
    engine->FirmwareImage.fill(0xFF);
    for (std::size_t i = 0; i < 128; ++i)
        engine->FirmwareImage[0x1000 + i] = static_cast<std::uint8_t>(i * 7);
    engine->ImageBase = 0x08000000;
    engine->ImageStart = 0x08001000;
    engine->ImageEnd = 0x0800107F;
    engine->ImageLength = 128;
    engine->Controls.medUserPassword2EnWrite = "zz.tarnvolk.qe";
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);

    Bytes info(28, 0);
    info[0] = 128;
    for (std::size_t i = 8; i < 20; ++i)
        info[i] = static_cast<std::uint8_t>(0xA0 + i);
    port.Expect(Command(0x71, Bytes(7, 0)), Reply(info));
    port.Expect(Command(0x21, Bytes(7, 0)), Reply(Bytes(56, 0x11)));
    Bytes answer(64, 0);
    std::copy(info.begin(), info.end(), answer.begin());
    WriteEnableDigest(answer.data(), "zz.tarnvolk.qe", DefaultWriteEnableSuffix);
    port.Expect(Command(0x22, {'R', 'Q', '0', '3', 'R', 'Q', 'V'}), {Ack});
    port.Expect(Frame(Bytes(answer.begin(), answer.begin() + 56)), {Ack});
    Bytes block(engine->FirmwareImage.begin() + 0x1000, engine->FirmwareImage.begin() + 0x1080);
    block.resize(132);
    WriteU32LE(block.data() + 128, Adler32(block.data(), 128));
    port.Expect(Command(0x23, {0x00, 0x10, 0x00, 0x08, 0x40, 0, 0}), {Ack});
    port.Expect(Frame(block), {Ack});
    Bytes sum(14, 0);
    WriteU32LE(sum.data(), Adler32(block.data(), 128) + 1);
    port.Expect(Command(0x25, {0x00, 0x10, 0x00, 0x08, 0x80, 0, 0}), Reply(sum));

    EXPECT_EQ(engine->Loaders().IapDownload(), -3);
    EXPECT_EQ(port.PendingSteps(), 0u);
    ASSERT_FALSE(host.shown.empty());
    EXPECT_EQ(host.shown.back(), "校验和比对错误!!! 08001000-0800107F");
    EXPECT_EQ(Bytes(engine->ChipUid.begin(), engine->ChipUid.end()),
              (Bytes{0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xFF, 0xFF, 0xFF, 0xFF}))
        << "the unique ID from the information's bytes 8-19";
    ASSERT_EQ(host.ed1Texts.size(), 1u);
    EXPECT_EQ(host.ed1Texts[0], HexBytesText(answer.data(), 32));
}

}  // namespace
}  // namespace brimvo::test
