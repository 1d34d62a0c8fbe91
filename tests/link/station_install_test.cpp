// Where the station keeps its files: beside itself when run from its own
// folder, in the user's data folder when installed (laid out at its first
// start from the installed defaults), or in the folder --base names.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "TestFiles.h"
#include "Unprivileged.h"
#include "station_install.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteFile;

// An installed prefix: bin/ostrevan2 beside share/ostrevan2 with the defaults.
struct InstalledPrefix {
    explicit InstalledPrefix(const fs::path& prefix) : bin((prefix / "bin").string())
    {
        fs::create_directories(bin);
        fs::create_directories(prefix / "share/ostrevan2");
        WriteFile(prefix / "share/ostrevan2/config.ini", "[NetworkOption]\nIP Address=127.0.0.1\n");
        WriteFile(prefix / "share/ostrevan2/KVXParaConfig.ini", "[Index]\n");
        data = (prefix / "share/ostrevan2").string();
    }
    std::string bin;
    std::string data;
};

TEST(StationInstall, OnlyABinFolderBesideShareOstrevan2IsAnInstalledCopy)
{
    TempFolder folder;
    const InstalledPrefix usr(folder.Path() / "usr");
    fs::create_directories(folder.Path() / "demo/bin");  // a station laid out by hand, as scripts/run's demo does
    fs::create_directories(folder.Path() / "build/station/app/window");

    const std::optional<StationInstall> install = FindStationInstall(usr.bin);
    ASSERT_TRUE(install.has_value());
    EXPECT_EQ(install->dataFolder, usr.data);
    EXPECT_EQ(install->helperFolder, (folder.Path() / "usr/libexec/ostrevan2").string());
    EXPECT_EQ(HelperFolder(usr.bin), install->helperFolder);

    for (const fs::path& own : {folder.Path() / "demo/bin", folder.Path() / "build/station/app/window"}) {
        EXPECT_FALSE(FindStationInstall(own.string()).has_value()) << own;
        EXPECT_EQ(HelperFolder(own.string()), own.string());
    }
}

TEST(StationInstall, TheBaseOfEachKindOfStart)
{
    TempFolder folder;
    const InstalledPrefix usr(folder.Path() / "usr");
    const std::string own = (folder.Path() / "line/station/bin").string();
    fs::create_directories(own);
    const std::string home = (folder.Path() / "home").string();
    const std::string xdg = (folder.Path() / "xdg").string();
    const std::string shared = (folder.Path() / "shared").string();

    struct Case {
        const char* what;
        std::string programFolder;
        std::optional<std::string> baseOption;
        const char* xdgDataHome;
        std::string base;
    };
    const Case cases[] = {
        {"own folder", own, std::nullopt, xdg.c_str(), (folder.Path() / "line/station").string()},
        {"own folder, --base", own, shared + "/", xdg.c_str(), shared},
        {"installed", usr.bin, std::nullopt, xdg.c_str(), xdg + "/Ostrevan2"},
        {"installed, XDG_DATA_HOME relative", usr.bin, std::nullopt, "data", home + "/.local/share/Ostrevan2"},
        {"installed, XDG_DATA_HOME unset", usr.bin, std::nullopt, nullptr, home + "/.local/share/Ostrevan2"},
        {"installed, --base", usr.bin, shared, xdg.c_str(), shared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChooseStationBase(c.programFolder, c.baseOption, c.xdgDataHome, home.c_str()), c.base);
        const bool laidOut = fs::exists(c.base + "/config/config.ini");
        EXPECT_EQ(laidOut, c.programFolder == usr.bin) << "only an installed copy lays its base out";
        if (laidOut) {
            EXPECT_EQ(ReadText(c.base + "/config/config.ini"), ReadText(usr.data + "/config.ini"));
            EXPECT_EQ(ReadText(c.base + "/config/KVXParaConfig.ini"), ReadText(usr.data + "/KVXParaConfig.ini"));
        }
        fs::remove_all(c.base);
    }
    // The user's data folder, made here, is the user's own.
    EXPECT_EQ(ChooseStationBase(usr.bin, std::nullopt, nullptr, home.c_str()), home + "/.local/share/Ostrevan2");
    struct stat made {};
    ASSERT_EQ(::stat((home + "/.local/share").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u);

    EXPECT_THROW(ChooseStationBase(usr.bin, std::nullopt, nullptr, nullptr), std::runtime_error);
    EXPECT_THROW(ChooseStationBase(usr.bin, std::string(), xdg.c_str(), home.c_str()), std::runtime_error);
}

TEST(StationInstall, AConfigFolderThatIsThereIsLeftAsItIs)
{
    TempFolder folder;
    const InstalledPrefix usr(folder.Path() / "usr");
    const std::string base = (folder.Path() / "base").string();
    fs::create_directories(base + "/config");
    WriteFile(base + "/config/config.ini", "[NetworkOption]\nIP Address=10.1.2.3\n");

    LayOutBase(base, usr.data);
    EXPECT_EQ(ReadText(base + "/config/config.ini"), "[NetworkOption]\nIP Address=10.1.2.3\n");
    EXPECT_FALSE(fs::exists(base + "/config/KVXParaConfig.ini")) << "the user's choice to have no scheme file stays";
}

TEST(StationInstall, ALayoutThatFailsLeavesNoConfigFolderAndSaysWhere)
{
    TempFolder folder;
    const InstalledPrefix usr(folder.Path() / "usr");
    fs::remove(usr.data + "/KVXParaConfig.ini");
    const std::string base = (folder.Path() / "base").string();
    try {
        LayOutBase(base, usr.data);
        ADD_FAILURE() << "a missing default was not told";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(usr.data + "/KVXParaConfig.ini"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::is_directory(base));
    EXPECT_TRUE(fs::is_empty(base)) << "nothing half-made is left";

    // A base the user may not write.
    WriteFile(usr.data + "/KVXParaConfig.ini", "[Index]\n");
    const std::string locked = (folder.Path() / "locked").string();
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    ::chmod(folder.Path().c_str(), 0755);
    const std::optional<std::string> told = testsupport::RunAsNobody([&] {
        try {
            LayOutBase(locked + "/base", usr.data);
            return std::string("made");
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
    });
    if (!told)
        GTEST_SKIP() << "needs root to run a step as another user";
    EXPECT_NE(told->find(locked + "/base"), std::string::npos) << *told;
    EXPECT_NE(told->find("Permission denied"), std::string::npos) << *told;
    EXPECT_FALSE(fs::exists(locked + "/base"));
}

}  // namespace
}  // namespace ostrevan
