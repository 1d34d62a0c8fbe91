// The settings page's plain parts: the network settings texts and block,
// the local configuration file, the export path, the blacklist checks, and
// the blacklist workbook read with FreeXL and written by our writer (read
// back by FreeXL and by xlrd, which is not ours).

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "TestFiles.h"
#include "blacklist_workbook.h"
#include "code_page.h"
#include "net_settings_form.h"
#include "xls_writer.h"

namespace ostrevan {
namespace {

using testsupport::TempFolder;

const std::string kFixtures = XLS_FIXTURE_DIR;

// A block with every byte set to its offset, so that passing through shows.
NET_SETTINGS PatternBlock()
{
    NET_SETTINGS block;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&block);
    for (std::size_t k = 0; k < sizeof block; ++k)
        bytes[k] = static_cast<std::uint8_t>(k);
    block.protocol = 2;
    // 24 characters followed by 8 zero bytes fill the 32-byte array. TextsFromSettings splits this
    // into an 11-character A part and a 13-character B part.
    std::memcpy(block.fsnNumber.data(), "ABC12/XYZW/MACHINE000001\0\0\0\0\0\0\0", 32);
    // 24 digits split 4/4/4/2/10 into the five EAP texts.
    std::memcpy(block.eapNumber.data(), "111122223333445555555555\0\0\0\0\0\0\0\0", 32);
    return block;
}

NetSettingsTexts GoodTexts()
{
    // A set of texts that passes every check, so each refusal case below changes one field only.
    // The mixed-case MAC is saved as bytes.
    NetSettingsTexts texts;
    texts.fsnA = "ABC12/XYZW/";
    texts.fsnB = "MACHINE000001";
    texts.eap = {"1111", "2222", "3333", "44", "5555555555"};
    texts.protocol = 3;
    texts.machineIp = "192.168.1.20";
    texts.machineMask = "255.255.255.0";
    texts.machineGateway = "192.168.1.1";
    texts.serverIp = "10.0.0.7";
    texts.serverPort = "8080";
    texts.mac = "00-1a-2B-3c-4D-ff";
    return texts;
}

TEST(NetSettingsTexts, ShowsTheBlockAndSavesItBackByteForByte)
{
    const NET_SETTINGS block = PatternBlock();
    const NetSettingsTexts texts = TextsFromSettings(block);
    EXPECT_EQ(texts.fsnA, "ABC12/XYZW/");
    EXPECT_EQ(texts.fsnB, "MACHINE000001");
    EXPECT_EQ(texts.eap, (std::array<std::string, 5>{"1111", "2222", "3333", "44", "5555555555"}));
    EXPECT_EQ(texts.protocol, 2);
    EXPECT_EQ(texts.machineIp, "8.9.10.11");
    EXPECT_EQ(texts.machineMask, "12.13.14.15");
    EXPECT_EQ(texts.machineGateway, "16.17.18.19");
    EXPECT_EQ(texts.serverIp, "20.21.22.23");
    EXPECT_EQ(texts.serverPort, std::to_string(24 | 25 << 8));
    EXPECT_EQ(texts.mac, "1A-1B-1C-1D-1E-1F");

    NET_SETTINGS saved;
    // SettingsFromTexts returns an optional error message; no value means the texts were saved.
    ASSERT_FALSE(SettingsFromTexts(block, texts, saved));
    NET_SETTINGS expected = block;
    // Apart from this second copy of the server address, the round trip gives back every byte.
    expected.serverIpAgain = block.serverIp;  // the save writes the server address twice
    EXPECT_EQ(0, std::memcmp(&saved, &expected, sizeof saved));
}

TEST(NetSettingsTexts, SavePutsTheTextsIntoTheirBytesAndKeepsTheRest)
{
    const NET_SETTINGS base = PatternBlock();
    NET_SETTINGS saved;
    ASSERT_FALSE(SettingsFromTexts(base, GoodTexts(), saved));
    EXPECT_EQ(std::string(saved.fsnNumber.data()), "ABC12/XYZW/MACHINE000001");
    EXPECT_EQ(std::string(saved.eapNumber.data()), "111122223333445555555555");
    EXPECT_EQ(saved.protocol, 3u);
    EXPECT_EQ(saved.machineIp, (std::array<std::uint8_t, 4>{192, 168, 1, 20}));
    EXPECT_EQ(saved.serverIpAgain, (std::array<std::uint8_t, 4>{10, 0, 0, 7}));
    EXPECT_EQ(saved.serverPort, 8080);
    EXPECT_EQ(saved.mac, (std::array<std::uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF}));
    // Bytes 0-7, 36-99 and 104-127 travel as read.
    const auto* from = reinterpret_cast<const std::uint8_t*>(&base);
    const auto* to = reinterpret_cast<const std::uint8_t*>(&saved);
    // Everything outside these ranges is rebuilt from the texts.
    for (auto [first, last] : {std::pair{0, 7}, {36, 99}, {104, 127}})
        for (int k = first; k <= last; ++k)
            EXPECT_EQ(to[k], from[k]) << "byte " << k;
}

