/*
 * Tests the parser that reads one named section of a GBK scheme file into a fixed-size settings
 * body, and the reader of the file's [Index] section. Each test copies the golden scheme file into
 * a fresh folder and may change one key of the section 标准. It then runs ParseScheme through Parse
 * and compares the body bytes and the messages collected from its callback. The body starts
 * zeroed, so any byte the parser leaves alone reads 0, and the golden test checks every byte.
 * ReadSchemeNames is run on hand-written [Index] sections and on the golden file.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "private_profile.h"
#include "scheme_parser.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;
using testsupport::WriteFile;
using Body = std::array<std::uint8_t, kSettingsBodySize>;

// Every byte the parser may write: the fixed fields and the scheme's fields.
std::map<std::size_t, std::uint8_t> FixedBytes()
{
    // Offsets 0-3 and 16-19 are written whatever the section holds: the missing-section test
    // expects them even when the parse fails.
    return {{0, 0x31}, {1, 0x78}, {2, 0x76}, {3, 0x4B}, {16, 0xD6}, {17, 0xD0}, {18, 0xB9}, {19, 0xFA}};
}

// Everything one parse yields; body is value-initialised, so bytes the parser never writes stay 0.
struct ParseResult {
    bool ok = false;
    Body body{};
    std::vector<std::string> messages;
};

ParseResult Parse(const CONFIG_PATHS& paths, const std::string& scheme)
{
    ParseResult result;
    // ok is ParseScheme's own return value; each message the parser reports is appended in the
    // order reported.
    result.ok = ParseScheme(paths, result.body, scheme,
                            [&](const std::string& message) { result.messages.push_back(message); });
    return result;
}

class StationScheme : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Paths.configFile = m_Folder.File("config.ini");
        m_Paths.schemeFile = m_Folder.File("KVXParaConfig.ini");
    }

    // The golden GBK scheme file, with one key of the scheme 标准 given
    // another value when key is not empty.
    void WriteGoldenWith(const std::string& key, const std::string& value)
    {
        // Rewriting the golden text on every call undoes the previous case's change, so each loop
        // case differs from the golden file in one key only.
        WriteFile(m_Paths.schemeFile, testsupport::ReadText(fs::path(GOLDEN_DIR) / "KVXParaConfig_gbk.ini"));
        if (!key.empty())
            SetKey(key, value);
    }

    void SetKey(const std::string& key, const std::string& value)
    {
        // A fatal assertion in a void helper ends only the helper; the calling test goes on,
        // though it is marked failed.
        ASSERT_TRUE(WriteProfileString(m_Paths.schemeFile, "标准", key, value));
    }

    TempFolder m_Folder;
    CONFIG_PATHS m_Paths;
};

TEST_F(StationScheme, GoldenSchemeFillsItsFieldsAndNothingElse)
{
    // An empty key leaves the golden file unchanged.
    WriteGoldenWith("", "");
    const ParseResult result = Parse(m_Paths, "标准");
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.messages.empty());

    // Offset 52 holds the key-type value 4 as the low byte of a 32-bit little-endian field, so
    // 53-55 must stay 0.
    std::map<std::size_t, std::uint8_t> expected = FixedBytes();
    const std::map<std::size_t, std::uint8_t> fields = {
        {36, 1},  {37, 44}, {38, 2},  {39, 5},  {40, 6},  {44, 1},   {45, 3},   {52, 4},   {56, 1},
        {58, 1},  {60, 1},  {61, 1},  {63, 1},  {66, 1},  {88, 1},   {89, 2},   {90, 3},   {91, 4},
        {92, 5},  {93, 6},  {104, 7}, {105, 8}, {106, 9}, {107, 1},  {108, 2},  {109, 3},  {110, 4},
        {111, 5}, {112, 6}, {113, 7}, {114, 7}, {115, 7}, {120, 35}, {121, 120}, {122, 45}, {123, 250},
    };
    expected.insert(fields.begin(), fields.end());
    // Bytes not in the map must be 0, so a write to any unlisted offset fails this loop.
    for (std::size_t i = 0; i < kSettingsBodySize; ++i) {
        const auto at = expected.find(i);
        EXPECT_EQ(result.body[i], at == expected.end() ? 0 : at->second) << "byte " << i;
    }
}

TEST_F(StationScheme, EachKeyGivesItsFieldOrItsMessage)
{
    const struct {
        const char* key;
        const char* value;
        // Zero and unused when message is set.
        std::size_t offset;     // field checked when the parse passes
        std::uint32_t stored;   // its value (32 bits at 52, a byte elsewhere)
        const char* message;    // the message part when the parse fails
    } cases[] = {
        // A 2-character buffer keeps one character: "10" reads as 1.
        {"LED使能", "10", 36, 1, nullptr},
        {"LED使能", "2", 0, 0, "LED使能参数不对"},
        {"led使能", "0", 36, 0, nullptr},
        {"LED内显类型", "300", 37, 44, nullptr},
        {"LED内显类型", "-1", 37, 255, nullptr},
        {"LED内显亮度", "9", 39, 9, nullptr},
        {"LED内显亮度", "-5", 39, 0, nullptr},
        {"蜂鸣器使能", "3", 0, 0, "蜂鸣器使能参数不对"},
        {"按键类型", "4", 52, 4, nullptr},
        {"按键类型", "0", 52, 0, nullptr},
        {"按键类型", "-1", 0, 0, "按键类型参数不对"},
        {"按键类型", "5", 0, 0, "按键类型参数不对"},
        {"按键类型", "12345", 0, 0, "按键类型参数不对"},
        {"开机预置100张使能", "7", 0, 0, "开机预置100张使能不对"},
        {"冠字号黑名单开关使能", "2", 0, 0, "冠字号黑名单开关使能不对"},
        {"假币计数使能", "9", 0, 0, "假币计数使能不对"},
        {"多国货币使能", "2", 0, 0, "多国货币使能不对"},
        {"图像100鉴伪开关", "2", 0, 0, "图像100鉴伪开关不对"},
        {"图像50鉴伪开关", "2", 0, 0, "图像50鉴伪开关不对"},
        {"第5套1元开关", "2", 0, 0, "第5套1元开关不对"},
        {"主控胶带纸背景学习开关", "2", 0, 0, "主控胶带纸背景学习开关不对"},
        {"第4套开关", "2", 0, 0, "第4套开关不对"},
        {"光变油墨学习开始", "2", 0, 0, "光变油墨学习开始参数不对"},
        {"过检开关", "2", 0, 0, "过检开关不对"},
        {"光变05版100灵敏度等级", "3", 115, 3, nullptr},
        {"光变05版100灵敏度等级", "3", 113, 3, nullptr},
        {"刹车时间（20-50）", "20", 120, 20, nullptr},
        {"刹车时间（20-50）", "50", 120, 50, nullptr},
        {"刹车时间（20-50）", "19", 0, 0, "刹车时间不对"},
        {"刹车时间（20-50）", "51", 0, 0, "刹车时间不对"},
        {"刹车时间（20-50）", "100", 0, 0, "刹车时间不对"},
        {"刹车时间（20-50）", "+30", 0, 0, "刹车时间不对"},
        {"刹车时间（20-50）", "3x", 0, 0, "刹车时间不对"},
        {"刹车时间（20-50）", " 45 ", 120, 45, nullptr},
        {"液晶背光关闭时间", "1000", 121, 100, nullptr},
        {"接钞光耦灵敏度", "abc", 123, 0, nullptr},
    };
    // The cases show that a value is cut to a byte and not clamped (-1 gives 255, and 300 gives
    // 300 - 256 = 44). Negative brightness gives 0. Key names match regardless of ASCII case. The
    // brake time passes only for 20 to 50, and surrounding spaces are ignored while a sign or a
    // trailing letter fails. A non-number such as "abc" stores 0 without a message.
    for (const auto& c : cases) {
        WriteGoldenWith(c.key, c.value);
        const ParseResult result = Parse(m_Paths, "标准");
        if (c.message == nullptr) {
            EXPECT_TRUE(result.ok) << c.key << "=" << c.value;
            EXPECT_TRUE(result.messages.empty()) << c.key << "=" << c.value;
            std::uint32_t stored = result.body[c.offset];
            // Offset 52 is read as four little-endian bytes; for example, 4 is stored as 04 00 00
            // 00.
            if (c.offset == 52)
                stored |= static_cast<std::uint32_t>(result.body[53] << 8 | result.body[54] << 16 | result.body[55] << 24);
            EXPECT_EQ(stored, c.stored) << c.key << "=" << c.value;
        } else {
            EXPECT_FALSE(result.ok) << c.key << "=" << c.value;
            // The parser wraps the message part in the full operator text, and only one message is
            // expected.
            EXPECT_EQ(result.messages,
                      std::vector<std::string>{"配置文件有误(" + std::string(c.message) + ")，请联系技术支持！"})
                << c.key << "=" << c.value;
        }
    }
}

TEST_F(StationScheme, FirstFailingKeyEndsTheParse)
{
    // Two bad keys: only the 假币计数使能 message is expected, so that key is checked before the brake
    // time and the parse stops there.
    WriteGoldenWith("假币计数使能", "5");
    SetKey("刹车时间（20-50）", "99");
    const ParseResult result = Parse(m_Paths, "标准");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.messages, std::vector<std::string>{"配置文件有误(假币计数使能不对)，请联系技术支持！"});
    EXPECT_EQ(result.body[58], 5) << "the failing value is stored before its check";
    EXPECT_EQ(result.body[60], 0) << "keys after the failing one are not read";
}

TEST_F(StationScheme, MissingSectionFailsOnTheBrakeTime)
{
    WriteGoldenWith("", "");
    // With no such section every key reads its default, and the enable checks accept those. The
    // first failure is therefore the brake-time range check. The fixed bytes are still written.
    const ParseResult result = Parse(m_Paths, "没有这个方案");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.messages, std::vector<std::string>{"配置文件有误(刹车时间不对)，请联系技术支持！"});
    for (const auto& [offset, value] : FixedBytes())
        EXPECT_EQ(result.body[offset], value) << offset;
}

TEST_F(StationScheme, NoSchemeFileIsFalseWithoutAMessage)
{
    // An empty scheme path makes the parse fail before it writes any byte or reports any message.
    m_Paths.schemeFile.clear();
    const ParseResult result = Parse(m_Paths, "标准");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(result.body, Body{});
}

TEST_F(StationScheme, NamesComeFromTheIndexInFileOrder)
{
    const struct {
        const char* index;
        bool ok;
        std::vector<std::string> names;
    } cases[] = {
        {"方案个数=2\n方案名称1=甲\n方案名称2=乙\n", true, {"甲", "乙"}},
        {"方案个数=3\n方案名称1=甲\n方案名称3=丙\n", true, {"甲", "", "丙"}},
        {"方案个数=1\n方案名称1=甲\n方案名称2=乙\n", true, {"甲"}},
        {"方案个数=0\n方案名称1=甲\n", false, {}},
        {"方案名称1=甲\n", false, {}},
        {"方案个数=-2\n方案名称1=甲\n", false, {}},
        {"方案个数=x\n方案名称1=甲\n", false, {}},
    };
    for (const auto& c : cases) {
        WriteFile(m_Paths.schemeFile, std::string("[Index]\n") + c.index);
        // Starting at -1 shows a success that did not set the count.
        int count = -1;
        std::vector<std::string> names;
        // Names come out in index order. A missing 方案名称N gives an empty entry, and entries past
        // the count are ignored. A count that is zero, negative, missing or not a number fails.
        EXPECT_EQ(ReadSchemeNames(m_Paths.schemeFile, count, names), c.ok) << c.index;
        EXPECT_EQ(names, c.names) << c.index;
        if (c.ok) {
            EXPECT_EQ(count, static_cast<int>(c.names.size()));
        }
    }

    int count = 0;
    std::vector<std::string> names;
    // An empty path fails and leaves names empty, which the size check below relies on.
    EXPECT_FALSE(ReadSchemeNames("", count, names));

    // A count no file can mean stops at the bound instead of stalling.
    WriteFile(m_Paths.schemeFile, "[Index]\n方案个数=2147483647\n方案名称1=甲\n");
    // The count is clamped to kMaxSchemeCount, and names past the first come out empty.
    EXPECT_TRUE(ReadSchemeNames(m_Paths.schemeFile, count, names));
    EXPECT_EQ(count, kMaxSchemeCount);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kMaxSchemeCount));
    EXPECT_EQ(names.front(), "甲");
}

TEST_F(StationScheme, GoldenGbkIndexReads)
{
    WriteGoldenWith("", "");
    int count = 0;
    // ReadSchemeNames appends to the vector instead of clearing it, so "kept" stays in front.
    std::vector<std::string> names{"kept"};
    ASSERT_TRUE(ReadSchemeNames(m_Paths.schemeFile, count, names));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "标准", "银行柜台"}));
    // The second scheme in the golden file parses too.
    EXPECT_TRUE(Parse(m_Paths, "银行柜台").ok);
}

}  // namespace
}  // namespace ostrevan
