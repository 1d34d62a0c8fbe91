#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "config_files.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteFile;

// Each test gets its own temporary folder, so files written by one test never reach another.
class StationConfig : public ::testing::Test {
protected:
    void Write(std::string_view text) { WriteFile(m_Path, text); }

    TempFolder m_Folder;
    // Declared after m_Folder because it is built from it; members initialise in declaration
    // order.
    std::string m_Path = m_Folder.File("config.ini");
};

TEST_F(StationConfig, FirstReadOfAnEmptyFileGivesEveryDefault)
{
    Write("; nothing set yet\n");

    // Preloaded so the test sees the reader overwrite its output with the empty default rather
    // than leave it alone.
    std::string text = "stale";
    ReadSerialOption(m_Path, text);
    EXPECT_EQ(text, "");

    NETWORK_PARAMS network;
    // A stale spare entry shows the reader resets the spare texts as well as the named fields.
    network.spare[1] = "stale";
    ReadNetworkParams(m_Path, network);
    EXPECT_EQ(network.ipAddress, "192.168.8.131");
    EXPECT_EQ(network.ipMask, "255.255.255.0");
    EXPECT_EQ(network.ipGateway, "192.168.8.254");
    EXPECT_EQ(network.spare[1], "");
    EXPECT_EQ(network.commandPort, 2001);
    EXPECT_EQ(network.dataPort, 2049);

    // The stale entry must vanish: the reader replaces the vector with six DIR items, each at 1.
    std::vector<RHEOSTAT_ITEM> dignet{{"stale", 7}};
    ReadDignetOption(dignet, m_Path);
    ASSERT_EQ(dignet.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(dignet[i].name, "DIR" + std::to_string(i + 1));
        EXPECT_EQ(dignet[i].value, 1);
    }

    SAVE_OPTIONS save;
    ReadSaveOptions(save, m_Path);
    EXPECT_EQ(save.saveWave, 1);
    EXPECT_EQ(save.saveCisImg, 1);
    EXPECT_EQ(save.saveSerialInfo, 1);
    EXPECT_EQ(save.savePath, "");
    EXPECT_EQ(save.rgbSavePath, "");

    std::vector<std::string> waveTypes{"kept"};
    ReadWaveDataTypes(waveTypes, m_Path);
    std::vector<std::string> expectedWaveTypes{"kept"};  // appended to, never cleared
    expectedWaveTypes.resize(1 + 22);
    EXPECT_EQ(waveTypes, expectedWaveTypes);

    std::vector<int> sendTypes{9};
    ReadSendDataTypes(sendTypes, m_Path);
    EXPECT_EQ(sendTypes, (std::vector<int>{0, 0, 0, 0}));

    // Nonzero start values show the reader sets all three fields even when none of the keys is
    // present.
    CIS_ADJUST_OPTION cis{3, 1, 3};
    ReadCisAdjustOption(m_Path, cis);
    EXPECT_EQ(cis.cisInterval + cis.ampere + cis.cisType, 0);

    std::vector<std::string> retained{"kept"};
    ReadRetainFolders(retained, m_Path);
    // The reader replaces the vector with three empty slots; it does not append to it.
    EXPECT_EQ(retained, (std::vector<std::string>{"", "", ""}));

    // The three readers share the signature (path, string&), so they can be looped over as
    // function pointers.
    for (auto* reader : {&ReadUpgradeFilePath, &ReadLocalConfigFile, &ReadSchemeName}) {
        text = "stale";
        reader(m_Path, text);
        EXPECT_EQ(text, "");
    }
    // Reading must neither create keys nor rewrite the file.
    EXPECT_EQ(ReadText(m_Path), "; nothing set yet\n") << "a reader wrote";
}