TEST(NetSettingsTexts, InitialTextsSaveAsZeros)
{
    NetSettingsTexts texts = GoodTexts();
    texts.fsnA = "00000/0000/";
    texts.fsnB = "0000000000000";
    texts.eap = {"0000", "0000", "0000", "00", "0000000000"};
    NET_SETTINGS saved;
    // The base block is all zero, so only the text fields show up in the arrays.
    ASSERT_FALSE(SettingsFromTexts(NET_SETTINGS{}, texts, saved));
    std::array<char, 32> fsn{};
    std::memcpy(fsn.data(), "00000/0000/0000000000000", 24);
    std::array<char, 32> eap{};
    std::memset(eap.data(), '0', 24);
    EXPECT_EQ(saved.fsnNumber, fsn);
    // The EAP bytes hold the 24 digit characters '0', not zero bytes; the 8 bytes after them stay
    // zero.
    EXPECT_EQ(saved.eapNumber, eap);
}

TEST(NetSettingsTexts, RefusesTextsTheMachineCannotTake)
{
    struct Case {
        const char* name;
        void (*change)(NetSettingsTexts&);
        const char* message;
    };
    const Case cases[] = {
        {"empty FSN B", [](NetSettingsTexts& t) { t.fsnB = ""; }, "FSN编号B输入不符合要求！"},
        {"FSN B of 15", [](NetSettingsTexts& t) { t.fsnB = std::string(15, '1'); }, "FSN编号B输入不符合要求！"},
        {"empty region", [](NetSettingsTexts& t) { t.eap[0] = ""; }, "EAP编号地区号输入不符合要求！"},
        {"branch of 6", [](NetSettingsTexts& t) { t.eap[1] = "123456"; }, "EAP编号支行号输入不符合要求！"},
        {"empty outlet", [](NetSettingsTexts& t) { t.eap[2] = ""; }, "EAP编号网点号输入不符合要求！"},
        {"maker of 4", [](NetSettingsTexts& t) { t.eap[3] = "1234"; }, "EAP编号厂家编号输入不符合要求！"},
        {"machine of 12", [](NetSettingsTexts& t) { t.eap[4] = std::string(12, '9'); }, "EAP编号机器编号输入不符合要求！"},
        {"no protocol", [](NetSettingsTexts& t) { t.protocol = kNoProtocol; }, "请选择协议!"},
        {"bad machine IP", [](NetSettingsTexts& t) { t.machineIp = "300.1.1.1"; }, "点钞机IP输入不符合要求！"},
        {"bad mask", [](NetSettingsTexts& t) { t.machineMask = "255.255.255"; }, "点钞机子网掩码输入不符合要求！"},
        {"bad gateway", [](NetSettingsTexts& t) { t.machineGateway = ""; }, "点钞机网关输入不符合要求！"},
        {"bad server IP", [](NetSettingsTexts& t) { t.serverIp = "a.b.c.d"; }, "服务器IP输入不符合要求！"},
        {"port 65536", [](NetSettingsTexts& t) { t.serverPort = "65536"; }, "服务器端口号输入不符合要求！"},
        {"port -1", [](NetSettingsTexts& t) { t.serverPort = "-1"; }, "服务器端口号输入不符合要求！"},
        {"port not a number", [](NetSettingsTexts& t) { t.serverPort = "80a"; }, "服务器端口号输入不符合要求！"},
        {"empty port", [](NetSettingsTexts& t) { t.serverPort = ""; }, "服务器端口号输入不符合要求！"},
        {"partial MAC", [](NetSettingsTexts& t) { t.mac = "00-1A-2B-3C-4D-"; }, "MAC地址输入不符合要求！"},
        {"MAC not hex", [](NetSettingsTexts& t) { t.mac = "00-1A-2B-3C-4D-GG"; }, "MAC地址输入不符合要求！"},
        {"MAC without dashes", [](NetSettingsTexts& t) { t.mac = "001A2B3C4DFF00000"; }, "MAC地址输入不符合要求！"},
    };
    // Each case changes one field of the good texts, so the message names that field. out starts
    // as the pattern block, and its protocol still being 2 shows that a refused save writes
    // nothing into it.
    for (const Case& c : cases) {
        NetSettingsTexts texts = GoodTexts();
        c.change(texts);
        NET_SETTINGS out = PatternBlock();
        const auto message = SettingsFromTexts(NET_SETTINGS{}, texts, out);
        ASSERT_TRUE(message) << c.name;
        EXPECT_EQ(*message, c.message) << c.name;
        EXPECT_EQ(out.protocol, 2u) << c.name << ": the block is left alone";
    }
    // The port bounds are inclusive, 0 to 65535, and surrounding spaces are accepted; 65536, -1,
    // "80a" and "" are refused above.
    for (const char* port : {"0", "65535", " 1111 "}) {
        NetSettingsTexts texts = GoodTexts();
        texts.serverPort = port;
        NET_SETTINGS out;
        EXPECT_FALSE(SettingsFromTexts(NET_SETTINGS{}, texts, out)) << port;
    }
}

