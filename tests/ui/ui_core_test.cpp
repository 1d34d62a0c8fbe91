// The main window's plain rules: hot keys, editions, texts, settings values,
// port menu records and where the settings file lives.

#include "EditionRules.h"
#include "HotKeys.h"
#include "LanguageTexts.h"
#include "MainFormSettings.h"
#include "PortMenu.h"
#include "PrivateProfile.h"
#include "SettingsLocation.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <sys/stat.h>

namespace brimvo {
namespace {

using testsupport::TempFolder;

TEST(HotKeyButton, KeysPressTheirPagesButtonsUnlessAnEditHasTheFocus)
{
    struct Case {
        char key;
        int page;
        bool edit;  // an edit has the focus
        const char* button;
    };
    const Case cases[] = {
        {'R', PageStm32BootLoader, false, "btnReadStm32Info"},
        {'r', PageStm32BootLoader, true, ""},  // typed into the file name
        {'R', PageStm32Iap, false, "btnConnectIAP"},
        {'R', PageStm32Iap, true, ""},
        {'R', PageLpc2000, false, "btnLPCReadChip"},
        {'R', PageLpc2000, true, ""},
        {'R', PageHandheld, false, ""},
        {'P', PageHandheld, false, "btnDownAndProgAndRun"},
        {'p', PageHandheld, true, ""},
        {'P', PageStm32BootLoader, false, "btnStartSTM32ISP"},
        {'P', PageStm32BootLoader, true, ""},
        {'P', PageStm32Iap, false, "btnDownThroughIAP"},
        {'P', PageLpc2000, false, "btnLPCProgram"},
        {'p', PageLpc2000, true, ""},
        {'Z', PageStm32BootLoader, false, "btnSTM32Erase"},
        {'z', PageLpc2000, false, "btnLPCErase"},
        {'z', PageLpc2000, true, ""},
        {'Z', PageStm32Iap, false, ""},
        {'I', PageStm32Iap, false, "btnBurnIAP"},
        {'i', PageStm32Iap, true, ""},
        {'I', PageStm32BootLoader, false, ""},
        {'Q', PageStm32BootLoader, false, ""},
        {'R', 7, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotKeyButton(c.key, c.page, c.edit), c.button) << c.key << " page " << c.page << " " << c.edit;
}

TEST(RulesForEdition, FullEditionHidesNothingAndTheOthersTheirPages)
{
    const EditionRules full = RulesForEdition("");
    EXPECT_TRUE(full.HiddenTabs.empty());
    EXPECT_TRUE(full.HiddenControls.empty());
    EXPECT_TRUE(full.DeviceGroupShown.empty());

    const EditionRules freescale = RulesForEdition("FreeScale");
    EXPECT_EQ(freescale.HiddenTabs, (std::vector<std::string>{"tsSTMISP", "tsSTMIAPFree", "tsNXPISP"}));
    EXPECT_EQ(freescale.HiddenControls.size(), 7u);
    EXPECT_NE(std::find(freescale.HiddenControls.begin(), freescale.HiddenControls.end(), "cbRtsDtrUsage"),
              freescale.HiddenControls.end());
    EXPECT_EQ(freescale.DeviceGroupShown, "FreeScale");

    const EditionRules stm = RulesForEdition("STM");
    EXPECT_EQ(stm.HiddenTabs, (std::vector<std::string>{"tsNXPISP"}));
    EXPECT_EQ(stm.HiddenControls, (std::vector<std::string>{"menuAvrFuseSetting", "menuP89LPC9xxSetting"}));
    EXPECT_EQ(stm.DeviceGroupShown, "ST");

    EXPECT_TRUE(RulesForEdition("stm").HiddenTabs.empty());
}

const LanguageText* Find(const std::vector<LanguageText>& texts, const std::string& name, int item = -1)
{
    for (const LanguageText& text : texts)
        if (text.Name == name && text.Item == item)
            return &text;
    return nullptr;
}

TEST(LanguageTexts, FixedTextsInBothLanguages)
{
    const auto* readInfo = Find(CaptionTexts(), "btnReadStm32Info");
    ASSERT_NE(readInfo, nullptr);
    EXPECT_EQ(TextFor(*readInfo, 0), "读器件信息(R)");
    EXPECT_EQ(TextFor(*readInfo, 1), "Read ChipInfo(R)");
    EXPECT_EQ(TextFor(*readInfo, 5), std::nullopt);

    // The English caption names C although the key is R.
    EXPECT_EQ(TextFor(*Find(CaptionTexts(), "btnConnectIAP"), 1), "Connect IAP(C)");
    EXPECT_EQ(TextFor(*Find(CaptionTexts(), "rgLpcEraseAllBlock", 1), 1), "Erase All Block+CRP");
    EXPECT_EQ(TextFor(*Find(CaptionTexts(), "menuSlot16"), 0), "位置16");
    EXPECT_EQ(TextFor(*Find(CaptionTexts(), "menuitemFile161"), 1), "File16");
    EXPECT_EQ(TextFor(*Find(CaptionTexts(), "menuWeb"), 1), SiteAddress + " Free SW,HandHeld ISP Programmer");

    // The LPC settings button's hint is left alone by the English switch.
    const auto* settingHint = Find(HintTexts(), "btnSetting");
    EXPECT_EQ(TextFor(*settingHint, 0), "各种用于将要下载的文件的设置");
    EXPECT_EQ(TextFor(*settingHint, 1), std::nullopt);
    EXPECT_EQ(TextFor(*Find(HintTexts(), "btnReadStm32Info"), 1), "");
    EXPECT_EQ(TextFor(*Find(HintTexts(), "medSTMUSER"), 1), TextFor(*Find(HintTexts(), "lbOptionBytesUSER"), 1));
}

TEST(LanguageTexts, EveryNameOnceAndBothLanguagesWhereGiven)
{
    for (const auto* table : {&CaptionTexts(), &HintTexts()}) {
        std::set<std::pair<std::string, int>> seen;
        for (const LanguageText& text : *table) {
            EXPECT_TRUE(seen.insert({text.Name, text.Item}).second) << text.Name;
            EXPECT_TRUE(text.Chinese.has_value()) << text.Name;
        }
    }
}

TEST(WiringItems, ThirteenInEachLanguageNoneOtherwise)
{
    const auto chinese = WiringItems(0);
    const auto english = WiringItems(1);
    ASSERT_EQ(chinese.size(), 13u);
    ASSERT_EQ(english.size(), 13u);
    EXPECT_EQ(chinese[0], "不使用RTS和DTR");
    EXPECT_EQ(chinese[6], "DTR的高电平复位,RTS高电平进BootLoader");
    EXPECT_EQ(english[6], "Reset@DTR High(>+3V),ISP@RTS High");
    EXPECT_EQ(english[12], "Reset@RTS High(>+3V),ISP@DTR High");
    EXPECT_TRUE(WiringItems(2).empty());
}

TEST(WindowTitle, EditionFollowsTheProgramName)
{
    EXPECT_EQ(WindowTitle("", 1).rfind("Brimvo V0.993--", 0), 0u);
    EXPECT_EQ(WindowTitle("STM", 0).rfind("BrimvoSTM V0.993--", 0), 0u);
    const std::string title = WindowTitle("", 0);
    EXPECT_EQ(title.substr(title.size() - SiteAddress.size() - 2), "--" + SiteAddress);
}

TEST(SystemLanguageIndex, ChineseOnlyForThePrcLocale)
{
    EXPECT_EQ(SystemLanguageIndex(nullptr, nullptr, "zh_CN.UTF-8"), 0);
    EXPECT_EQ(SystemLanguageIndex(nullptr, nullptr, "zh_CN"), 0);
    EXPECT_EQ(SystemLanguageIndex(nullptr, nullptr, "zh_CN.GB18030@euro"), 0);
    EXPECT_EQ(SystemLanguageIndex(nullptr, nullptr, "zh_TW.UTF-8"), 1);
    EXPECT_EQ(SystemLanguageIndex(nullptr, nullptr, "en_US.UTF-8"), 1);
    EXPECT_EQ(SystemLanguageIndex(nullptr, nullptr, "zh_CNX"), 1);
    EXPECT_EQ(SystemLanguageIndex(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(SystemLanguageIndex("C", nullptr, "zh_CN.UTF-8"), 1);
    EXPECT_EQ(SystemLanguageIndex("", "zh_CN.UTF-8", "en_GB"), 0);
}

TEST(MainFormSettings, DefaultsOfAnEmptyFile)
{
    TempFolder folder;
    const MainFormSettings s = ReadMainFormSettings(PrivateProfile((folder.Path() / "x.ini").string()));
    EXPECT_EQ(s.Port, 0);
    EXPECT_EQ(s.PortBps, 4);
    EXPECT_EQ(s.language, -1);
    EXPECT_EQ(s.OscFreq, "20000");
    EXPECT_EQ(s.LastSuccessBps, 9600);
    EXPECT_EQ(s.cbRtsDtrUsageItemIndex, 6);
    EXPECT_EQ(s.STMOptionBytes, "C3CECBCBBDCDCAAC");
    EXPECT_EQ(s.edProjectInfo, "_");
    EXPECT_EQ(s.edUserPassword2EnWrite, "zz.tarnvolk.qe");
}

TEST(SplitOptionBytes, TwoCharactersPerEditInTheKeysOrder)
{
    EXPECT_EQ(SplitOptionBytes("C3CECBCBBDCDCAAC"), (OptionByteTexts{"A5", "FF", "FF", "FF", "FF", "FF", "FF", "FF"}));
    EXPECT_EQ(SplitOptionBytes("5A00112233445566"), (OptionByteTexts{"5A", "00", "11", "22", "33", "44", "55", "66"}));
    EXPECT_EQ(SplitOptionBytes("A5F"), (OptionByteTexts{"A5", "F", "", "", "", "", "", ""}));
    EXPECT_EQ(SplitOptionBytes("A5FFFFFFFFFFFFFFEE")[7], "FF");
    EXPECT_EQ(JoinOptionBytes({"A5", "F_", "", "FF", "FF", "FF", "FF", "FF"}), "A5F_FFFFFFFFFF");
}

TEST(SavedIndexes, ApplyOnlyInsideTheirRanges)
{
    EXPECT_EQ(SavedPortIndex(0, 3), -1);  // 0 leaves the menu's own choice
    EXPECT_EQ(SavedPortIndex(2, 3), 2);
    EXPECT_EQ(SavedPortIndex(3, 3), -1);
    EXPECT_EQ(SavedPortIndex(-1, 3), -1);
    EXPECT_EQ(SavedBaudIndex(13, 14), 13);
    EXPECT_EQ(SavedBaudIndex(14, 14), -1);
    EXPECT_EQ(SavedBaudIndex(-1, 14), -1);
    EXPECT_EQ(SavedPageIndex(0, 4), 0);
    EXPECT_EQ(SavedPageIndex(4, 4), -1);
}

TEST(BuildPortList, CaptionsCarryTheInUseWordOfTheLanguage)
{
    const std::vector<SSerInfo> ports = {{"ttyUSB0", "CP2102 (ttyUSB0)", "CP2102", false},
                                         {"ttyS0", "ttyS0", "ttyS0", false}};
    const auto inUse = [](const std::string& name) { return name == "ttyS0"; };

    const auto english = BuildPortList(ports, 1, inUse);
    ASSERT_EQ(english.size(), 2u);
    EXPECT_EQ(english[0].Caption, "ttyUSB0 : Free CP2102");
    EXPECT_EQ(english[0].InUse, 0);
    EXPECT_EQ(english[1].Caption, "ttyS0 : Used ttyS0");
    EXPECT_EQ(english[1].InUse, 1);
    EXPECT_EQ(english[1].Spare, 0);
    EXPECT_EQ(BuildPortList(ports, 0, inUse)[1].Caption, "ttyS0 : 占用 ttyS0");
    EXPECT_EQ(BuildPortList(ports, 0, inUse)[0].Caption, "ttyUSB0 : 空闲 CP2102");
    EXPECT_EQ(BuildPortList(ports, 3, inUse)[1].Caption, "ttyS0 : ttyS0");
    // Without a probe (the engine holds a port) every port is free.
    EXPECT_EQ(BuildPortList(ports, 1, nullptr)[1].Caption, "ttyS0 : Free ttyS0");
}

TEST(PortIndexAfterRebuild, KeepsThePortByNameElseTheFirst)
{
    const std::vector<TComPortList> list = {{"ttyS0", "", 0, 0}, {"ttyUSB1", "", 0, 0}};
    EXPECT_EQ(PortIndexAfterRebuild(list, "ttyUSB1"), 1);
    EXPECT_EQ(PortIndexAfterRebuild(list, "ttyUSB0"), 0);  // unplugged
    EXPECT_EQ(PortIndexAfterRebuild(list, ""), 0);
    EXPECT_EQ(PortIndexAfterRebuild({}, "ttyS0"), -1);
    EXPECT_EQ(PortNameAt(list, 1), "ttyUSB1");
    EXPECT_EQ(PortNameAt(list, 2), "");
    EXPECT_EQ(PortNameAt(list, -1), "");
}

TEST(MenuItemNames, OnlyNumberedItemsOfTheirMenus)
{
    EXPECT_TRUE(IsPortMenuItemName("menuComPortList0"));
    EXPECT_FALSE(IsPortMenuItemName("menuComPortList"));
    EXPECT_FALSE(IsPortMenuItemName("menuPortSelect0"));
    EXPECT_TRUE(IsBaudMenuItemName("menubps600"));
    EXPECT_FALSE(IsBaudMenuItemName("menubps"));
    EXPECT_FALSE(IsBaudMenuItemName("menuBps1"));
}

TEST(SettingsFileName, ExtensionReplacedByConfigIni)
{
    EXPECT_EQ(SettingsFileName("/opt/brimvo/brimvo"), "/opt/brimvo/brimvoConfig.ini");
    EXPECT_EQ(SettingsFileName("C/Brimvo.exe"), "C/BrimvoConfig.ini");
    EXPECT_EQ(SettingsFileName("/a.b/brimvo"), "/a.b/brimvoConfig.ini");
    EXPECT_EQ(SettingsFileName("/a/.brimvo"), "/a/.brimvoConfig.ini");
}

TEST(ChooseSettingsLocation, BesideTheProgramWhenItsFolderIsWritable)
{
    const SettingsLocation location = ChooseSettingsLocation("/opt/b/brimvo", true, nullptr, "/home/u");
    EXPECT_EQ(location.Path, "/opt/b/brimvoConfig.ini");
    EXPECT_FALSE(location.InUserFolder);
}

TEST(ChooseSettingsLocation, UserFolderOtherwiseMadeOwnerOnly)
{
    TempFolder folder;
    const std::string xdg = (folder.Path() / "xdg").string();
    const SettingsLocation location = ChooseSettingsLocation("/usr/bin/brimvo", false, xdg.c_str(), "/nowhere");
    EXPECT_EQ(location.Path, xdg + "/brimvo/brimvoConfig.ini");
    EXPECT_TRUE(location.InUserFolder);
    struct stat st {};
    ASSERT_EQ(stat((folder.Path() / "xdg/brimvo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string home = (folder.Path() / "home").string();
    EXPECT_EQ(ChooseSettingsLocation("/usr/bin/brimvo", false, "relative", home.c_str()).Path,
              home + "/.config/brimvo/brimvoConfig.ini");
    EXPECT_THROW(ChooseSettingsLocation("/usr/bin/brimvo", false, nullptr, nullptr), std::runtime_error);
}

TEST(ChooseSettingsLocation, AnInstalledProgramUsesTheUserFolderEvenWhereItCouldWriteItsOwn)
{
    struct Case {
        const char* programFolder;  // under a writable temporary folder
        bool installed;
    };
    const Case cases[] = {
        {"usr/bin", true},
        {"home/u/.local/bin", true},
        {"build/programmer/ui", false},
        {"build/programmer/cli", false},
        {"usr/sbin", false},
        {"bin/brimvo-copy", false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::filesystem::path programFolder = folder.Path() / c.programFolder;
        std::filesystem::create_directories(programFolder);
        const std::string program = (programFolder / "brimvo").string();
        const std::string xdg = (folder.Path() / "xdg").string();
        EXPECT_EQ(IsInstalledProgram(program), c.installed) << c.programFolder;

        const SettingsLocation location = ChooseSettingsLocation(program, xdg.c_str(), "/nowhere");
        EXPECT_EQ(location.Path, c.installed ? xdg + "/brimvo/brimvoConfig.ini" : program + "Config.ini")
            << c.programFolder;
        EXPECT_FALSE(location.InUserFolder) << c.programFolder << ": nothing to tell the user";
    }
}

}  // namespace
}  // namespace brimvo