TEST_F(StationConfig, TextsAreCutToTheirBuffers)
{
    const std::string longPath = "/" + std::string(300, 'p');
    Write("[SerialOption]\nComName=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
          "[NetworkOption]\nIP Address=192.168.100.1234\nIP Mask=255.255.255.0 trailing\n"
          "[RunCashOption]\nSavePath=" + longPath + "\n"
          "[WaveDataType]\nType03=LongerThanNine\n"
          "[RetainFolder]\nFolder1=2612140\n");
    std::string comName;
    ReadSerialOption(m_Path, comName);
    EXPECT_EQ(comName, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    NETWORK_PARAMS network;
    ReadNetworkParams(m_Path, network);
    // "192.168.100.1234" is cut to its first 15 characters, and so is the mask with its trailing
    // word.
    EXPECT_EQ(network.ipAddress, "192.168.100.123");
    EXPECT_EQ(network.ipMask, "255.255.255.0 t");
    SAVE_OPTIONS save;
    ReadSaveOptions(save, m_Path);
    // The path is 301 characters long and only the first 259 survive.
    EXPECT_EQ(save.savePath, longPath.substr(0, 259));
    std::vector<std::string> waveTypes;
    ReadWaveDataTypes(waveTypes, m_Path);
    ASSERT_EQ(waveTypes.size(), 22u);
    // Type03 lands in slot 3, and "LongerThanNine" keeps only 9 characters.
    EXPECT_EQ(waveTypes[3], "LongerTha");
    std::vector<std::string> retained;
    ReadRetainFolders(retained, m_Path);
    // "2612140" loses its seventh character, so retained folder names hold at most six.
    EXPECT_EQ(retained[0], "261214");
}

TEST_F(StationConfig, ValuesAreCheckedAndConvertedAsReadersGiveThem)
{
    const struct {
        const char* section;
        const char* text;
        std::array<int, 4> expected;  // CIS (interval, ampere, type) or send types
    } cases[] = {
        {"CISAdjustOption", "CISInterval=7\nAmpere=1\nCISType=-1\n", {0, 1, 0, 0}},
        {"CISAdjustOption", "CISInterval=3\nAmpere=2\nCISType=3\n", {3, 0, 3, 0}},
        {"CISAdjustOption", "cisinterval = 2\nAMPERE=x\nCISType=1abc\n", {2, 0, 1, 0}},
        {"SendDataType", "Type0=3\n", {3, 0, 0, 0}},
        {"SendDataType", "Type0=1\nType1=2\nType2=34\nType3=-4\n", {1, 2, 3, 0}},
    };
    // Each case rewrites the whole file, so no value from an earlier case can leak into a later
    // one.
    for (const auto& c : cases) {
        Write(std::string("[") + c.section + "]\n" + c.text);
        std::array<int, 4> got{};
        if (std::string(c.section) == "CISAdjustOption") {
            CIS_ADJUST_OPTION cis;
            ReadCisAdjustOption(m_Path, cis);
            got = {cis.cisInterval, cis.ampere, cis.cisType, 0};
        } else {
            std::vector<int> types;
            ReadSendDataTypes(types, m_Path);
            // Whatever keys are present, the send types always come back as four entries.
            ASSERT_EQ(types.size(), 4u);
            std::copy(types.begin(), types.end(), got.begin());
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST_F(StationConfig, WritersRoundTripThroughTheReaders)
{
    // An unrelated section written first must still open the file after every writer has run.
    Write("[Other]\nkeep=me\n");
    ASSERT_TRUE(WriteSerialOption(m_Path, "ttyUSB3"));
    NETWORK_PARAMS written;
    written.ipAddress = "127.0.0.1";
    written.ipMask = "255.0.0.0";
    written.ipGateway = "127.0.0.254";
    ASSERT_TRUE(WriteNetworkOption(m_Path, written));
    // Only DIR1 and DIR4 are written as 0; the other four read back at their default of 1, giving
    // {0,1,1,0,1,1}.
    ASSERT_TRUE(WriteDignetOption(m_Path, {{"DIR1", 0}, {"DIR4", 0}}));
    ASSERT_TRUE(WriteSendDataTypes(m_Path, 2, 4, 0, 0));
    // The braces hold interval, ampere and type in that order, as the read-back below shows.
    ASSERT_TRUE(WriteCisAdjustOption({1, 1, 2}, m_Path));
    ASSERT_TRUE(WriteUpgradeFilePath(m_Path, "/home/op/升级.bin"));
    ASSERT_TRUE(WriteLocalConfigFile(m_Path, "/home/op/local.ini"));
    ASSERT_TRUE(WriteSchemeName(m_Path, "不配置"));

    std::string text;
    ReadSerialOption(m_Path, text);
    EXPECT_EQ(text, "ttyUSB3");
    NETWORK_PARAMS read;
    ReadNetworkParams(m_Path, read);
    EXPECT_EQ(read.ipAddress, "127.0.0.1");
    EXPECT_EQ(read.ipMask, "255.0.0.0");
    EXPECT_EQ(read.ipGateway, "127.0.0.254");
    std::vector<RHEOSTAT_ITEM> dignet;
    ReadDignetOption(dignet, m_Path);
    std::vector<int> values;
    for (const auto& item : dignet)
        values.push_back(item.value);
    EXPECT_EQ(values, (std::vector<int>{0, 1, 1, 0, 1, 1}));
    std::vector<int> sendTypes;
    ReadSendDataTypes(sendTypes, m_Path);
    EXPECT_EQ(sendTypes, (std::vector<int>{2, 4, 0, 0}));
    CIS_ADJUST_OPTION cis;
    ReadCisAdjustOption(m_Path, cis);
    EXPECT_EQ((std::array<int, 3>{cis.cisInterval, cis.ampere, cis.cisType}), (std::array<int, 3>{1, 1, 2}));
    ReadUpgradeFilePath(m_Path, text);
    EXPECT_EQ(text, "/home/op/升级.bin");
    ReadLocalConfigFile(m_Path, text);
    EXPECT_EQ(text, "/home/op/local.ini");
    ReadSchemeName(m_Path, text);
    // The scheme text "不配置" written above compares equal to kNoScheme.
    EXPECT_EQ(text, kNoScheme);
    EXPECT_EQ(ReadText(m_Path).substr(0, 16), "[Other]\nkeep=me\n");

    const std::string before = ReadText(m_Path);
    // An empty item list makes the writer fail without touching the file.
    EXPECT_FALSE(WriteDignetOption(m_Path, {}));
    EXPECT_EQ(ReadText(m_Path), before);
}

TEST_F(StationConfig, RheostatItemsAreTheDebugPagesChannelsInOrder)
{
    std::vector<RHEOSTAT_ITEM> items{{"stale", 0}};
    // The stale entry is replaced by 28 items in the debug page's order, each with value 1.
    BuildRheostatItems(items);
    std::string names;
    for (const auto& item : items) {
        names += item.name + " ";
        EXPECT_EQ(item.value, 1);
    }
    EXPECT_EQ(names,
              "IR1 IR2 IR3 IR4 IR5 IR6 DIR1 DIR2 DIR3 DIR4 DIR5 DIR6 EIR1 EIR2 EIR3 EIR4 EIR5 EIR6 EIR7 "
              "BM HD LM RM LSM RSM UV UVL UVR ");
}

// Each row is one program start: the day given and the list and file state expected afterwards.
TEST_F(StationConfig, RetainedFoldersFollowTheDaysTheProgramRan)
{
    Write("[RetainFolder]\n");
    const struct {
        const char* today;
        std::vector<std::string> retained;
        bool fileUnchanged;
    } days[] = {
        {"261201", {"261201", "", ""}, false},
        {"261201", {"261201", "", ""}, true},
        {"261203", {"261203", "261201", ""}, false},
        {"261207", {"261207", "261203", "261201"}, false},
        {"261203", {"261207", "261203", "261201"}, true},
        {"261208", {"261208", "261207", "261203"}, false},
        {"270101", {"270101", "261208", "261207"}, false},
    };
    // A new day goes to the front and the oldest of the three drops off. A day already in the
    // list, as in the second and fifth rows, leaves both the list and the file unchanged.
    for (const auto& day : days) {
        const std::string before = ReadText(m_Path);
        ASSERT_TRUE(UpdateRetainFolders(m_Path, day.today));
        std::vector<std::string> retained;
        ReadRetainFolders(retained, m_Path);
        EXPECT_EQ(retained, day.retained) << day.today;
        EXPECT_EQ(ReadText(m_Path) == before, day.fileUnchanged) << day.today;
    }
}

TEST_F(StationConfig, RgbSavePathGoesToTheDataChannelAsGbk)
{
    std::array<char, 260> buffer{};
    Write("[RunCashOption]\nRGBSavePath=/data/彩图\n");
    EXPECT_TRUE(ReadRgbSavePathNarrow(m_Path, buffer));
    // The path's two Chinese characters arrive as four GBK bytes.
    EXPECT_STREQ(buffer.data(), "/data/\xB2\xCA\xCD\xBC");

    // 200 Chinese characters fit the 260-character text but not 259 GBK bytes.
    std::string wide = "/";
    for (int i = 0; i < 200; ++i)
        wide += "彩";
    Write("[RunCashOption]\nRGBSavePath=" + wide + "\n");
    // The 'x' fill shows that a failed conversion zeroes the whole buffer rather than leaving
    // partial text.
    buffer.fill('x');
    EXPECT_FALSE(ReadRgbSavePathNarrow(m_Path, buffer));
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(260, '\0'));
}

TEST_F(StationConfig, FileKeysComeFromTheSettingsOrStayBuiltIn)
{
    std::string hex;
    // Builds 512 hex digits for the 256 bytes 255, 254, ... 0: the high nibble first, then the low
    // one.
    for (int i = 0; i < 256; ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[(255 - i) >> 4];
        hex += digits[(255 - i) & 15];
    }
    Rc4Key expected{};
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(255 - i);

    // The upgrade key has the right length, but its last two characters are not hex, so it is
    // rejected.
    Write("[FileKeys]\nImageFileKey=" + hex + "\nUpgradeFileKey=" + hex.substr(2) + "zz\n");
    Rc4Key key = DefaultImageFileKey;
    EXPECT_TRUE(ReadImageFileKey(m_Path, key));
    EXPECT_EQ(key, expected);
    key = DefaultUpgradeFileKey;
    EXPECT_FALSE(ReadUpgradeFileKey(m_Path, key));
    EXPECT_EQ(key, DefaultUpgradeFileKey);

    // 510 digits make only 255 bytes: a short key is refused and the key passed in stays as it
    // was.
    Write("[FileKeys]\nUpgradeFileKey=" + hex.substr(0, 510) + "\n");
    EXPECT_FALSE(ReadUpgradeFileKey(m_Path, key));
    EXPECT_EQ(key, DefaultUpgradeFileKey);
    // With no ImageFileKey entry the reader still reports success and leaves the key it was given.
    EXPECT_TRUE(ReadImageFileKey(m_Path, key));
    EXPECT_EQ(key, DefaultUpgradeFileKey) << "a missing key leaves the default";
}

TEST(StationConfigFolder, ConfigIniIsRequiredAndTheSchemeFileOptional)
{
    TempFolder folder;
    CONFIG_PATHS paths;
    // Even when the check fails, configFile is filled with the expected path.
    EXPECT_FALSE(CheckConfigFiles(folder.Path().string(), paths));
    EXPECT_EQ(paths.configFile, folder.File("config.ini"));

    fs::create_directory(folder.File("config.ini"));
    EXPECT_FALSE(CheckConfigFiles(folder.Path().string(), paths)) << "a folder is no settings file";
    fs::remove(folder.File("config.ini"));

    WriteFile(folder.File("config.ini"), "");
    EXPECT_TRUE(CheckConfigFiles(folder.Path().string(), paths));
    // Without the scheme file the check still passes, and schemeFile is left empty.
    EXPECT_EQ(paths.schemeFile, "");

    WriteFile(folder.File("KVXParaConfig.ini"), "");
    EXPECT_TRUE(CheckConfigFiles(folder.Path().string(), paths));
    EXPECT_EQ(paths.schemeFile, folder.File("KVXParaConfig.ini"));
}

}  // namespace
}  // namespace ostrevan