TEST(LocalConfigFile, LoadsAddressesProtocolAndNumbersFromAGbkFile)
{
    TempFolder folder;
    const std::string text = "[IP设置]\r\n点钞机IP=192.168.0.9\r\n点钞机子网掩码=255.255.0.0\r\n"
                             "点钞机网关=192.168.0.1\r\n服务器IP=10.1.2.3\r\n服务器端口号=6000\r\n"
                             "[协议]\r\n网络传输协议=建设银行协议\r\n"
                             "[机具编号]\r\nFSN编号=ABC12/XYZW/MACHINE000001\r\nEAP编号=中文1\r\n";
    // The text is converted to the ANSI code page before writing, so the keys and values on disk
    // are GBK bytes.
    testsupport::WriteFile(folder.File("local.ini"), *WideToAnsi(text));
    NET_SETTINGS current = PatternBlock();
    // Only the MAC is taken from current; fields the file does not set come out zero.
    const NET_SETTINGS block = SettingsFromLocalConfig(folder.File("local.ini"), current);
    EXPECT_EQ(block.machineIp, (std::array<std::uint8_t, 4>{192, 168, 0, 9}));
    EXPECT_EQ(block.machineMask, (std::array<std::uint8_t, 4>{255, 255, 0, 0}));
    EXPECT_EQ(block.machineGateway, (std::array<std::uint8_t, 4>{192, 168, 0, 1}));
    EXPECT_EQ(block.serverIp, (std::array<std::uint8_t, 4>{10, 1, 2, 3}));
    EXPECT_EQ(block.serverPort, 6000);
    // 建设银行协议 maps to protocol 3.
    EXPECT_EQ(block.protocol, 3u);
    EXPECT_EQ(block.mac, current.mac);
    EXPECT_EQ(TextsFromSettings(block).fsnB, "MACHINE000001");
    // The EAP bytes keep the file's GBK encoding of 中文1; they are not converted to UTF-8.
    EXPECT_EQ(std::string(block.eapNumber.data()), *WideToAnsi("中文1"));
    EXPECT_EQ(block.reserved36, decltype(block.reserved36){}) << "the rest of a loaded block is zero";
}

