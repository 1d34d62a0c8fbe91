// The LPC2000 ISP client against the simulated boot ROM in-process (fake
// clock, so the client's waits and time-outs cost nothing): connect with its
// retries and step-downs, RAM block writes, erase, download by sector
// layout, the vector checksum and code-protection words, the RAM test, and
// missions 1 to 4.

#include "EngineFakes.h"
#include "EngineText.h"
#include "LpcChipTable.h"
#include "LpcIsp.h"
#include "LpcRamTestImage.h"
#include "LpcTargetPort.h"
#include "rscom.h"

#include "TestFiles.h"

#include "IspTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>

namespace brimvo::test {
namespace {

using lpc2000sim::IspTarget;

// Reads the four bytes at offset at as one little-endian word, so the bytes D4 C3 B2 A1 give
// 0xA1B2C3D4; the caller must leave at least four bytes from at.
std::uint32_t WordAt(const Bytes& bytes, std::size_t at)
{
    // Each byte is widened to uint32_t before it is shifted, so the shift by 24 of the top byte
    // stays in unsigned 32-bit arithmetic.
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16
           | std::uint32_t{bytes[at + 3]} << 24;
}

// Each test runs against a simulated boot ROM (chip), a port that carries bytes to it on the fake
// clock (port), and the engine built over that port, so no time really passes and no device is
// opened.
class LpcIspTest : public ::testing::Test {
protected:
    // LPC2129 is the default part; its ID 33685267, sectors 0-16 and 16 KiB of RAM show up in the
    // expectations of most tests below.
    void SetUp() override { Use(*lpc2000sim::FindPart("LPC2129")); }

    // Rebuilds the whole stack for another part: the engine goes first, so it never outlives the
    // chip and port it was built over, then chip, port and engine are made in that order.
    void Use(const lpc2000sim::Part& part)
    {
        engine.reset();
        chip = std::make_unique<IspTarget>(part);
        port = std::make_unique<LpcTargetPort>(*chip, clock);
        engine = std::make_unique<rscom>(*port, clock);
        engine->SetHost(&host);
        engine->PortName = "ttyS9";
        engine->LpcBaud = 115200;
        engine->LpcCrystalKHz = 12000;
        // The host's controls are copied here, so a later change to host.controls does not reach
        // this engine; Language sets both for that reason.
        engine->Controls = host.controls;
    }
    // Lets a test switch parts inside a loop; every call starts from a fresh chip, a fresh port
    // and a fresh engine.
    void Use(const char* name) { Use(*lpc2000sim::FindPart(name)); }

    void Language(int index)
    {
        // Index 0 gives the Chinese texts and 1 the English ones, as the expectations of the
        // connect test show.
        host.controls.LanguageIndex = index;
        engine->Controls.LanguageIndex = index;
    }

    // The image as the window loads it: 0xFF everywhere but the data.
    void LoadImage(std::uint32_t start, const Bytes& data)
    {
        // Bytes outside the data stay 0xFF, the same value the chip's erased flash reads as, so
        // gaps compare equal after a download.
        engine->FirmwareImage.fill(0xFF);
        std::copy(data.begin(), data.end(), engine->FirmwareImage.begin() + start);
        // Base 0 matters: LpcDownload refuses any other base before it even opens the port.
        engine->ImageBase = 0;
        engine->ImageStart = start;
        // ImageEnd is inclusive: 0x1000 bytes at 0x1800 give an end of 0x27FF.
        engine->ImageEnd = start + static_cast<std::uint32_t>(data.size()) - 1;
    }

    bool HasLine(const std::string& line) const
    {
        // Whole-line match anywhere in the result list, so a line that was later replaced by
        // another is no longer found.
        return std::find(host.resultList.begin(), host.resultList.end(), line) != host.resultList.end();
    }
    // The commands the simulator received, in the order sent, filtered by their first letter: E
    // erase, P prepare, C copy, W write and G go.
    std::vector<std::string> CommandsStartingWith(char letter) const
    {
        std::vector<std::string> found;
        for (const std::string& c : chip->Commands())
            if (c[0] == letter)
                found.push_back(c);
        return found;
    }

