// The three password operations against the simulated handheld in-process:
// what reaches the handheld, the lines, the ISP code protect password kept
// only once its block was written (the handheld answers nothing), and its
// effect on the projects built.

#include "CodeCipher.h"
#include "Handheld.h"
#include "HandheldPasswords.h"
#include "RecordingHost.h"
#include "SimDisks.h"
#include "TestFiles.h"
#include "TestProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace brimvo;
using handheldsim::Handheld;
using handheldsim::HandheldSettings;
using handheldtest::RecordingHost;
using handheldtest::SimDisks;

class Passwords : public ::testing::Test {
protected:
    void Set(PasswordKind kind, std::string password)
    {
        SetHandheldPassword(host, session, kind, password, IspCodeProtectPwd);
        lastDialogCopy = password;
    }

    handheldtest::SimHandheld sim;
    Handheld& handheld = sim.handheld;
    SimDisks& disks = sim.disks;
    TDiskInfo& info = sim.info;
    HandheldGeometry& geometry = sim.geometry;
    HandheldSession& session = sim.session;
    RecordingHost host;
    std::string IspCodeProtectPwd;
    std::string lastDialogCopy;
};

TEST_F(Passwords, EachReachesTheHandheldUnderItsTagWithItsLines)
{
    struct Case {
        PasswordKind kind;
        const char* tag;
        int language;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {PasswordKind::Decode, "DECO", 1, {"Current Code Encrypt Password Setting Ok!!!", "Code Encrypt Password Download Ok!!!"}},
        {PasswordKind::Decode, "DECO", 0, {"当前代码加密口令已设置", "代码加密口令下载完成"}},
        {PasswordKind::Access, "ACCE", 0, {"当前芯片存取口令已设置", "芯片存取口令下载完成"}},
        {PasswordKind::Access, "ACCE", 1, {"Current Chip Access Password Setting Ok!!!", "Chip Access Password Download Ok!!!"}},
        {PasswordKind::IspCodeProtect, "VERI", 0, {"当前ISP代码加密口令已设置", "ISP代码加密口令下载到RV417完成"}},
        {PasswordKind::IspCodeProtect, "VERI", 1,
         {"Current ISP Code Protect Pwd Setting Ok!!!", "ISP Code Protect Pwd Download to RV417 Ok!!!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        host.lines.clear();
        host.language = c.language;
        const std::string password = std::string("secret-") + c.tag;
        Set(c.kind, password);
        EXPECT_EQ(password, handheld.Password(c.tag));
        EXPECT_EQ(c.lines, host.lines);
        EXPECT_EQ(std::string(password.size(), '0'), lastDialogCopy);
    }
    EXPECT_EQ("secret-VERI", IspCodeProtectPwd);
}

TEST_F(Passwords, ALongPasswordIsSentAndKeptWithItsFirst20Characters)
{
    Set(PasswordKind::IspCodeProtect, "0123456789abcdefghijKLMNO");
    EXPECT_EQ("0123456789abcdefghij", handheld.Password("VERI"));
    EXPECT_EQ("0123456789abcdefghij", IspCodeProtectPwd);
    EXPECT_EQ(std::string(20, '0'), lastDialogCopy);
}

TEST_F(Passwords, NoSwitchesTheCodeCipherOffOnBothSides)
{
    for (const char* off : {"NO", "no"}) {
        Set(PasswordKind::IspCodeProtect, "1pocket");
        ASSERT_EQ("1pocket", IspCodeProtectPwd);
        Set(PasswordKind::IspCodeProtect, off);
        EXPECT_EQ("", IspCodeProtectPwd) << off;
        EXPECT_EQ("", handheld.Password("VERI")) << off;
    }
    // Only those two spellings.
    Set(PasswordKind::IspCodeProtect, "No");
    EXPECT_EQ("No", IspCodeProtectPwd);
}

// The handheld sends no answer to a password: a successful write is what
// counts, so even a handheld that ignores the block is not noticed. A write
// that fails, or no handheld at all, keeps the old password.
TEST_F(Passwords, TheKeptPasswordIsOneWhoseBlockWasWritten)
{
    Set(PasswordKind::IspCodeProtect, "3kept");
    HandheldSettings ignoring;
    ignoring.RefusePasswords = true;
    handheldtest::SimHandheld stubborn(ignoring);
    std::string entry = "1taken";
    host.lines.clear();
    SetHandheldPassword(host, stubborn.session, PasswordKind::IspCodeProtect, entry, IspCodeProtectPwd);
    EXPECT_EQ("1taken", IspCodeProtectPwd);
    EXPECT_EQ((std::vector<std::string>{"Current ISP Code Protect Pwd Setting Ok!!!",
                                        "ISP Code Protect Pwd Download to RV417 Ok!!!"}),
              host.lines);

    struct Case {
        int language;
        const char* failure;
    };
    for (const Case c : {Case{1, "Password Download Error,cannot write to Pocklar!!!"},
                         Case{0, "口令下载出错,无法写入手持机"}}) {
        HandheldSettings enabled;
        enabled.UserMarkerSet = true;
        handheldtest::SimHandheld vanishing(enabled);
        // The write of the password block is the first write.
        vanishing.handheld.VanishAtWrite(1);
        host.language = c.language;
        host.lines.clear();
        entry = "1lost";
        SetHandheldPassword(host, vanishing.session, PasswordKind::IspCodeProtect, entry, IspCodeProtectPwd);
        EXPECT_EQ("1taken", IspCodeProtectPwd);
        ASSERT_EQ(2u, host.lines.size());
        EXPECT_EQ(c.failure, host.lines[1]);
        EXPECT_EQ("", vanishing.handheld.Password("VERI"));
    }

    SimDisks none;
    HandheldSession nobody{none, info, geometry};
    host.language = 1;
    host.lines.clear();
    entry = "1new";
    SetHandheldPassword(host, nobody, PasswordKind::IspCodeProtect, entry, IspCodeProtectPwd);
    EXPECT_EQ("1taken", IspCodeProtectPwd);
    EXPECT_EQ((std::vector<std::string>{"Current ISP Code Protect Pwd Setting Ok!!!", "Pocklar Not Found!!!"}),
              host.lines);
    EXPECT_EQ("Pocklar Not Found!!!", host.loaderName);
}

// The line after sending exists in the two languages only; the password is
// sent and kept all the same.
TEST_F(Passwords, AnotherLanguageGetsNoLineAfterSending)
{
    host.language = 2;
    Set(PasswordKind::IspCodeProtect, "1other");
    EXPECT_EQ("1other", handheld.Password("VERI"));
    EXPECT_EQ("1other", IspCodeProtectPwd);
    EXPECT_EQ((std::vector<std::string>{"Current ISP Code Protect Pwd Setting Ok!!!"}), host.lines);
}

TEST(PasswordBlock, HoldsTheCharactersThen0xFF)
{
    const PasswordBlock block("ab\x01");
    EXPECT_EQ('a', block.bytes[0]);
    EXPECT_EQ(0x01, block.bytes[2]);
    for (std::size_t i = 3; i < block.bytes.size(); ++i)
        ASSERT_EQ(0xFF, block.bytes[i]) << i;
    const PasswordBlock empty("");
    EXPECT_EQ(0xFF, empty.bytes[0]);
}

// Projects built after VERI are enciphered for the handheld, which deciphers
// them with the password it took; after "NO" both sides are plain. Building
// with the text "NO" itself would give code the handheld cannot read.
TEST_F(Passwords, VeriDecidesHowProjectsAreBuiltAndTheHandheldReadsThem)
{
    const auto plain = testsupport::RandomBytes(128 * 12, 21);
    auto program = [&](const std::string& builtWith) {
        const auto project = handheldtest::BuildProject(plain, builtWith, info.IdText);
        EXPECT_EQ(0, EnableUserWrite(disks, info));
        auto disk = OpenHandheld(disks, info);
        EXPECT_TRUE(disk);
        EXPECT_EQ(0, handheldtest::DownloadProject(*disk, geometry, 1, project));
        const std::uint8_t zero[64] = {};
        EXPECT_EQ(0, StartIsp(*disk, 1, zero));
        disk.reset();
        handheld.ComeBack();
        EXPECT_EQ(0, FindHandheld(disks, info, geometry));
        return std::string(reinterpret_cast<const char*>(info.SectorText.data()));
    };

    // The handheld's result text: the same for every chip it programmed.
    Set(PasswordKind::IspCodeProtect, "1pocket");
    EXPECT_EQ("OK ISP", program(IspCodeProtectPwd));
    Set(PasswordKind::IspCodeProtect, "NO");
    EXPECT_EQ("OK ISP", program(IspCodeProtectPwd));
    EXPECT_EQ(2, handheld.ChipsProgrammed());
    EXPECT_EQ("ISP: digest error", program("NO"));
}

}  // namespace