TEST(LocalConfigFile, MissingKeysGiveTheDefaults)
{
    TempFolder folder;
    testsupport::WriteFile(folder.File("local.ini"), "[IP设置]\n点钞机网关=1.2.3.4\n");
    // An empty base block gives a zero MAC, so every text below comes from the file or from the
    // defaults.
    const NetSettingsTexts texts = TextsFromSettings(SettingsFromLocalConfig(folder.File("local.ini"), {}));
    EXPECT_EQ(texts.machineIp, "1.1.1.1");
    EXPECT_EQ(texts.machineGateway, "1.2.3.4");
    EXPECT_EQ(texts.serverPort, "1111");
    EXPECT_EQ(texts.protocol, 0);
    // Missing FSN and EAP keys default to all '1' digits in the 5/4/13 and 4/4/4/2/10 layouts.
    EXPECT_EQ(texts.fsnA + texts.fsnB, "11111/1111/1111111111111");
    EXPECT_EQ(texts.eap[4], "1111111111");
}

TEST(LocalConfigFile, ProtocolByItsFirstCharacter)
{
    // Only the first character decides: 招 gives 1, 工 gives 2 and 建 gives 3. Anything else,
    // including 生, 农 and the empty string, gives 0, as the lone 建 case shows.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"生产调试协议", 0}, {"招商银行协议", 1}, {"工商银行协议", 2}, {"建", 3}, {"农业银行协议", 0}, {"", 0}};
    TempFolder folder;
    for (const auto& [value, protocol] : cases) {
        testsupport::WriteFile(folder.File("local.ini"), std::string("[协议]\n网络传输协议=") + value + "\n");
        EXPECT_EQ(SettingsFromLocalConfig(folder.File("local.ini"), {}).protocol, protocol) << value;
    }
}

TEST(ExportPath, XlsIsAppendedUnlessThePathEndsInLowerCaseXls)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/list", "/tmp/list.xls"},
        {"/tmp/list.xls", "/tmp/list.xls"},
        {"/tmp/list.XLS", "/tmp/list.XLS.xls"},
        {"/tmp/listxls", "/tmp/listxls"},
        {"/tmp/list.txt", "/tmp/list.txt.xls"},
    };
    // Only a lower-case "xls" at the end stops the append, even without a dot, as /tmp/listxls
    // shows. ".XLS" and other extensions get ".xls" added after them.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ExportPathWithExtension(in), out) << in;
}

// Turns a braced list of rows into a vector, so Case fields can be written inline.
std::vector<std::vector<std::string>> Rows(std::initializer_list<std::vector<std::string>> rows) { return rows; }