    // Members are destroyed in the reverse of this order, so the engine goes before the port and
    // chip it uses, and the clock and host outlast all three.
    FakeClock clock;
    RecordingHost host;
    std::unique_ptr<IspTarget> chip;
    std::unique_ptr<LpcTargetPort> port;
    std::unique_ptr<rscom> engine;
};

// --- Connect ---------------------------------------------------------------------

TEST_F(LpcIspTest, ConnectShowsEachStepAndIdentifiesThePart)
{
    // Both languages run on the same engine and chip, so the second connect also checks that a
    // chip already connected once can be connected again.
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        host.resultList.clear();
        Language(language);
        ASSERT_EQ(engine->Lpc().LpcConnect(), 0);
        const std::vector<std::string> expected =
            language == 0 ? std::vector<std::string>{"正在连接器件@115200bps", "确认同步@115200bps", "频率设置为12000KHz",
                                                     "BootLoaderVersion:1.63", "ChipType: LPC2129"}
                          : std::vector<std::string>{"Connecting Device@115200bps", "Connecting Ok@115200bps",
                                                     "Set Crystal Freq:12000KHz", "BootLoaderVersion:1.63",
                                                     "ChipType: LPC2129"};
        EXPECT_EQ(host.resultList, expected);
        EXPECT_EQ(engine->LpcErrorText, language == 0 ? "顺利完成" : "All Done!!!");
        // The part ID as the chip sent it, in decimal text; the table lookup turns it into the
        // part number and the chip row.
        EXPECT_EQ(engine->LpcPartIdText, "33685267");
        EXPECT_EQ(engine->LpcPartNumber, 2129);
        // Row 6 is the index of LPC2129 in LpcChipTable, as the table test's rows confirm.
        EXPECT_EQ(engine->LpcChipRow, 6u);
        EXPECT_EQ(engine->LpcBootVersion, "1.63");
        EXPECT_EQ(chip->Crystal(), "12000");
        // The last rate opened is the one asked for, so no step-down took place.
        EXPECT_EQ(port->bauds.back(), 115200u);
        EXPECT_EQ(engine->LineSettings.Parity, SerialParity::None);
    }
}

// One connect fault: it is applied to the chip before the connect, then lines must appear in the
// given order, with others allowed between them, and notShown must not appear at all.
struct ConnectCase {
    const char* name;
    std::function<void(IspTarget&)> fault;
    std::int32_t baud;
    int result;
    std::vector<std::string> lines;      // shown, in this order, among others
    std::vector<std::string> notShown;
};

// Inherits LpcIspTest, so every case gets the fresh LPC2129 that SetUp builds.
class LpcConnectCases : public LpcIspTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(LpcConnectCases, EndAsThePartSays)
{
    const ConnectCase& c = GetParam();
    // Set before the connect, so the 9600 cases start their autobaud at that rate.
    engine->LpcBaud = c.baud;
    c.fault(*chip);
    // The fault must outlive the reset the open does.
    EXPECT_EQ(engine->Lpc().LpcConnect(), c.result);
    // Each search starts where the last line was found, which enforces the listed order.
    auto at = host.resultList.begin();
    for (const std::string& line : c.lines) {
        at = std::find(at, host.resultList.end(), line);
        ASSERT_NE(at, host.resultList.end()) << "missing in order: " << line;
    }
    for (const std::string& line : c.notShown)
        EXPECT_FALSE(HasLine(line)) << line;
    // The error text has only these two values for a connect, whichever step failed.
    EXPECT_EQ(engine->LpcErrorText, c.result == 0 ? "顺利完成" : "操作失败");
}

// Forty wrong autobaud answers at 9600 still connect and forty-one fail, which pins the retry
// limit; a rejected answer is shown first as spaced hex bytes and then as its raw text.
INSTANTIATE_TEST_SUITE_P(
    Faults, LpcConnectCases,
    ::testing::Values(
        ConnectCase{"SynchronizedWithoutLineFeedIsAccepted",
                    [](IspTarget& chip) { chip.Fault().synchronizedAnswer = "Synchronized\rOK\r\n"; }, 115200, 0,
                    {"确认同步@115200bps", "频率设置为12000KHz", "ChipType: LPC2129"}, {}},
        ConnectCase{"OtherSynchronizedAnswerFails",
                    [](IspTarget& chip) { chip.Fault().synchronizedAnswer = "Synchronized\r\nNO\r\n"; }, 115200, -1,
                    {"确认同步@115200bps", " 53 79 6E 63 68 72 6F 6E 69 7A 65 64 0D 0A 4E 4F 0D 0A",
                     "Synchronized\r\nNO\r\n"},
                    {"频率设置为12000KHz"}},
        ConnectCase{"CrystalAnsweredWithOneIsShownAndAccepted",
                    [](IspTarget& chip) { chip.Fault().crystalAnswer = "12000\r\n1\r\n"; }, 115200, 0,
                    {"频率设置为12000KHz", " 31 32 30 30 30 0D 0A 31 0D 0A", "12000\r\n1\r\n", "ChipType: LPC2129"}, {}},
        ConnectCase{"OtherCrystalAnswerFails",
                    [](IspTarget& chip) { chip.Fault().crystalAnswer = "12000\r\n"; }, 115200, -1,
                    {" 31 32 30 30 30 0D 0A", "12000\r\n"}, {"BootLoaderVersion:1.63"}},
        ConnectCase{"FortyOneWrongAnswersAt9600Fail",
                    [](IspTarget& chip) { chip.Fault().wrongAutobaudAnswers = 41; }, 9600, -1, {"正在连接器件@9600bps"},
                    {"确认同步@9600bps"}},
        ConnectCase{"FortyWrongAnswersAt9600AreRetried",
                    [](IspTarget& chip) { chip.Fault().wrongAutobaudAnswers = 40; }, 9600, 0, {"确认同步@9600bps"}, {}},
        ConnectCase{"SilentChipTimesOut", [](IspTarget& chip) { chip.Fault().silent = true; }, 115200, -1,
                    {"正在连接器件@115200bps", "连接超时@115200bps"}, {}},
        ConnectCase{"RefusedUnlockFails",
                    [](IspTarget& chip) { chip.Fault().refusals.push_back({'U', 1, lpc2000sim::kInvalidCode}); }, 115200, -1,
                    {"频率设置为12000KHz"}, {"BootLoaderVersion:1.63"}},
        ConnectCase{"RefusedVersionFails",
                    [](IspTarget& chip) { chip.Fault().refusals.push_back({'K', 1, lpc2000sim::kInvalidCommand}); }, 115200,
                    -1, {}, {"BootLoaderVersion:1.63"}},
        ConnectCase{"RefusedIdentificationFailsAfterTheLookup",
                    [](IspTarget& chip) { chip.Fault().refusals.push_back({'J', 1, lpc2000sim::kInvalidCommand}); }, 115200,
                    -1, {"BootLoaderVersion:1.63", "Unknow DeviceID:"}, {"ChipType: LPC0"}}),
    [](const ::testing::TestParamInfo<ConnectCase>& p) { return std::string(p.param.name); });

// A chip synchronised already echoes every '?' and never says
// "Synchronized": five echoes and the connect goes on at the unlock.
TEST_F(LpcIspTest, FiveEchoedQuestionMarksSkipTheHandshake)
{
    // Without this the port's open would reset the chip and undo the synchronisation that the next
    // line sets up.
    port->resetOnOpen = false;
    chip->SkipSynchronisation();
    ASSERT_EQ(engine->Lpc().LpcConnect(), 0);
    EXPECT_EQ(host.resultList,
              (std::vector<std::string>{"正在连接器件@115200bps", "BootLoaderVersion:1.63", "ChipType: LPC2129"}));
    ASSERT_FALSE(chip->Commands().empty());
    // The five '?' and the line end make no command; the unlock is the first.
    EXPECT_EQ(chip->Commands()[0], "U 23130");
}

TEST_F(LpcIspTest, WrongAnswersStepTheBaudDownThroughTheStandardRates)
{
    // Forty-two wrong answers are too many for 115200 and for 57600, so the connect only succeeds
    // after two step-downs.
    chip->Fault().wrongAutobaudAnswers = 42;
    ASSERT_EQ(engine->Lpc().LpcConnect(), 0);
    EXPECT_TRUE(HasLine("看起来连不上，将降低波特率@57600bps"));
    EXPECT_TRUE(HasLine("看起来连不上，将降低波特率@38400bps"));
    EXPECT_TRUE(HasLine("确认同步@38400bps"));
    EXPECT_EQ(port->bauds, (std::vector<std::uint32_t>{115200, 57600, 38400}));
    EXPECT_EQ(engine->LpcBaud, 38400);  // carried into the next mission
    // LpcLowerBaud gives the next standard rate below its argument: 460800 goes to 230400, a
    // non-standard 100000 to 57600 and 14400 to 9600.
    EXPECT_EQ(LpcLowerBaud(460800), 230400);
    EXPECT_EQ(LpcLowerBaud(100000), 57600);
    EXPECT_EQ(LpcLowerBaud(14400), 9600);
}

TEST_F(LpcIspTest, AnUnknownPartIsShownAndStillConnects)
{
    // A copy of LPC2129 with an ID missing from the table: the connect succeeds but leaves no chip
    // row.
    lpc2000sim::Part unknown = *lpc2000sim::FindPart("LPC2129");
    unknown.id = 123456;
    Use(unknown);
    ASSERT_EQ(engine->Lpc().LpcConnect(), 0);
    EXPECT_TRUE(HasLine("Unknow DeviceID:123456"));
    EXPECT_EQ(host.resultList.back(), "ChipType: LPC0");
    EXPECT_FALSE(engine->LpcChipRow.has_value());
    // Without a sector layout there is nothing to erase or write by.
    EXPECT_EQ(engine->Lpc().LpcErase(), -1);
    EXPECT_EQ(host.resultList.back(), "器件型号未知，扇区不明，拒绝擦除");
    Language(1);
    LoadImage(0, Bytes(100, 1));
    EXPECT_EQ(engine->Lpc().LpcDownload(), -1);
    EXPECT_EQ(host.resultList.back(), "Unknown device, sectors not known: download refused");
    // The refusals come before any E or W command is sent, so nothing on the chip changes.
    EXPECT_TRUE(CommandsStartingWith('E').empty());
    EXPECT_TRUE(CommandsStartingWith('W').empty());
}

TEST_F(LpcIspTest, AChatteringLineCannotHoldTheConnect)
{
    // The port keeps sending bytes after the J command; the ID text stops at 510 characters and
    // the connect still ends with an unknown part.
    port->chatterAfter = "J\r\n";
    ASSERT_EQ(engine->Lpc().LpcConnect(), 0);
    EXPECT_EQ(engine->LpcPartIdText.size(), 510u);
    EXPECT_EQ(host.resultList.back(), "ChipType: LPC0");
}

// --- RAM block write --------------------------------------------------------------------

TEST_F(LpcIspTest, WriteRamSendsNinetyTwoLinesAndFiveChecksums)
{
    ASSERT_EQ(engine->Lpc().LpcConnect(), 0);
    const Bytes data = testsupport::RandomBytes(4096, 5);
    // 4096 bytes in UU lines of 45 need 92 lines, 91 full ones covering bytes 0-4094 and a last
    // one holding byte 4095 alone.
    ASSERT_EQ(engine->Lpc().LpcWriteRam(0x40000800, std::span<const std::uint8_t, 4096>(data.data(), 4096)), 0);
    EXPECT_EQ(chip->Peek(0x40000800, 4096), data);
    // 1073743872 is 0x40000800 in decimal; the W command carries the address and the length in
    // decimal.
    EXPECT_EQ(chip->Commands().back(), "W 1073743872 4096");
}

struct WriteRamCase {
    const char* name;
    std::function<void(lpc2000sim::Faults&)> fault;
    int result;
    std::string line;
};

class LpcWriteRamRefusals : public LpcIspTest, public ::testing::WithParamInterface<WriteRamCase> {};

TEST_P(LpcWriteRamRefusals, ReturnTheirCodeAndShowTheReply)
{
    const WriteRamCase& c = GetParam();
    // The fault is set after the connect, so it hits the write and not the connect's own commands.
    ASSERT_EQ(engine->Lpc().LpcConnect(), 0);
    c.fault(chip->Fault());
    const Bytes data(4096, 0x5A);
    EXPECT_EQ(engine->Lpc().LpcWriteRam(0x40000200, std::span<const std::uint8_t, 4096>(data.data(), 4096)),
              c.result);
    // LpcStatus keeps the same code that the write returned.
    EXPECT_EQ(engine->LpcStatus, c.result);
    const auto at = std::find_if(host.resultList.begin(), host.resultList.end(),
                                 [&](const std::string& l) { return l.starts_with(c.line); });
    ASSERT_NE(at, host.resultList.end()) << c.line;
    // -3 is the short last line and -4 a full line; the line that follows carries the UU length
    // character, '!' for one byte (32 + 1) and 'M' for 45 (32 + 45).
    if (c.result <= -3) {
        // The refused line itself follows its reply.
        ASSERT_NE(at + 1, host.resultList.end());
        EXPECT_EQ(at[1][0], c.result == -3 ? '!' : 'M');
        EXPECT_TRUE(at[1].ends_with("\r\n")) << "the line as sent, with its CR LF";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, LpcWriteRamRefusals,
    ::testing::Values(
        WriteRamCase{"W", [](lpc2000sim::Faults& f) { f.refusals.push_back({'W', 1, lpc2000sim::kAddrNotMapped}); }, -1,
                     "Write To SRAM Error 0:W 1073742336 4096\r\n14\r"},
        WriteRamCase{"Checksum", [](lpc2000sim::Faults& f) { f.resendChecksum = 3; }, -2,
                     "Send Data ChkSum Error:"},
        WriteRamCase{"LastLine", [](lpc2000sim::Faults& f) { f.garbleDataLine = 92; }, -3, "Send Data4095 Error:#"},
        WriteRamCase{"FullLine", [](lpc2000sim::Faults& f) { f.garbleDataLine = 7; }, -4, "Send Data Error:#"}),
    [](const ::testing::TestParamInfo<WriteRamCase>& p) { return std::string(p.param.name); });

// --- Erase ---------------------------------------------------------------------------------

TEST_F(LpcIspTest, EraseClearsEveryUserSectorTwice)
{
    // Three parts with different sector layouts; Use rebuilds everything on each pass, so the
    // command log and erase counts start from zero.
    for (const char* part : {"LPC2106", "LPC2129", "LPC2138"}) {
        SCOPED_TRACE(part);
        Use(part);
        const std::size_t sectors = chip->ChipPart().sectorBytes.size();
        // Zeros in the last user sector show that the erase reaches the end of the range and not
        // only the start.
        chip->Poke(chip->ChipPart().SectorStart(sectors - 1), Bytes(64, 0));
        ASSERT_EQ(engine->Lpc().LpcErase(), 0);
        // One E command covers sectors 0 to the last user sector, and it is sent twice.
        const std::string range = "0 " + std::to_string(sectors - 1);
        EXPECT_EQ(CommandsStartingWith('E'), (std::vector<std::string>{"E " + range, "E " + range}));
        for (std::size_t s = 0; s < sectors; ++s)
            EXPECT_EQ(chip->EraseCount(s), 2) << s;
        EXPECT_EQ(chip->Peek(chip->ChipPart().SectorStart(sectors - 1), 64), Bytes(64, 0xFF));
        EXPECT_EQ(host.resultList.back(), "擦除芯片Ok");
        EXPECT_FALSE(HasLine("擦除芯片..."));  // replaced
    }
}

TEST_F(LpcIspTest, ARefusedEraseShowsTheReplyAndFails)
{
    // Refuses the first E with the busy code, so the erase fails at its first command.
    chip->Fault().refusals.push_back({'E', 1, lpc2000sim::kBusy});
    EXPECT_EQ(engine->Lpc().LpcErase(), -1);
    // The reply is what arrived in the length of the expected one.
    EXPECT_EQ(host.resultList.back(), "E 0 16\r\n11\r");
    EXPECT_EQ(engine->LpcErrorText, "操作失败");
}

// --- Download ------------------------------------------------------------------------------

TEST_F(LpcIspTest, DownloadWritesBySectorLayoutAndStampsTheVectorChecksum)
{
    // LPC2129: 0x0000-0xFFFF in sectors 0-7 (two blocks each), 0x10000-0x2FFFF
    // in sectors 8 and 9, the block at 0x30000 in sector 10.
    Bytes image = testsupport::RandomBytes(0x30000 + 100, 9);
    // The image ends 100 bytes into the block at 0x30000, so the last block is a partial one.
    LoadImage(0, image);
    ASSERT_EQ(engine->Lpc().LpcDownload(), 0);
    std::vector<std::string> erases;
    // In the per-sector mode each sector the image touches gets its own erase, 0 through 10.
    for (int s = 0; s <= 10; ++s)
        erases.push_back("E " + std::to_string(s) + " " + std::to_string(s));
    EXPECT_EQ(CommandsStartingWith('E'), erases);
    const std::vector<std::string> copies = CommandsStartingWith('C');
    // 0x30064 bytes fill 48 whole 4 KiB blocks and start a 49th.
    ASSERT_EQ(copies.size(), 49u);
    // Block 16 is the one at 0x10000, copied from the RAM buffer at 0x40000200.
    EXPECT_EQ(copies[16], "C 65536 1073742336 4096");
    // Sectors 0-7 each take three prepares, one for the erase and one per copy, indices 0-23, so
    // index 24 is the first one for sector 8.
    EXPECT_EQ(CommandsStartingWith('P')[24], "P 8 8");  // erase and copy each prepare

    const Bytes flash = chip->Peek(0, static_cast<std::uint32_t>(image.size()));
    std::uint32_t sum = 0;
    // The eight vector words at 0x00-0x1C must sum to zero modulo 2^32; the download achieves this
    // by rewriting the word at 0x14.
    for (std::size_t at = 0; at < 32; at += 4)
        sum += WordAt(flash, at);
    EXPECT_EQ(sum, 0u);
    EXPECT_TRUE(HasLine("Set 0x00000014(Chksum) == 0x" + HexWordText(WordAt(flash, 0x14))));
    EXPECT_TRUE(HasLine("Original 0x000001FC == 0x" + HexWordText(WordAt(image, 0x1FC))));
    // With that one word patched into the image, the rest of the flash must match the image byte
    // for byte.
    std::copy_n(flash.begin() + 0x14, 4, image.begin() + 0x14);
    EXPECT_EQ(flash, image);
    // The bytes past the image end in the last block stay erased, since the image is padded with
    // 0xFF.
    EXPECT_EQ(chip->Peek(0x30000 + 100, 16), Bytes(16, 0xFF));
    // 0x30064 bytes is 196708, shown as 192KB, while 49 blocks of 4 KiB are written, hence the
    // 196KB in the final line.
    EXPECT_TRUE(HasLine("代码范围：0x00000000--0x00030063共192KB"));
    EXPECT_TRUE(host.resultList.back().starts_with("下载程序顺利完成于196KB ")) << host.resultList.back();
    EXPECT_EQ(engine->LpcErrorText, "顺利完成");
}

TEST_F(LpcIspTest, CodeProtectionChoiceSetsTheWordAt0x1FC)
{
    // Choice 0 keeps the word the image holds at 0x1FC; choices 1-3 each write the fixed word
    // listed here.
    const std::uint32_t words[] = {0xA1B2C3D4, 0x48482899, 0x75176442, 0x00000000};
    for (int choice = 0; choice < 4; ++choice) {
        SCOPED_TRACE(choice);
        Use("LPC2103");
        Bytes image(1024, 0x11);
        // Little-endian, so the image's own word at 0x1FC reads 0xA1B2C3D4, the value that choice
        // 0 keeps.
        image[0x1FC] = 0xD4, image[0x1FD] = 0xC3, image[0x1FE] = 0xB2, image[0x1FF] = 0xA1;
        LoadImage(0, image);
        engine->Controls.rgLpc1FC = choice;
        ASSERT_EQ(engine->Lpc().LpcDownload(), 0);
        EXPECT_EQ(WordAt(chip->Peek(0, 0x200), 0x1FC), words[choice]);
        EXPECT_TRUE(HasLine((choice == 0 ? "Original 0x000001FC == 0x" : "Set 0x000001FC == 0x")
                            + HexWordText(words[choice])));
    }
}

TEST_F(LpcIspTest, AnImageStartingInsideABlockReachesTheChipWhole)
{
    // 0x1800-0x27FF: the blocks at 0x1000 and 0x2000 are written from their
    // own addresses; block 0 lies wholly below and is left alone.
    const Bytes data = testsupport::RandomBytes(0x1000, 3);
    LoadImage(0x1800, data);
    // Block 0 is never written, so the vector checksum is not stamped either, as the last check
    // confirms.
    ASSERT_EQ(engine->Lpc().LpcDownload(), 0);
    EXPECT_EQ(CommandsStartingWith('C'),
              (std::vector<std::string>{"C 4096 1073742336 4096", "C 8192 1073742336 4096"}));
    EXPECT_EQ(chip->Peek(0x1800, 0x1000), data);
    EXPECT_EQ(chip->Peek(0, 0x1800), Bytes(0x1800, 0xFF));
    EXPECT_TRUE(std::none_of(host.resultList.begin(), host.resultList.end(),
                            [](const std::string& l) { return l.starts_with("Set 0x00000014"); }));
}

TEST_F(LpcIspTest, BlockCountFollowsTheImageEnd)
{
    struct Case {
        std::size_t bytes;
        std::size_t blocks;
    };
    // The count is from the block of the start to the block of the inclusive end: 4096 bytes end
    // at 0xFFF (one block), 4097 end at 0x1000 (two).
    for (const Case c : {Case{4096, 1}, Case{4097, 2}, Case{1, 1}}) {
        SCOPED_TRACE(c.bytes);
        Use("LPC2138");
        LoadImage(0, Bytes(c.bytes, 0x42));
        ASSERT_EQ(engine->Lpc().LpcDownload(), 0);
        EXPECT_EQ(CommandsStartingWith('C').size(), c.blocks);
    }
}

// Refused before anything is erased or written, in both erase choices.
TEST_F(LpcIspTest, AnImageLargerThanThePartOverflowsItsSectors)
{
    struct Case {
        const char* part;
        std::uint32_t bytes;
        const char* line;
    };
    // The number in each line is the part's sector count, the first index past its user sectors: 8
    // sectors make 32 KiB on LPC2103, and 17 sectors make 248 KiB on LPC2129.
    const Case cases[] = {
        {"LPC2103", 32768 + 1, "Sector overflow 8 Error, the codesize not fit to chip"},
        {"LPC2129", 256 * 1024 - 8192 + 1, "Sector overflow 17 Error, the codesize not fit to chip"},
        {"LPC2361", 65536 + 1, "Sector overflow 9 Error, the codesize not fit to chip"},
    };
    for (const Case& c : cases) {
        for (const int eraseAll : {0, 1}) {
            SCOPED_TRACE(std::string(c.part) + (eraseAll ? " erase all" : ""));
            Use(c.part);
            // The size check comes before the erase choice takes effect, so both modes refuse with
            // the same line.
            engine->Controls.rgLpcEraseAllBlock = eraseAll;
            LoadImage(0, Bytes(c.bytes, 0x42));
            EXPECT_EQ(engine->Lpc().LpcDownload(), -1);
            EXPECT_EQ(host.resultList.back(), c.line);
            EXPECT_TRUE(CommandsStartingWith('E').empty());
            EXPECT_TRUE(CommandsStartingWith('W').empty());
            EXPECT_TRUE(CommandsStartingWith('C').empty());
            EXPECT_EQ(engine->LpcErrorText, "操作失败");
        }
    }
}

TEST_F(LpcIspTest, EraseAllFirstThenNoSectorErases)
{
    engine->Controls.rgLpcEraseAllBlock = 1;
    LoadImage(0, Bytes(10000, 0x42));
    ASSERT_EQ(engine->Lpc().LpcDownload(), 0);
    // In erase-all mode the whole range is erased twice up front, and no per-sector E follows.
    EXPECT_EQ(CommandsStartingWith('E'), (std::vector<std::string>{"E 0 16", "E 0 16"}));
    EXPECT_TRUE(HasLine("擦除芯片Ok"));
}

TEST_F(LpcIspTest, DownloadFailuresNameTheirStep)
{
    struct Case {
        // A refusal names the command letter, which occurrence of it to refuse, and the return
        // code the chip answers with.
        lpc2000sim::Faults::Refusal refusal;
        std::string line;
        std::string errorText;
    };
    // With 20000 bytes: the 4th P is the erase prepare for sector 1, the 2nd E is "E 1 1", the 5th
    // P is sector 1's copy prepare, and the 3rd C is the block at 0x2000 (8192).
    const Case cases[] = {
        {{'P', 4, 7}, "Erase Block1 Error 1:P 1 1\r\n7\r\n", "擦除扇区失败"},
        {{'E', 2, 9}, "Erase Block1 Error 2:E 1 1\r\n9\r\n", "擦除扇区失败"},
        {{'P', 5, 9}, "Prepare Block1 Error:P 1 1\r\n9\r\n", "操作失败"},
        {{'C', 3, 9}, "Copy SRAM to 0x00002000 Error:C 8192 1073742336 4096\r\n9\r\n", "操作失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Use("LPC2129");
        chip->Fault().refusals.push_back(c.refusal);
        LoadImage(0, Bytes(20000, 0x42));
        EXPECT_EQ(engine->Lpc().LpcDownload(), -1);
        EXPECT_EQ(host.resultList.back(), c.line);
        // Failures in the erase step give their own error text; prepare and copy failures give the
        // general one.
        EXPECT_EQ(engine->LpcErrorText, c.errorText);
    }
}

TEST_F(LpcIspTest, AnImageNotAtAddressZeroIsRefusedBeforeConnecting)
{
    LoadImage(0, Bytes(100, 1));
    engine->ImageBase = 0x08000000;
    EXPECT_EQ(engine->Lpc().LpcDownload(), -1);
    EXPECT_EQ(host.resultList, (std::vector<std::string>{"HEX文件不是0x00000000区域的"}));
    // No baud was ever opened, so the check happens before any port traffic.
    EXPECT_TRUE(port->bauds.empty());
}

// --- RAM test ----------------------------------------------------------------------------

// The program goes in with the end of the part's RAM in its first word and
// is started at its entry in ARM state; a program that then says nothing
// fails the test.
TEST_F(LpcIspTest, RamTestLoadsTheProgramAndStartsItsEntryInArmState)
{
    Language(1);
    // The simulator runs no program here, so nothing reports back and the test ends with -2.
    EXPECT_EQ(engine->Lpc().LpcRamTest(), -2);
    Bytes expected(4096, 0xFF);
    std::copy(LpcRamTestImage.begin(), LpcRamTestImage.end(), expected.begin());
    // The first word of the program is replaced with the end of the part's RAM, 0x40004000 for 16
    // KiB, in little-endian order.
    const std::uint32_t ramEnd = 0x40000000 + 16 * 1024;  // LPC2129
    for (int i = 0; i < 4; ++i)
        expected[i] = static_cast<std::uint8_t>(ramEnd >> (8 * i));
    EXPECT_EQ(chip->Peek(0x40000400, 4096), expected);
    // 0x40000500 is 1073743104, the address in the G line; 'A' is the ARM-state mode letter of
    // that command.
    EXPECT_EQ(chip->GoAddress(), 0x40000500u);
    EXPECT_EQ(chip->GoMode(), 'A');
    const auto& lines = host.resultList;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Go Ok:G 1073743104 A\r\n0\r\n");
    EXPECT_EQ(lines.back(), "No report from the RAM test");
    EXPECT_EQ(engine->LpcErrorText, "Operation Failed");
    Language(0);
    EXPECT_EQ(engine->Lpc().LpcRamTest(), -2);
    EXPECT_EQ(lines.back(), "RAM测试程序没有回报");
}

// A partly written program is never started; a refused G shows its reply
// and ends the test without a failure.
TEST_F(LpcIspTest, RamTestStartsNothingAfterARefusedWrite)
{
    // The first W is refused, so the program is only partly in RAM and no G may follow.
    chip->Fault().refusals.push_back({'W', 1, lpc2000sim::kAddrNotMapped});
    EXPECT_EQ(engine->Lpc().LpcRamTest(), -2);
    EXPECT_EQ(host.resultList.back(), "Write4k Error");
    EXPECT_TRUE(CommandsStartingWith('G').empty());

    host.resultList.clear();
    // Only G is refused this time; the write goes through, and the refused G returns 0 with its
    // reply shown.
    chip->Fault().refusals.push_back({'G', 1, lpc2000sim::kCmdLocked});
    EXPECT_EQ(engine->Lpc().LpcRamTest(), 0);
    EXPECT_EQ(host.resultList.back(), "Go ErrorG 1073743104 A\r\n15\r");
}

// --- Missions ------------------------------------------------------------------------------

TEST_F(LpcIspTest, MissionsReportCompletionOrTheLpcFailureLine)
{
    // Language 0 by default, so the Chinese completion line is the one expected.
    const std::string complete = "Brimvo向您报告，命令执行完毕，一切正常";
    LoadImage(0, Bytes(5000, 0x42));
    struct Case {
        std::string_view mission;
        bool silent;
        std::string last;
        int serialIncrements;
    };
    const Case cases[] = {
        {missions::LpcReadInfo, false, complete, 0},
        {missions::LpcErase, false, complete, 0},
        {missions::LpcDownload, false, complete, 1},
        {missions::LpcTestRamIsp, false, "出错!!!操作失败", 0},  // the started program is silent here
        {missions::LpcReadInfo, true, "出错!!!操作失败", 0},
        {missions::LpcErase, true, "出错!!!操作失败", 0},
        {missions::LpcDownload, true, "下载出错!!!操作失败", 0},
        {missions::LpcTestRamIsp, true, "连接超时@115200bps", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mission) + (c.silent ? " silent" : ""));
        host.resultList.clear();
        host.serialIncrements = 0;
        chip->Fault().silent = c.silent;
        ASSERT_TRUE(engine->StartMission(c.mission));
        // Runs the queued mission on this thread, so no engine thread is needed here.
        engine->RunPendingMission();
        EXPECT_EQ(host.resultList.back(), c.last);
        EXPECT_EQ(host.serialIncrements, c.serialIncrements);
        // Every mission closes the port again, whether it succeeded or failed.
        EXPECT_EQ(engine->PortHandle, -1);
    }
}

// --- Part table ----------------------------------------------------------------------------

TEST(LpcChipTable, SectorCountsAreTheUserSectorsOfEachLayout)
{
    // Sizes in KiB of every user sector, summed: the user flash of the part;
    // and its local SRAM, which the RAM test runs up to.
    struct Row {
        const char* name;
        std::uint32_t userKiB;
        std::uint32_t ramKiB;
    };
    const Row rows[] = {
        {"LPC2103", 32, 8},   {"LPC2104", 120, 16}, {"LPC2105", 120, 32}, {"LPC2106", 120, 64},
        {"LPC2109", 64, 8},   {"LPC2119", 120, 16}, {"LPC2129", 248, 16}, {"LPC2114", 120, 16},
        {"LPC2214", 248, 16}, {"LPC2124", 248, 16}, {"LPC2194", 248, 16}, {"LPC2292", 248, 16},
        {"LPC2294", 248, 16}, {"LPC2138", 500, 32}, {"LPC2136", 256, 32}, {"LPC2134", 128, 16},
        {"LPC2132", 64, 16},  {"LPC2131", 32, 8},   {"LPC2361", 64, 8},   {"LPC2362", 128, 32},
        {"LPC2364", 128, 8},  {"LPC2365", 256, 32}, {"LPC2366", 256, 32}, {"LPC2367", 504, 32},
        {"LPC2368", 504, 32}, {"LPC2377", 504, 32}, {"LPC2378", 504, 32}, {"LPC2387", 504, 64},
        {"LPC2388", 504, 64}, {"LPC2458", 504, 64}, {"LPC2468", 504, 64}, {"LPC2478", 504, 64},
    };
    // The rows follow the table's order, so a part added or moved in the table must be added or
    // moved here too.
    ASSERT_EQ(std::size(rows), LpcChipTable.size());
    for (std::size_t i = 0; i < LpcChipTable.size(); ++i) {
        const LpcPart& part = LpcChipTable[i];
        SCOPED_TRACE(part.Name.data());
        EXPECT_STREQ(part.Name.data(), rows[i].name);
        std::uint32_t kib = 0;
        for (std::uint32_t s = 0; s < part.SectorCount; ++s)
            kib += LpcSectorSizeKiB(part, s);
        EXPECT_EQ(kib, rows[i].userKiB);
        EXPECT_EQ(part.RamBytes, rows[i].ramKiB * 1024);
        std::optional<std::size_t> row;
        // The lookup returns the number after "LPC" in the name and sets row to the index the part
        // was found at.
        EXPECT_EQ(LookupLpcPart(std::to_string(part.PartId), row), std::stoi(part.Name.data() + 3));
        EXPECT_EQ(row, i);
        EXPECT_EQ(LpcLastSector(row), part.SectorCount - 1);
    }
    // Row starts filled so that the failed lookup below is seen to clear it.
    std::optional<std::size_t> row = 3;
    EXPECT_EQ(LookupLpcPart("4293984018", row), 2104);  // the unsigned decimal of 0xFFF0FF12
    // Only decimal text is matched; this hex form finds nothing, returns 0 and empties the row.
    EXPECT_EQ(LookupLpcPart("0x0004FF11", row), 0);
    EXPECT_FALSE(row.has_value());
    // With no row the last sector is 0 and not an error.
    EXPECT_EQ(LpcLastSector(row), 0u);
}

TEST(UuEncodeLine, WritesTheTraditionalLineWithCrLf)
{
    std::string line;
    // The return value is the number of bytes taken; one zero byte gives '!' (32 + 1) and a group
    // of zeros written as backquotes.
    EXPECT_EQ(UuEncodeLine(Bytes{0x00}, line), 1u);
    EXPECT_EQ(line, "!````\r\n");
    EXPECT_EQ(UuEncodeLine(Bytes{'C', 'a', 't'}, line), 3u);
    EXPECT_EQ(line, "#0V%T\r\n");
    // At most 45 bytes go on one line, so 50 bytes give 45, written as 'M' (32 + 45) and 60
    // characters (45 × 4 / 3).
    EXPECT_EQ(UuEncodeLine(Bytes(50, 0xFF), line), 45u);
    EXPECT_EQ(line, "M" + std::string(60, '_') + "\r\n");
    // Every length checked against the simulator's own decoder.
    const Bytes data = testsupport::RandomBytes(45, 1);
    // Each length from 1 to 45 must decode, without its CR LF, back to the bytes it was made from.
    for (std::size_t n = 1; n <= 45; ++n) {
        UuEncodeLine(std::span(data).first(n), line);
        EXPECT_EQ(lpc2000sim::UuDecode(line.substr(0, line.size() - 2)), Bytes(data.begin(), data.begin() + n)) << n;
    }
}

}  // namespace
}  // namespace brimvo::test
