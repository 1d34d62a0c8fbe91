// The STM8, AVR and P89LPC9xx option values the handheld's project files
// carry: packing, the lock-byte mirror, the STVP import and the settings.

#include "AvrFuse.h"
#include "P89Lpc9xxFuse.h"
#include "PrivateProfile.h"
#include "Stm32OptionBytes.h"
#include "Stm8OptionBytes.h"
#include "TestFiles.h"
#include "image_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimvo {
namespace {

using testsupport::Bytes;
using testsupport::TempFolder;

// Builds the 64-byte block the builders are compared against: every byte is zero except the listed
// offsets, and a later pair for the same offset overwrites an earlier one.
std::vector<std::uint8_t> Block(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes)
{
    std::vector<std::uint8_t> block(64, 0);
    for (auto [offset, value] : bytes)
        block[offset] = value;
    return block;
}

// The builders return fixed-size arrays; copying them into a vector lets EXPECT_EQ compare them
// with Block() and print both sides on failure.
template <std::size_t N>
std::vector<std::uint8_t> AsVector(const std::array<std::uint8_t, N>& block)
{
    return {block.begin(), block.end()};
}

// --- STM8 blocks ----------------------------------------------------------------

TEST(Stm8OptionBlock, Stm8sDefaultsGiveComplementsTmuKeyAndZeroTrim)
{
    // With the defaults every option byte is 00, so each complement slot (offsets 2 to 18, even)
    // reads FF. RDP at offset 0 has no complement. The TMU key's 16 digits fill offsets 32 to 39,
    // and the zero fine trim leaves 60 to 62 at zero.
    Stm8OptionTexts texts = Stm8DefaultTexts(Stm8Family::STM8S);
    EXPECT_EQ(AsVector(BuildOptionBlock(Stm8Family::STM8S, texts)),
              Block({{0, 0xAA}, {2, 0xFF}, {4, 0xFF}, {6, 0xFF}, {8, 0xFF}, {10, 0xFF}, {12, 0xFF}, {14, 0xFF},
                     {16, 0xFF}, {18, 0xFF}, {32, 0xC3}, {33, 0xA9}, {34, 0xE1}, {35, 0xB7}, {36, 0xD5},
                     {37, 0xF2}, {38, 0x08}, {39, 0x46}}));
}

// Every value byte sits just before its complement, for example Opt7 07 at offset 13 and F8 at 14,
// and OptBL 55 at 15 and AA at 16. The key "0123456789abcdef" becomes 01 23 45 67 89 AB CD EF at
// 32 to 39. The trim 0x004A80 is stored low byte first: 80 at 60, 4A at 61, 00 at 62. Offsets 17
// and 18 stay 00/FF, so none of these edits drives them.
TEST(Stm8OptionBlock, Stm8sEditsComplementsAndFineTrim)
{
    Stm8OptionTexts texts = Stm8DefaultTexts(Stm8Family::STM8S);
    texts.medSTMRDP = "00";
    texts.medSTM8SUBC = "01";
    texts.medOpt2 = "02";
    texts.medOpt3 = "03";
    texts.medOpt4 = "04";
    texts.medOpt5 = "05";
    texts.medOpt6 = "06";
    texts.medOpt7 = "07";
    texts.medOptBL = "55";
    texts.medTMUString = "0123456789abcdef";
    texts.medFineTrimAddress = "004A80";
    EXPECT_EQ(AsVector(BuildOptionBlock(Stm8Family::STM8S, texts)),
              Block({{1, 0x01}, {2, 0xFE}, {3, 0x02}, {4, 0xFD}, {5, 0x03}, {6, 0xFC}, {7, 0x04}, {8, 0xFB},
                     {9, 0x05}, {10, 0xFA}, {11, 0x06}, {12, 0xF9}, {13, 0x07}, {14, 0xF8}, {15, 0x55},
                     {16, 0xAA}, {18, 0xFF}, {32, 0x01}, {33, 0x23}, {34, 0x45}, {35, 0x67}, {36, 0x89},
                     {37, 0xAB}, {38, 0xCD}, {39, 0xEF}, {60, 0x80}, {61, 0x4A}}));
}

// The L15x block has no complements. SUBC goes to 2, Opt2 to 7, Opt3 to 8, Opt4 to 9 and Opt5 to
// 10, and RDP keeps its default AA at 0. All three trim bytes 60 to 62 come from "FFFFFF".
TEST(Stm8OptionBlock, LFamiliesKeepBytesAtTheirAreaOffsets)
{
    Stm8OptionTexts l15 = Stm8DefaultTexts(Stm8Family::STM8L15x);
    l15.medSTM8SUBC = "12";
    l15.medOpt3 = "34";
    l15.medOpt5 = "56";
    l15.medOpt2 = "78";
    l15.medOpt4 = "9A";
    l15.medFineTrimAddress = "FFFFFF";
    EXPECT_EQ(AsVector(BuildOptionBlock(Stm8Family::STM8L15x, l15)),
              Block({{0, 0xAA}, {2, 0x12}, {7, 0x78}, {8, 0x34}, {9, 0x9A}, {10, 0x56}, {60, 0xFF}, {61, 0xFF},
                     {62, 0xFF}}));

    // L10x places SUBC at 2, Opt3 at 3 and Opt4 at 8. Its default RDP is 00, so offset 0 stays
    // zero.
    Stm8OptionTexts l10 = Stm8DefaultTexts(Stm8Family::STM8L10x);
    l10.medSTM8SUBC = "21";
    l10.medOpt3 = "43";
    l10.medOpt4 = "65";
    // Edits the family does not have never reach the block.
    l10.medOpt2 = "77";
    l10.medOpt5 = "77";
    EXPECT_EQ(AsVector(BuildOptionBlock(Stm8Family::STM8L10x, l10)), Block({{2, 0x21}, {3, 0x43}, {8, 0x65}}));
}

// Each character converts on its own: "G_" gives 00 and "_7" gives 07, and the empty Opt3 gives
// 00. The trim text is filled out at its end to six digits, "102000", so the bytes low first are
// 00, 20, 10 at offsets 60 to 62.
TEST(Stm8OptionBlock, CharactersThatAreNoHexDigitsCountZero)
{
    Stm8OptionTexts texts = Stm8DefaultTexts(Stm8Family::STM8L10x);
    texts.medSTMRDP = "G_";
    texts.medSTM8SUBC = "_7";
    texts.medOpt3 = "";
    texts.medFineTrimAddress = "1 2";  // short and with a blank: 0x102000
    EXPECT_EQ(AsVector(BuildOptionBlock(Stm8Family::STM8L10x, texts)),
              Block({{2, 0x07}, {61, 0x20}, {62, 0x10}}));
}

TEST(Stm8OptionBlock, DefaultsOfEachFamily)
{
    const Stm8OptionTexts s = Stm8DefaultTexts(Stm8Family::STM8S);
    EXPECT_EQ(s.medSTMRDP, "AA");
    EXPECT_EQ(s.medOpt2, "00");
    EXPECT_EQ(s.medTMUString, "C3A9E1B7D5F20846");
    EXPECT_EQ(s.medFineTrimAddress, "000000");
    EXPECT_EQ(Stm8DefaultTexts(Stm8Family::STM8L15x).medSTMRDP, "AA");
    EXPECT_EQ(Stm8DefaultTexts(Stm8Family::STM8L10x).medSTMRDP, "00");
    // L10x has no Opt2 edit, so its default text for it is empty, and the block ignores it.
    EXPECT_EQ(Stm8DefaultTexts(Stm8Family::STM8L10x).medOpt2, "");
}

// --- STVP import ------------------------------------------------------------------

class StvpImport : public ::testing::Test {
protected:
    // An option area of 128 bytes whose byte k is k + 1, from address 0x4800
    // (or another start), written by srec_cat.
    std::string OptionFile(std::uint32_t start, std::size_t size = 128, const char* name = "opt.hex")
    {
        // Byte k holds k + 1, so the byte at address start + k reads k + 1. With 128 bytes from
        // 0x4800 the values run from 01 at 0x4800 to 80 at 0x487F.
        Bytes data(size);
        for (std::size_t k = 0; k < size; ++k)
            data[k] = static_cast<std::uint8_t>(k + 1);
        const std::string path = folder_.File(name);
        // srec_cat writes the bytes as an Intel HEX file at the given start address.
        test::MakeWithSrecCat({{start, data}}, path, "-intel");
        return path;
    }
    TempFolder folder_;
};

TEST_F(StvpImport, EachFamilyTakesItsAddresses)
{
    const std::string file = OptionFile(0x4800);
    struct Case {
        Stm8Family family;
        Stm8OptionTexts expected;
    };
    // Only value bytes are read, never complements. For STM8S, RDP comes from 0x4800 (01) and SUBC
    // from 0x4801 (02), then every second address up to Opt7 at 0x480D (0E). OptBL comes from
    // 0x487E, which is byte 126, so 0x7F. The TMU key comes from 0x4810 to 0x4817, giving 11 to
    // 18.
    Stm8OptionTexts s = Stm8DefaultTexts(Stm8Family::STM8S);
    s.medSTMRDP = "01";
    s.medSTM8SUBC = "02";
    s.medOpt2 = "04";
    s.medOpt3 = "06";
    s.medOpt4 = "08";
    s.medOpt5 = "0A";
    s.medOpt6 = "0C";
    s.medOpt7 = "0E";
    s.medOptBL = "7F";
    s.medTMUString = "1112131415161718";
    // For the L families the address is 0x4800 plus the block offset. For example, L15x Opt2 at
    // offset 7 is read from 0x4807, which holds 08.
    Stm8OptionTexts l15 = Stm8DefaultTexts(Stm8Family::STM8L15x);
    l15.medSTMRDP = "01";
    l15.medSTM8SUBC = "03";
    l15.medOpt2 = "08";
    l15.medOpt3 = "09";
    l15.medOpt4 = "0A";
    l15.medOpt5 = "0B";
    Stm8OptionTexts l10 = Stm8DefaultTexts(Stm8Family::STM8L10x);
    l10.medSTMRDP = "01";
    l10.medSTM8SUBC = "03";
    l10.medOpt3 = "04";
    l10.medOpt4 = "09";
    for (const Case& c : {Case{Stm8Family::STM8S, s}, Case{Stm8Family::STM8L15x, l15},
                          Case{Stm8Family::STM8L10x, l10}}) {
        // The trim text is set before the import and expected unchanged after it, so an import
        // that touched it would fail here.
        Stm8OptionTexts texts = Stm8DefaultTexts(c.family);
        texts.medFineTrimAddress = "123456";  // never imported
        Stm8OptionTexts expected = c.expected;
        expected.medFineTrimAddress = "123456";
        EXPECT_EQ(ImportStvpHex(c.family, file, texts), StvpImportResult::Imported);
        // The family's settings section name is printed on failure, to tell the three cases apart.
        EXPECT_EQ(texts, expected) << Stm8SettingsSection(c.family);
    }
}

// A 16-byte file still covers RDP, so the import succeeds. The TMU key and OptBL, which lie beyond
// the data, become zero digits instead of keeping their defaults.
TEST_F(StvpImport, MissingTmuBytesReadAsZeroDigits)
{
    // 16 bytes at 0x4800 only: nothing at 0x4810-0x4817 or 0x487E.
    const std::string file = OptionFile(0x4800, 16);
    Stm8OptionTexts texts = Stm8DefaultTexts(Stm8Family::STM8S);
    ASSERT_EQ(ImportStvpHex(Stm8Family::STM8S, file, texts), StvpImportResult::Imported);
    EXPECT_EQ(texts.medTMUString, "0000000000000000");
    EXPECT_EQ(texts.medOptBL, "00");
    EXPECT_EQ(texts.medSTMRDP, "01");
}

TEST_F(StvpImport, RefusedFilesLeaveTheEditsAlone)
{
    using testsupport::WriteFile;
    // Four files, each returning Refused: data starting at 0x4801 instead of 0x4800, a one-record
    // file written by hand, a file with nothing but the end record, and a file that does not
    // exist.
    const std::string late = OptionFile(0x4801, 127, "late.hex");
    const std::string badChecksum = folder_.File("bad.hex");
    WriteFile(badChecksum, ":0148000001B7\n:00000001FF\n");
    const std::string empty = folder_.File("empty.hex");
    WriteFile(empty, ":00000001FF\n");
    for (const std::string& file : {late, badChecksum, empty, folder_.File("missing.hex")}) {
        Stm8OptionTexts texts = Stm8DefaultTexts(Stm8Family::STM8S);
        // A non-default value makes any partial overwrite by a refused import show up in the
        // comparison with before.
        texts.medOpt3 = "5A";
        const Stm8OptionTexts before = texts;
        EXPECT_EQ(ImportStvpHex(Stm8Family::STM8S, file, texts), StvpImportResult::Refused) << file;
        EXPECT_EQ(texts, before) << file;
    }
}

// The extension check ignores case, so ".HEX" is imported. A ".s19" name is rejected as
// NotHexFile, which is a different result from Refused, even though its contents are valid.
TEST_F(StvpImport, OnlyHexExtensionsAreTried)
{
    const std::string good = OptionFile(0x4800, 16, "upper.HEX");
    Stm8OptionTexts texts = Stm8DefaultTexts(Stm8Family::STM8L10x);
    EXPECT_EQ(ImportStvpHex(Stm8Family::STM8L10x, good, texts), StvpImportResult::Imported);
    const std::string other = OptionFile(0x4800, 16, "opt.s19");
    EXPECT_EQ(ImportStvpHex(Stm8Family::STM8L10x, other, texts), StvpImportResult::NotHexFile);
}

// --- AVR --------------------------------------------------------------------------

TEST(AvrFuse, FuseValueAndLockBitsFromTheControls)
{
    // FuseValue puts L in bits 0 to 7, H in 8 to 15 and E in 16 to 23, with the top byte FF: 0xFF,
    // FF, D9, E2. The items {2,3,1} give the lock byte E4, also with FF above it.
    AvrFuseSettings s;
    s.medFuseL = "E2";
    s.medFuseH = "D9";
    s.medFuseE = "FF";
    s.lockItems = {2, 3, 1};
    const AvrFuseValues values = BuildFuseValues(s);
    EXPECT_EQ(values.FuseValue, 0xFFFFD9E2u);
    EXPECT_EQ(values.LockBits, 0xFFFFFFE4u);
    // Both characters of "0x" count as zero, so E becomes 00 and only bits 16 to 23 change.
    s.medFuseE = "0x";  // not a hex digit: 0
    EXPECT_EQ(BuildFuseValues(s).FuseValue, 0xFF00D9E2u);
}

TEST(AvrFuse, LockBitsOfEveryItem)
{
    struct Case {
        AvrLockItems items;
        std::uint8_t lockByte;
    };
    // Each list owns two bits: LB bits 0 to 1, BLB0 bits 2 to 3, BLB1 bits 4 to 5. Bits 6 and 7
    // stay set. Item 0 gives 11, 1 gives 10, 2 gives 00 and 3 gives 01 (for LB, 3 gives 11). So
    // {3,2,2} gives 11 00 00 11, which is C3. Item -1, and values past the end such as 4 and 7,
    // leave their bits at 1.
    const Case cases[] = {
        {{0, 0, 0}, 0xFF}, {{1, 0, 0}, 0xFE}, {{2, 0, 0}, 0xFC}, {{0, 1, 0}, 0xFB}, {{0, 2, 0}, 0xF3},
        {{0, 3, 0}, 0xF7}, {{0, 0, 1}, 0xEF}, {{0, 0, 2}, 0xCF}, {{0, 0, 3}, 0xDF}, {{3, 2, 2}, 0xC3},
        {{-1, -1, -1}, 0xFF}, {{2, 4, 7}, 0xFC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LockBitsOfItems(c.items), 0xFFFFFF00u | c.lockByte)
            << c.items[0] << "," << c.items[1] << "," << c.items[2];
}

TEST(AvrFuse, LockTextSelectsTheItems)
{
    struct Case {
        std::string text;
        AvrLockItems items;
    };
    // Reading back, each bit pair maps 11 to 0, 10 to 1 and 00 to 2. Pair 01 maps to 3 for the BLB
    // lists but to 2 for LB, so "FD" gives LB 2. For example "D7", 1101 0111, gives {0,3,3}. "0"
    // is padded to "F0", which gives {2,2,0}. "0G" reads as "0F", which gives {0,0,2}.
    const Case cases[] = {
        {"3C", {2, 0, 0}}, {"FF", {0, 0, 0}}, {"C3", {0, 2, 2}}, {"E4", {2, 3, 1}}, {"FE", {1, 0, 0}},
        {"FD", {2, 0, 0}}, {"D7", {0, 3, 3}}, {"EB", {0, 1, 1}},
        // Short texts are padded in front with F; other characters read F.
        {"", {0, 0, 0}}, {"0", {2, 2, 0}}, {"_0", {2, 2, 0}}, {"0G", {0, 0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemsOfLockText(c.text), c.items) << '"' << c.text << '"';
}

TEST(AvrFuse, ListNamesAndItemTexts)
{
    using Items = std::vector<std::string>;
    const std::pair<const char*, Items> expected[] = {
        {"cbLBMode",
         {"LockMode1:  没有加密，可以编程和读出", "LockMode2:  阻止编程,可以读出。再次编程前需擦除",
          "LockMode3:  阻止编程和校验。再次编程前需擦除"}},
        {"cbBLB0",
         {"BLB0 Mode1: 允许读写用户区(App)", "BLB0 Mode2: 只允许读用户区(App),禁止写",
          "BLB0 Mode3: 禁止写用户区(App),禁止从Boot区读App区", "BLB0 Mode4: 只允许写用户区(App),禁止从Boot区读App区"}},
        {"cbBLB1",
         {"BLB1 Mode1: 允许读写启动区(Boot)", "BLB1 Mode2: 只允许读启动区(Boot),禁止写",
          "BLB1 Mode3: 禁止写写启动区(Boot),禁止从App区读Boot区", "BLB1 Mode4: 只允许写启动区(Boot),禁止从App区读Boot区"}},
    };
    // Null entries are skipped, so only real items are compared: three for cbLBMode and four for
    // each BLB list.
    for (std::size_t k = 0; k < AvrLockListCount; ++k) {
        const AvrLockList& list = AvrLockLists()[k];
        EXPECT_STREQ(expected[k].first, list.name);
        Items items;
        for (const char* item : list.items)
            if (item != nullptr)
                items.push_back(item);
        EXPECT_EQ(expected[k].second, items) << list.name;
    }
}

// LB runs only from 0 to 2, matching its three entries; its bits for 3 would read back as 0. The
// lock byte is written as two uppercase hex digits, as typed into the edit.
TEST(AvrFuse, ListsAndLockTextStayInStep)
{
    // Every choice of the three lists survives the trip through the edit.
    for (int lb = 0; lb < 3; ++lb)
        for (int b0 = 0; b0 < 4; ++b0)
            for (int b1 = 0; b1 < 4; ++b1) {
                const AvrLockItems items{lb, b0, b1};
                const auto lockByte = static_cast<std::uint8_t>(LockBitsOfItems(items));
                static constexpr char digits[] = "0123456789ABCDEF";
                const std::string text{digits[lockByte >> 4], digits[lockByte & 15]};
                EXPECT_EQ(ItemsOfLockText(text), items) << text;
            }
}

// --- P89LPC9xx --------------------------------------------------------------------

TEST(P89Block, DefaultsAndEveryEditsPlace)
{
    // Only UCFG1 has a non-zero default, 63 at offset 0.
    EXPECT_EQ(AsVector(BuildP89Block(P89DefaultTexts())), Block({{0, 0x63}}));

    P89Texts texts;
    // Edit k gets the text of hex digit k % 16 followed by "1", so its byte is (k % 16) * 16 + 1.
    // For example, edit 16 gives "01", which is 0x01 at offset 24. The twenty edits land at
    // offsets 0 to 3, 8 to 15 and 24 to 31.
    for (std::size_t k = 0; k < texts.size(); ++k)
        texts[k] = std::string(1, "0123456789ABCDEF"[k % 16]) + "1";
    std::vector<std::uint8_t> expected(64, 0);
    const std::size_t offsets[] = {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31};
    for (std::size_t k = 0; k < texts.size(); ++k)
        expected[offsets[k]] = static_cast<std::uint8_t>((k % 16) * 16 + 1);
    EXPECT_EQ(AsVector(BuildP89Block(texts)), expected);
}

TEST(P89Block, EditNamesLabelsAndDefaults)
{
    const char* const digits = "0123456789ABCDEF";
    // From edit 4 on, the name uses a hex digit and the label a decimal number. Edit 19 is
    // medSectorF with the label "Sector15:". Only edit 0 defaults to "63".
    for (std::size_t k = 0; k < P89EditCount; ++k) {
        const P89Edit& edit = P89Edits()[k];
        if (k < 4) {
            const char* const names[] = {"medUCFG1", "medUCFG2", "medBootVector", "medStatusByte"};
            const char* const labels[] = {"UCFG1:", "UCFG2:", "BootVector:", "StatusByte:"};
            EXPECT_STREQ(names[k], edit.name);
            EXPECT_STREQ(labels[k], edit.label);
        } else {
            EXPECT_EQ(std::string("medSector") + digits[k - 4], edit.name);
            EXPECT_EQ("Sector" + std::to_string(k - 4) + ":", edit.label);
        }
        EXPECT_STREQ(k == 0 ? "63" : "00", edit.defaultText) << edit.name;
    }
}

TEST(P89Block, ShortTextsArePaddedInFrontAndOddCharactersReadZero)
{
    P89Texts texts = P89DefaultTexts();
    // A single digit is padded in front, unlike the STM8 trim. Edit 4 is Sector0, which lands at
    // offset 8.
    texts[0] = "5";   // 05
    texts[1] = "";    // 00
    texts[2] = "x7";  // 07
    texts[4] = "A_";  // A0
    EXPECT_EQ(AsVector(BuildP89Block(texts)), Block({{0, 0x05}, {2, 0x07}, {8, 0xA0}}));
}

// --- STM32 USER bits ---------------------------------------------------------------

TEST(Stm32UserBits, CaptionOfEachStateInBothLanguages)
{
    struct Case {
        int bit;
        bool checked;
        const char* english;
        const char* chinese;
    };
    // "checked" stands for the bit being 0. Language 1 gives English, 0 gives Chinese, and 2 gives
    // no caption at all. Bits without a described meaning, such as 3 and 7, show only "BitN=v".
    const Case cases[] = {
        {0, true, "Bit0=0: Hardware watchdog (IWDG started after reset).", "Bit0=0: 硬狗(IWDG复位后即自动启动)."},
        {0, false, "Bit0=1: Software watchdog (IWDG no started after reset).", "Bit0=1: 软狗 (IWDG须程序启动)."},
        {1, true, "Bit1=0: Reset generated when entering Stop mode", "Bit1=0: 进入STOP模式时产生复位(禁止进入STOP模式)"},
        {1, false, "Bit1=1: No reset generated when entering Stop mode", "Bit1=1: 进入STOP模式时不产生复位"},
        {2, true, "Bit2=0: Reset generated when entering Standby mode",
         "Bit2=0: 进入Standby模式时产生复位(禁止进入Standby模式)"},
        {2, false, "Bit2=1: No reset generated when entering Standby mode", "Bit2=1: 进入Standby模式时不产生复位"},
        {3, true, "Bit3=0", "Bit3=0"},
        {7, false, "Bit7=1", "Bit7=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(c.english, UserBitCaption(c.bit, c.checked, 1));
        EXPECT_EQ(c.chinese, UserBitCaption(c.bit, c.checked, 0));
        EXPECT_EQ(std::nullopt, UserBitCaption(c.bit, c.checked, 2));
    }
}

// --- Settings -----------------------------------------------------------------------

TEST(OptionSettings, FirstReadGivesTheDefaults)
{
    TempFolder folder;
    // The file does not exist, so every read falls back to its defaults.
    const PrivateProfile empty(folder.File("none.ini"));
    for (Stm8Family family : {Stm8Family::STM8S, Stm8Family::STM8L15x, Stm8Family::STM8L10x})
        EXPECT_EQ(ReadStm8OptionSettings(empty, family), Stm8DefaultTexts(family));
    const AvrFuseSettings avr = ReadAvrFuseSettings(empty);
    // The AVR default items {3,2,2} pack to C3, and each of the three fuse texts defaults to "FF".
    EXPECT_EQ(avr.lockItems, (AvrLockItems{3, 2, 2}));
    EXPECT_EQ(LockBitsOfItems(avr.lockItems) & 0xFF, 0xC3u);
    EXPECT_EQ(avr.medFuseL + avr.medFuseH + avr.medFuseE, "FFFFFF");
    EXPECT_EQ(ReadP89Settings(empty), P89DefaultTexts());
}

TEST(OptionSettings, EveryDialogRoundTripsThroughTheFile)
{
    TempFolder folder;
    const std::string path = folder.File("brimvoConfig.ini");
    Stm8OptionTexts s = Stm8DefaultTexts(Stm8Family::STM8S);
    s.medOpt2 = "3C";  // kept across a restart
    s.medTMUString = "00112233445566FF";
    s.medFineTrimAddress = "004A80";
    Stm8OptionTexts l15 = Stm8DefaultTexts(Stm8Family::STM8L15x);
    l15.medOpt5 = "5A";
    Stm8OptionTexts l10 = Stm8DefaultTexts(Stm8Family::STM8L10x);
    l10.medOpt4 = "A5";
    AvrFuseSettings avr;
    // -1 means no LB item is chosen, and it must survive the file as "-1".
    avr.lockItems = {-1, 3, 0};
    avr.medFuseH = "D9";
    P89Texts p89 = P89DefaultTexts();
    p89[19] = "7E";
    {
        PrivateProfile profile(path);
        WriteAvrFuseSettings(profile, avr);
        WriteStm8OptionSettings(profile, Stm8Family::STM8S, s);
        WriteStm8OptionSettings(profile, Stm8Family::STM8L15x, l15);
        WriteStm8OptionSettings(profile, Stm8Family::STM8L10x, l10);
        WriteP89Settings(profile, p89);
        profile.Save();
    }
    const PrivateProfile profile(path);
    EXPECT_EQ(ReadStm8OptionSettings(profile, Stm8Family::STM8S), s);
    EXPECT_EQ(ReadStm8OptionSettings(profile, Stm8Family::STM8L15x), l15);
    EXPECT_EQ(ReadStm8OptionSettings(profile, Stm8Family::STM8L10x), l10);
    EXPECT_EQ(ReadAvrFuseSettings(profile), avr);
    EXPECT_EQ(ReadP89Settings(profile), p89);
    const std::string text = testsupport::ReadText(path);
    // The keys appear in each section in a fixed order, and p89[19] is stored under medSectorF.
    EXPECT_NE(text.find("[fmSTM8SOptionBytes]\nmedSTMRDP=AA\nmedSTM8SUBC=00\nmedOpt2=3C\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[fmAvrFuseSetting]\ncbLBMode=-1\ncbBLB0=3\ncbBLB1=0\nmedFuseL=FF\nmedFuseH=D9\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("medSectorF=7E"), std::string::npos);
}

}  // namespace
}  // namespace brimvo