TEST(BlacklistRows, ChecksAsTheImportDoes)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> rows;
        std::optional<std::string> error;
        std::vector<std::string> list;
        std::vector<std::size_t> longRows;
    };
    // Empty rows and rows with one empty cell are skipped. A row with more than one cell refuses
    // the whole sheet and empties the list. Entries are measured in characters, so 15 Chinese
    // characters pass. A 16-character entry is kept, but its 1-based row number goes into
    // longRows.
    const Case cases[] = {
        {"empty sheet", {}, std::nullopt, {}, {}},
        {"gaps skipped", Rows({{"A1"}, {}, {"B2"}, {"C3"}, {""}, {"D4"}}), std::nullopt, {"A1", "B2", "C3", "D4"}, {}},
        {"two cells", Rows({{"A1"}, {"B2", "x"}, {"C3"}}), "黑名单文件格式不正确，请重新选择！", {}, {}},
        {"15 characters", Rows({{"ABCDEFGHIJKLMNO"}}), std::nullopt, {"ABCDEFGHIJKLMNO"}, {}},
        {"15 Chinese characters", Rows({{"冠字号冠字号冠字号冠字号冠字号"}}), std::nullopt, {"冠字号冠字号冠字号冠字号冠字号"}, {}},
        {"16 characters", Rows({{"A1"}, {"ABCDEFGHIJKLMNOP"}}), std::nullopt, {"A1", "ABCDEFGHIJKLMNOP"}, {2}},
        // The long rows met before a refusal are kept to be told.
        {"long rows then two cells", Rows({{"ABCDEFGHIJKLMNOP"}, {"A1", "x"}, {"ABCDEFGHIJKLMNOPQ"}}),
         "黑名单文件格式不正确，请重新选择！", {}, {1}},
    };
    for (const Case& c : cases) {
        const BlacklistImport result =
            CheckBlacklistRows(c.rows.size(), [&](std::size_t k) { return c.rows.at(k - 1); });
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.list, c.list) << c.name;
        EXPECT_EQ(result.longRows, c.longRows) << c.name;
    }
    EXPECT_EQ(LongRowMessage(2), "黑名单文件中第2行冠字号格式不对，位数过多！");
}

TEST(BlacklistRows, MoreThan4000RowsAreRefusedBeforeAnyIsRead)
{
    std::size_t reads = 0;
    const auto row = [&](std::size_t) {
        ++reads;
        return std::vector<std::string>{"A1"};
    };
    // 4000 rows is the limit itself and is read in full.
    EXPECT_FALSE(CheckBlacklistRows(4000, row).error);
    EXPECT_EQ(reads, 4000u);
    reads = 0;
    // The row count is checked before any row is fetched.
    EXPECT_EQ(CheckBlacklistRows(4001, row).error, "设置的黑名单数过多，请将黑名单数减少至4000以内！");
    EXPECT_EQ(reads, 0u);
}

TEST(BlacklistWorkbook, ReadsWorkbooksMadeByAnotherWriter)
{
    // These fixtures were written by a different writer, so this checks the FreeXL reading path
    // alone.
    const BlacklistImport gaps = ReadBlacklistWorkbook(kFixtures + "/blacklist_with_gaps.xls");
    EXPECT_FALSE(gaps.error);
    EXPECT_EQ(gaps.list, (std::vector<std::string>{"A1234567", "B7654321", "12345678", "冠字号AB12345"}));

    const std::pair<const char*, const char*> refused[] = {
        {"no_blacklist_sheet.xls", "黑名单文件格式不正确，请重新选择！"},
        {"two_columns.xls", "黑名单文件格式不正确，请重新选择！"},
        {"missing.xls", "选择的Excel文件不存在，请重新选择！"},
        {"make_fixtures.py", "黑名单文件格式不正确，请重新选择！"},
    };
    // A missing file gets its own message. A file that is not a workbook, such as the fixture
    // script, and a workbook without a BlackList sheet both get the format message.
    for (const auto& [file, message] : refused)
        EXPECT_EQ(ReadBlacklistWorkbook(kFixtures + "/" + file).error, message) << file;

    const BlacklistImport longRow = ReadBlacklistWorkbook(kFixtures + "/long_row.xls");
    EXPECT_FALSE(longRow.error);
    EXPECT_EQ(longRow.longRows, std::vector<std::size_t>{2});

    // A BlackList sheet with no rows gives an empty list and no error.
    const BlacklistImport empty = ReadBlacklistWorkbook(kFixtures + "/empty_sheet.xls");
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.list.empty());
}

