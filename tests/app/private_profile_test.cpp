#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TestFiles.h"
#include "private_profile.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteFile;

std::string Golden(const char* name)
{
    return ReadText(fs::path(GOLDEN_DIR) / name);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(StationProfileDecimal, ConvertsAsTheCLibraryDoes)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},         {"  7", 7},          {"\t-12", -12},  {"+5", 5},       {"12ab", 12},
        {"ab12", 0},        {"", 0},             {"-", 0},        {"- 3", 0},      {"0x10", 0},
        {"2147483647", 2147483647},              {"4294967295", -1},               {"-2147483648", -2147483647 - 1},
        {"4294967296", 0},  {"007", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(StationProfileBuffer, CutsToWholeCharactersBelowTheBufferLength)
{
    const struct {
        const char* text;
        std::size_t chars;
        const char* cut;
    } cases[] = {
        {"COM123", 6, "COM12"},
        {"192.168.100.1234", 16, "192.168.100.123"},
        {"不配置方案", 4, "不配置"},
        {"a方b", 3, "a方"},
        {"short", 260, "short"},
        {"x", 1, ""},
        {"x", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutToBuffer(c.text, c.chars), c.cut) << c.text << " in " << c.chars;
}

TEST(StationProfileRead, HandEditedFileReadsWithoutRegardToCaseBlanksOrQuotes)
{
    const std::string path = fs::path(GOLDEN_DIR) / "config_hand_edited.ini";
    const PrivateProfile profile = PrivateProfile::Load(path);
    EXPECT_EQ(profile.FileEncoding(), PrivateProfile::Encoding::Utf8);
    EXPECT_EQ(profile.ReadString("SerialOption", "ComName", "", 260), "ttyUSB1");
    EXPECT_EQ(profile.ReadString("NetworkOption", "IP Address", "", 16), "10.0.0.7");
    EXPECT_EQ(profile.ReadString("networkoption", "ip mask", "", 16), "255.255.0.0");
    EXPECT_EQ(profile.ReadString("NetworkOption", "IP GateWay", "192.168.8.254", 16), "192.168.8.254");
    EXPECT_EQ(profile.ReadInt("Network Param", "CMD TCP Port", 2001), 3001);
    EXPECT_EQ(profile.ReadInt("Network Param", "Data TCP Port", 2049), 2049);
    EXPECT_EQ(profile.ReadString("RunCashOption", "SavePath", "", 260), "/data/保存");
    // A key with an empty value is there: its text is empty, its integer the default.
    EXPECT_EQ(profile.ReadString("RunCashOption", "RGBSavePath", "unset", 260), "");
    EXPECT_EQ(profile.ReadInt("RunCashOption", "RGBSavePath", 9), 9);
    EXPECT_FALSE(profile.Value("RunCashOption", "; the gateway is left at its default"));
    EXPECT_EQ(profile.ReadString("KVXParaName", "name", "", 256), "标准");
}

TEST(StationProfileRead, GbkFileReadsAsUtf8)
{
    const PrivateProfile profile = PrivateProfile::Load(fs::path(GOLDEN_DIR) / "KVXParaConfig_gbk.ini");
    EXPECT_EQ(profile.FileEncoding(), PrivateProfile::Encoding::Gbk);
    EXPECT_EQ(profile.ReadString("Index", "方案个数", "0", 10), "2");
    EXPECT_EQ(profile.ReadString("Index", "方案名称2", "", 256), "银行柜台");
    EXPECT_EQ(profile.ReadInt("银行柜台", "刹车时间（20-50）", 0), 20);
}

TEST(StationProfileRead, EncodingIsTakenFromTheBytes)
{
    TempFolder folder;
    const struct {
        std::string bytes;
        PrivateProfile::Encoding encoding;
        const char* value;
    } cases[] = {
        {"[S]\nK=\xE4\xB8\xAD\xE5\x9B\xBD\n", PrivateProfile::Encoding::Utf8, "中国"},
        {"\xEF\xBB\xBF[S]\r\nK=\xE4\xB8\xAD\r\n", PrivateProfile::Encoding::Utf8, "中"},
        {"[S]\nK=\xD6\xD0\xB9\xFA\n", PrivateProfile::Encoding::Gbk, "中国"},
        // An overlong UTF-8 form is no UTF-8 but a GBK character.
        {"[S]\nK=\xC0\xAF\xD6\xD0\n", PrivateProfile::Encoding::Gbk, "蜡中"},
        // Bytes that are neither read as the replacement character.
        {"[S]\nK=\xFF\xD6\xD0\n", PrivateProfile::Encoding::Gbk, "\xEF\xBF\xBD中"},
        {"[S]\nK=plain", PrivateProfile::Encoding::Utf8, "plain"},
    };
    for (const auto& c : cases) {
        WriteFile(folder.File("e.ini"), c.bytes);
        const PrivateProfile profile = PrivateProfile::Load(folder.File("e.ini"));
        EXPECT_EQ(profile.FileEncoding(), c.encoding) << c.bytes;
        EXPECT_EQ(profile.ReadString("s", "k", "", 260), c.value) << c.bytes;
    }
}

// A key is read from the first appearance of its section, the first such
// key; a key before any section or in a later appearance is never read, and
// one written goes into the first appearance.
TEST(StationProfileRead, FirstSectionAndFirstKeyWin)
{
    TempFolder folder;
    const std::string path = folder.File("d.ini");
    const std::string bytes = "orphan=0\n[A]\nk=1\nk=2\n[B]\nk=3\n[a]\nk=4\nonly=5\n[ b ]\nlate=6\n";
    WriteFile(path, bytes);
    const PrivateProfile profile = PrivateProfile::Load(path);
    const struct {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"A", "K", "1"},          {"b", "k", "3"},          {"A", "only", std::nullopt},
        {"B", "late", std::nullopt}, {"", "orphan", std::nullopt}, {"a", "orphan", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profile.Value(c.section, c.key), c.value) << c.section << "/" << c.key;

    ASSERT_TRUE(WriteProfileString(path, "a", "only", "7"));
    EXPECT_EQ(ReadText(path), Replaced(bytes, "k=2\n", "k=2\nonly=7\n"));
    EXPECT_EQ(ReadProfileInt(path, "A", "only", -1), 7);
    EXPECT_EQ(ReadProfileInt(path, "B", "late", -1), -1);
}

TEST(StationProfileRead, MissingOrUnreadableFileGivesDefaults)
{
    TempFolder folder;
    EXPECT_EQ(ReadProfileString(folder.File("none.ini"), "S", "K", "default", 260), "default");
    EXPECT_EQ(ReadProfileInt(folder.File("none.ini"), "S", "K", 17), 17);
    // A folder where the file should be reads as empty and is never replaced.
    fs::create_directory(folder.File("dir.ini"));
    EXPECT_EQ(ReadProfileInt(folder.File("dir.ini"), "S", "K", 3), 3);
    EXPECT_FALSE(WriteProfileString(folder.File("dir.ini"), "S", "K", "1"));
    EXPECT_TRUE(fs::is_directory(folder.File("dir.ini")));
}

TEST(StationProfileWrite, ChangesOneLineAndKeepsEveryOtherByte)
{
    TempFolder folder;
    const std::string original = Golden("config_hand_edited.ini");
    const struct {
        const char* section;
        const char* key;
        const char* value;
        std::string expected;
    } cases[] = {
        {"kvxparaname", "NAME", "银行柜台", Replaced(original, "name=标准", "name=银行柜台")},
        {"SerialOption", "ComName", "ttyACM0", Replaced(original, "comname = ttyUSB1", "comname=ttyACM0")},
        // A new key goes after the last key of its section, before the blank line.
        {"NetworkOption", "IP GateWay", "10.0.0.1",
         Replaced(original, "IP Mask=255.255.0.0\r\n", "IP Mask=255.255.0.0\r\nIP GateWay=10.0.0.1\r\n")},
        {"RetainFolder", "Folder3", "261212", Replaced(original, "Folder2=261213\r\n", "Folder2=261213\r\nFolder3=261212\r\n")},
        // A new section goes at the end, after a blank line, with the file's line ends.
        {"LocalConfig", "CfgFile", "/tmp/本地.ini", original + "\r\n[LocalConfig]\r\nCfgFile=/tmp/本地.ini\r\n"},
        // Writing the value the key already has changes nothing, not even the blanks.
        {"NetworkOption", "IP Address", "10.0.0.7", original},
    };
    for (const auto& c : cases) {
        WriteFile(folder.File("config.ini"), original);
        ASSERT_TRUE(WriteProfileString(folder.File("config.ini"), c.section, c.key, c.value)) << c.key;
        EXPECT_EQ(ReadText(folder.File("config.ini")), c.expected) << c.key;
        EXPECT_EQ(ReadProfileString(folder.File("config.ini"), c.section, c.key, "", 260), c.value);
    }
}

TEST(StationProfileWrite, GbkFileIsWrittenBackInGbk)
{
    TempFolder folder;
    const std::string original = Golden("KVXParaConfig_gbk.ini");
    WriteFile(folder.File("scheme.ini"), original);
    ASSERT_TRUE(WriteProfileString(folder.File("scheme.ini"), "银行柜台", "LED使能", "1"));
    // "LED使能=0" and "LED使能=1" in GBK: the rest of the file is untouched.
    EXPECT_EQ(ReadText(folder.File("scheme.ini")),
              Replaced(original, "[\xD2\xF8\xD0\xD0\xB9\xF1\xCC\xA8]\r\nLED\xCA\xB9\xC4\xDC=0",
                       "[\xD2\xF8\xD0\xD0\xB9\xF1\xCC\xA8]\r\nLED\xCA\xB9\xC4\xDC=1"));

    ASSERT_TRUE(WriteProfileString(folder.File("scheme.ini"), "新方案", "刹车时间（20-50）", "30"));
    const PrivateProfile profile = PrivateProfile::Load(folder.File("scheme.ini"));
    EXPECT_EQ(profile.FileEncoding(), PrivateProfile::Encoding::Gbk);
    EXPECT_EQ(profile.ReadInt("新方案", "刹车时间（20-50）", 0), 30);

    // A text GBK cannot hold is refused and the file stays as it was.
    const std::string before = ReadText(folder.File("scheme.ini"));
    EXPECT_FALSE(WriteProfileString(folder.File("scheme.ini"), "Index", "方案名称1", "\xF0\x9F\x98\x80"));
    EXPECT_EQ(ReadText(folder.File("scheme.ini")), before);
}

// The encoding is decided from the bytes at every Load, so a write must not
// leave a file that reads differently: a GBK file whose only bytes that are
// no UTF-8 sit in the line being replaced reads as UTF-8 afterwards.
TEST(StationProfileWrite, AWrittenFileReadsBackAsWritten)
{
    using namespace std::string_literals;
    TempFolder folder;
    const struct {
        const char* name;
        std::string bytes;
        std::string value;
        bool written;
    } cases[] = {
        // A line ends at its first NUL in either encoding.
        {"NUL in a section line", "[net\0\x04 x=\xEF\xBB\xBF]\r\nIP=\"1\xFF\"\r\n"s, "127.0.0.1", true},
        {"only ASCII left", "[net]\r\nIP=\xD6\xD0\r\nA=2\r\n"s, "10.0.0.1", true},
        // "\xC2\xA4" is a GBK character here, and "¤" once the file reads as
        // UTF-8: refused, the file stays as it was.
        {"GBK that is also UTF-8", "[net]\r\nA=\xC2\xA4\r\nIP=\xFF\r\n"s, "10.0.0.1", false},
        // Texts that would not read back: a NUL, bytes that are no UTF-8.
        {"NUL in the value", "[net]\nIP=1\n"s, "1\0002"s, false},
        {"no UTF-8 in the value", "[net]\nIP=1\n"s, "\xFF", false},
        // Texts that would split into other lines or lose their line's
        // carriage returns to its line end.
        {"line feed in the value", "[net]\nIP=1\nA=2\n"s, "1\n[x]", false},
        {"carriage return ending the value", "[net]\nIP=1\n"s, "2\r", false},
        {"carriage return ending a new last line", "[net]\nA=2"s, "2\r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("config.ini");
        WriteFile(path, c.bytes);
        PrivateProfile profile = PrivateProfile::Load(path);
        const auto other = profile.Value("net", "A");
        profile.SetValue("Net", "IP", c.value);
        EXPECT_EQ(profile.Save(path), c.written);
        const PrivateProfile reread = PrivateProfile::Load(path);
        EXPECT_EQ(reread.Value("net", "A"), other);
        if (c.written)
            EXPECT_EQ(reread.Value("Net", "IP"), c.value);
        else
            EXPECT_EQ(ReadText(path), c.bytes);
    }
}

// A write is kept only when the file read back gives every section, key
// and value as meant: names that would read as another key, a comment or
// another section are refused with the file as it was.
TEST(StationProfileWrite, AWriteIsKeptOnlyWhenItReadsBackAsMeant)
{
    TempFolder folder;
    const std::string bytes = "[net]\r\nA=2\r\n\r\n[Index]\r\n方案个数=3\r\n";
    const struct {
        const char* name;
        std::string section, key, value;
        bool written;
        std::string readBack = {};
    } cases[] = {
        {"key holding =", "net", "a=b", "1", false},
        {"key starting with ;", "net", ";x", "1", false},
        {"key starting with [", "net", "[Index]", "1", false},
        {"key holding = in a new section", "new", "a=b", "1", false},
        {"section holding ]", "a]b", "IP", "1", false},

        {"key holding blanks and brackets", "net", "Data TCP Port[1]", "5000", true},
        {"key holding ]", "net", "a]", "1", true},
        {"section holding [", "a[b", "IP", "1", true},
        {"value holding = and ;", "net", "IP", "a=b;c", true},
        // Read back without what surrounds them, as these files always were.
        {"value with blanks around it", "net", "IP", " 1 ", true, "1"},
        {"value in quotes", "net", "IP", "\"1\"", true, "1"},
        {"Chinese names", "运行参数", "方案个数", "十", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("config.ini");
        WriteFile(path, bytes);
        PrivateProfile profile = PrivateProfile::Load(path);
        profile.SetValue(c.section, c.key, c.value);
        EXPECT_EQ(profile.Save(path), c.written);
        const PrivateProfile reread = PrivateProfile::Load(path);
        EXPECT_EQ(reread.Value("net", "A"), "2");
        EXPECT_EQ(reread.Value("index", "方案个数"), "3");
        if (c.written)
            EXPECT_EQ(reread.Value(c.section, c.key), c.readBack.empty() ? c.value : c.readBack);
        else
            EXPECT_EQ(ReadText(path), bytes);
    }
}

// The read-back is as strict at the end of a section of thousands of keys
// as in a small one.
TEST(StationProfileWrite, AWriteAtTheEndOfALargeSectionIsKeptOnlyWhenItReadsBackAsMeant)
{
    TempFolder folder;
    std::string bytes = "[net]\r\n";
    for (int n = 0; n < 5000; ++n)
        bytes += "Key" + std::to_string(n) + "=" + std::to_string(n) + "\r\n";
    bytes += "[Index]\r\n方案个数=3\r\n";
    const struct {
        const char* name;
        std::string key, value;
        bool written;
    } cases[] = {
        {"last key", "key4999", "x", true},
        {"new key", "Key5000", "x", true},
        {"key holding =", "Key4999=y", "1", false},
        {"key starting with [", "[Index]", "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("config.ini");
        WriteFile(path, bytes);
        PrivateProfile profile = PrivateProfile::Load(path);
        profile.SetValue("net", c.key, c.value);
        EXPECT_EQ(profile.Save(path), c.written);
        const PrivateProfile reread = PrivateProfile::Load(path);
        EXPECT_EQ(reread.Value("NET", "key0"), "0");
        EXPECT_EQ(reread.Value("index", "方案个数"), "3");
        if (c.written)
            EXPECT_EQ(reread.Value("net", c.key), c.value);
        else
            EXPECT_EQ(ReadText(path), bytes);
    }
}

// The fuzzer's finding, kept among its seeds.
TEST(StationProfileWrite, FuzzedGbkFileReadsBackAfterAWrite)
{
    TempFolder folder;
    const std::string path = folder.File("settings.ini");
    WriteFile(path, ReadText(fs::path(PROFILE_SEEDS_DIR) / "gbk_file_turns_utf8.ini"));
    PrivateProfile profile = PrivateProfile::Load(path);
    ASSERT_EQ(profile.FileEncoding(), PrivateProfile::Encoding::Gbk);
    profile.SetValue("Network", "IP", "127.0.0.1");
    ASSERT_TRUE(profile.Save(path));
    EXPECT_EQ(PrivateProfile::Load(path).Value("Network", "IP"), "127.0.0.1");
}

TEST(StationProfileWrite, NewFileIsUtf8WithLineFeeds)
{
    TempFolder folder;
    ASSERT_TRUE(WriteProfileString(folder.File("new.ini"), "KVXParaName", "name", "不配置"));
    ASSERT_TRUE(WriteProfileString(folder.File("new.ini"), "KVXParaName", "other", "x"));
    EXPECT_EQ(ReadText(folder.File("new.ini")), "[KVXParaName]\nname=不配置\nother=x\n");
}

TEST(StationProfileWrite, LastLineWithoutLineEndGetsOne)
{
    TempFolder folder;
    WriteFile(folder.File("t.ini"), "[S]\r\nA=1");
    ASSERT_TRUE(WriteProfileString(folder.File("t.ini"), "S", "B", "2"));
    EXPECT_EQ(ReadText(folder.File("t.ini")), "[S]\r\nA=1\r\nB=2\r\n");
}

// A last line reads the same with or without its line end, also when it
// was cut between its carriage return and its line feed; the fuzzer's
// finding, kept among its seeds, lost the value written to such a file.
TEST(StationProfileWrite, LastLineCutAfterItsCarriageReturnReadsAsAWholeLine)
{
    const struct {
        const char* bytes;
        const char* written;  // after Network/IP = 127.0.0.1
    } cases[] = {
        {"[S]\r\nA=1\r", "[S]\r\nA=1\r\n\r\n[Network]\r\nIP=127.0.0.1\r\n"},
        {"[network\r", "[network\nIP=127.0.0.1\n"},
        {"\r", "\n[Network]\nIP=127.0.0.1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        TempFolder folder;
        const std::string path = folder.File("settings.ini");
        WriteFile(path, c.bytes);
        PrivateProfile profile = PrivateProfile::Load(path);
        profile.SetValue("Network", "IP", "127.0.0.1");
        ASSERT_TRUE(profile.Save(path));
        EXPECT_EQ(ReadText(path), c.written);
    }

    TempFolder folder;
    const std::string path = folder.File("settings.ini");
    WriteFile(path, ReadText(fs::path(PROFILE_SEEDS_DIR) / "last_line_ends_in_cr.ini"));
    PrivateProfile profile = PrivateProfile::Load(path);
    EXPECT_EQ(profile.Value("network", "IPt"), std::nullopt);
    profile.SetValue("Network", "IP", "127.0.0.1");
    ASSERT_TRUE(profile.Save(path));
    EXPECT_EQ(PrivateProfile::Load(path).Value("Network", "IP"), "127.0.0.1");
    EXPECT_EQ(ReadText(path), ";\nIPt\r\n[network\nIP=127.0.0.1\n");

    // The cut line's value has no carriage return, and the line keeps its
    // end when it is rewritten.
    WriteFile(path, "[S]\r\nA=1\r");
    profile = PrivateProfile::Load(path);
    EXPECT_EQ(profile.Value("S", "A"), "1");
    profile.SetValue("S", "A", "2");
    ASSERT_TRUE(profile.Save(path));
    EXPECT_EQ(ReadText(path), "[S]\r\nA=2\r");
}

// A last line ending in any number of carriage returns, with or without a
// line feed, in a file of either line end: its value has no carriage return,
// a rewrite of an earlier line keeps it byte for byte, and a key or a section
// added after it reads back as meant, the last line with the file's line end.
TEST(StationProfileWrite, LastLineReadsTheSameWhateverCarriageReturnsEndIt)
{
    TempFolder folder;
    const std::string path = folder.File("settings.ini");
    for (const std::string fileEnd : {"\n", "\r\n"}) {
        const std::string head = "[S]" + fileEnd + "A=1" + fileEnd;
        for (int returns = 0; returns <= 3; ++returns) {
            for (const bool feed : {false, true}) {
                const std::string lastEnd = std::string(returns, '\r') + (feed ? "\n" : "");
                const std::string original = head + "B=2" + lastEnd;
                // The last line as it is after a line is added after it.
                const std::string ended = feed ? original : head + "B=2" + fileEnd;
                SCOPED_TRACE(testing::PrintToString(original));

                WriteFile(path, original);
                ASSERT_TRUE(WriteProfileString(path, "S", "A", "9"));
                EXPECT_EQ(ReadText(path), Replaced(original, "A=1", "A=9"));
                EXPECT_EQ(ReadProfileString(path, "S", "B", "", 260), "2");

                WriteFile(path, original);
                ASSERT_TRUE(WriteProfileString(path, "S", "C", "3"));
                EXPECT_EQ(ReadText(path), ended + "C=3" + fileEnd);
                PrivateProfile reread = PrivateProfile::Load(path);
                EXPECT_EQ(reread.Value("S", "A"), "1");
                EXPECT_EQ(reread.Value("S", "B"), "2");
                EXPECT_EQ(reread.Value("S", "C"), "3");

                WriteFile(path, original);
                ASSERT_TRUE(WriteProfileString(path, "Network", "IP", "127.0.0.1"));
                EXPECT_EQ(ReadText(path), ended + fileEnd + "[Network]" + fileEnd + "IP=127.0.0.1" + fileEnd);
                reread = PrivateProfile::Load(path);
                EXPECT_EQ(reread.Value("S", "A"), "1");
                EXPECT_EQ(reread.Value("S", "B"), "2");
                EXPECT_EQ(reread.Value("Network", "IP"), "127.0.0.1");
            }
        }
    }
}

// The fuzzer's findings, kept among its seeds: a last line ending in two
// carriage returns and no line feed, a section header and a value, the
// value also in a GBK file as the station's scheme file is.
TEST(StationProfileWrite, LastLineEndingInTwoCarriageReturnsKeepsItsText)
{
    const struct {
        const char* seed;
        std::optional<std::string> schemes;  // Index/方案个数
        std::string written;                 // after Network/IP = 127.0.0.1
    } cases[] = {
        {"last_line_ends_in_two_crs.ini", std::nullopt, "[network\nIP=127.0.0.1\n"},
        {"value_line_ends_in_two_crs.ini", "2", "[Index]\n方案个数=2\n\n[Network]\nIP=127.0.0.1\n"},
        {"value_line_ends_in_two_crs_gbk.ini", "2",
         "[Index]\n\xB7\xBD\xB0\xB8\xB8\xF6\xCA\xFD=2\n\n[Network]\nIP=127.0.0.1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        TempFolder folder;
        const std::string path = folder.File("settings.ini");
        WriteFile(path, ReadText(fs::path(PROFILE_SEEDS_DIR) / c.seed));
        PrivateProfile profile = PrivateProfile::Load(path);
        const PrivateProfile::Encoding encoding = profile.FileEncoding();
        EXPECT_EQ(profile.Value("Index", "方案个数"), c.schemes);
        profile.SetValue("Network", "IP", "127.0.0.1");
        ASSERT_TRUE(profile.Save(path));
        EXPECT_EQ(ReadText(path), c.written);
        const PrivateProfile reread = PrivateProfile::Load(path);
        EXPECT_EQ(reread.FileEncoding(), encoding);
        EXPECT_EQ(reread.Value("Network", "IP"), "127.0.0.1");
        EXPECT_EQ(reread.Value("Index", "方案个数"), c.schemes);
    }
}

TEST(StationProfileWrite, ReplacesTheFileWholeAndKeepsItsPermissions)
{
    TempFolder folder;
    const std::string path = folder.File("config.ini");
    WriteFile(path, "[S]\nK=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ASSERT_TRUE(WriteProfileString(path, "S", "K", "2"));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not renamed into place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

// A read-only file is not replaced, also by a user who may write its
// folder (or by root).
TEST(StationProfileWrite, AReadOnlyFileIsLeftAsItIs)
{
    TempFolder folder;
    const std::string path = folder.File("config.ini");
    WriteFile(path, "[S]\nK=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_FALSE(WriteProfileString(path, "S", "K", "2"));
    EXPECT_EQ(ReadText(path), "[S]\nK=1\n");
    EXPECT_TRUE(WriteProfileString(path, "S", "K", "1")) << "nothing to write";
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(StationProfileWrite, WritesThroughALinkToItsTarget)
{
    TempFolder folder;
    WriteFile(folder.File("real.ini"), "[S]\nK=1\n");
    fs::create_symlink(folder.File("real.ini"), folder.File("link.ini"));
    ASSERT_TRUE(WriteProfileString(folder.File("link.ini"), "S", "K", "2"));
    EXPECT_TRUE(fs::is_symlink(folder.File("link.ini")));
    EXPECT_EQ(ReadText(folder.File("real.ini")), "[S]\nK=2\n");
}

}  // namespace
}  // namespace ostrevan