// Rows of the BlackList sheet as xlrd reads them, after the sheet names.
std::vector<std::string> XlrdLines(const std::string& path)
{
    // Each argument is wrapped in single quotes for the shell. The script prints the sheet names
    // on the first line, then one row per line.
    const auto run = testsupport::Shell(std::string("'") + XLRD_PYTHON + "' '" + kFixtures + "/read_sheet.py' '" +
                                        path + "' BlackList");
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each entry is "SN" plus a 12-digit number, 14 characters, under the 15-character limit; for k =
// 0 it is SN100000000000.
std::vector<std::string> NumberedList(std::size_t count)
{
    std::vector<std::string> list;
    for (std::size_t k = 0; k < count; ++k)
        list.push_back("SN" + std::to_string(100000000000 + k));
    return list;
}

TEST(BlacklistWorkbook, WhatWeWriteFreeXlAndXlrdReadBack)
{
    TempFolder folder;
    // The third list has an empty entry, a 15-character entry, and a character that takes four
    // UTF-8 bytes and two UTF-16 units.
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"A1234567"},
        {"冠字号AB12345", "", "ABCDEFGHIJKLMNO", "𠀀x"},
        NumberedList(600),   // string table in more than one record
        NumberedList(4000),  // the most the machine keeps
    };
    for (const auto& list : lists) {
        const std::string path = folder.File("out.xls");
        WriteBlacklistWorkbook(path, list);

        std::vector<std::string> expected{"BlackList"};
        expected.insert(expected.end(), list.begin(), list.end());
        // xlrd sees every entry in order, the empty one included.
        EXPECT_EQ(XlrdLines(path), expected) << list.size() << " rows";

        std::vector<std::string> nonEmpty;
        for (const auto& entry : list)
            if (!entry.empty())
                nonEmpty.push_back(entry);
        const BlacklistImport back = ReadBlacklistWorkbook(path);
        EXPECT_FALSE(back.error) << list.size() << " rows";
        // The FreeXL read skips the empty entry, as the import checks do.
        EXPECT_EQ(back.list, nonEmpty) << list.size() << " rows";
    }
    // The writer accepts 4001 entries; only the reader refuses them.
    WriteBlacklistWorkbook(folder.File("many.xls"), NumberedList(4001));
    EXPECT_EQ(ReadBlacklistWorkbook(folder.File("many.xls")).error,
              "设置的黑名单数过多，请将黑名单数减少至4000以内！");
}

TEST(BlacklistWorkbook, WriterRefusesWhatASheetCannotHoldAndKeepsTheOldFile)
{
    TempFolder folder;
    const std::string path = folder.File("list.xls");
    WriteBlacklistWorkbook(path, {"A1"});
    const auto before = testsupport::ReadFile(path);
    // Both refused writes leave the earlier file byte for byte as it was.
    EXPECT_THROW(WriteBlacklistWorkbook(path, {"B2", "ABCDEFGHIJKLMNOP"}), std::runtime_error);
    EXPECT_THROW(WriteBlacklistWorkbook(path, {std::string("\xFF\xFE")}), std::runtime_error);
    EXPECT_EQ(testsupport::ReadFile(path), before);
    // A path in a folder that does not exist also throws instead of failing quietly.
    EXPECT_THROW(WriteBlacklistWorkbook(folder.File("no/such/folder.xls"), {"A1"}), std::runtime_error);
}

}  // namespace
}  // namespace ostrevan

namespace ostrevan {
namespace {

TEST(BlacklistReader, ResultsTravelBetweenTheProcessesIntact)
{
    BlacklistImport result;
    result.error = "黑名单文件格式不正确，请重新选择！";
    result.longRows = {2, 4000};
    // An empty entry and an embedded NUL must survive, so entries are carried with their length
    // and not as C strings.
    result.list = {"A1", "", std::string("with\0nul", 8), "冠字号"};
    const auto back = DecodeBlacklistImport(EncodeBlacklistImport(result));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->error, result.error);
    EXPECT_EQ(back->longRows, result.longRows);
    EXPECT_EQ(back->list, result.list);

    const std::string bad[] = {
        std::string("T\x05\0\0\0abc", 8),  // shorter than it says
        std::string("X\0\0\0\0", 5),       // unknown kind
        std::string("L\x01\0\0\0x", 6),    // row that is no number
        std::string("T\0\0", 3),           // cut inside the length
    };
    // Each malformed byte string decodes to no value instead of a partial result.
    for (const std::string& bytes : bad)
        EXPECT_FALSE(DecodeBlacklistImport(bytes)) << bytes;
    // Empty input is a valid encoding: a result with no error, rows or entries.
    EXPECT_TRUE(DecodeBlacklistImport(""));
}

TEST(BlacklistReader, TheReaderProgramAnswersAsTheReaderDoes)
{
    const std::string fixtures[] = {"blacklist_with_gaps.xls", "two_columns.xls", "long_row.xls",
                                    "no_blacklist_sheet.xls", "make_fixtures.py", "missing.xls"};
    for (const std::string& name : fixtures) {
        const BlacklistImport here = ReadBlacklistWorkbook(kFixtures + "/" + name);
        // BLACKLIST_READER is a separate program; its decoded answer must match the in-process
        // reader for every fixture, including the missing file and the non-workbook.
        const BlacklistImport apart = ReadBlacklistWorkbookApart(kFixtures + "/" + name, BLACKLIST_READER);
        EXPECT_EQ(apart.error, here.error) << name;
        EXPECT_EQ(apart.list, here.list) << name;
        EXPECT_EQ(apart.longRows, here.longRows) << name;
    }
}

TEST(BlacklistReader, AReaderThatCrashesOrBabblesMeansAWrongFormat)
{
    TempFolder folder;
    const std::string workbook = kFixtures + "/blacklist_with_gaps.xls";
    // A reader killed by a signal, a reader that prints records but exits with status 3, and a
    // reader that prints something undecodable are all taken as a wrong format.
    const std::pair<const char*, const char*> readers[] = {
        {"crashes", "#!/bin/sh\nkill -SEGV $$\n"},
        {"fails", "#!/bin/sh\nprintf 'T\\001\\000\\000\\000A'\nexit 3\n"},
        {"babbles", "#!/bin/sh\nprintf 'no records here'\n"},
    };
    for (const auto& [name, script] : readers) {
        const std::string reader = folder.File(name);
        testsupport::WriteFile(reader, script);
        // Setting owner_all lets the script be executed.
        std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
        EXPECT_EQ(ReadBlacklistWorkbookApart(workbook, reader).error, "黑名单文件格式不正确，请重新选择！") << name;
    }
}

TEST(BlacklistReader, AReaderThatCannotStartIsNamedNotTakenForAWrongFormat)
{
    TempFolder folder;
    const std::string workbook = kFixtures + "/blacklist_with_gaps.xls";
    const std::string notExecutable = folder.File("not-executable");
    testsupport::WriteFile(notExecutable, "#!/bin/sh\nexit 0\n");
    // Read and write only, so starting it fails for lack of execute permission.
    std::filesystem::permissions(notExecutable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string brokenLoader = folder.File("broken-loader");
    testsupport::WriteFile(brokenLoader, "#!/bin/sh\nexit 127\n");  // as the loader ends when a library is missing
    std::filesystem::permissions(brokenLoader, std::filesystem::perms::owner_all);
    // A missing program, one without execute permission, and one ending with status 127 are each
    // reported as a reader that could not start. The message starts with the reader's path, and
    // the list is empty.
    for (const std::string& reader : {folder.File("no-such-reader"), notExecutable, brokenLoader}) {
        const BlacklistImport import = ReadBlacklistWorkbookApart(workbook, reader);
        ASSERT_TRUE(import.error) << reader;
        // rfind from position 0 returning 0 is a prefix check; the text after the opening bracket
        // is left unchecked.
        EXPECT_EQ(import.error->rfind("无法启动黑名单读取程序：" + reader + "（", 0), 0u) << *import.error;
        EXPECT_TRUE(import.list.empty());
    }
}

}  // namespace
}  // namespace ostrevan
