// The hand-off to a separate serial terminal program: which windows get the
// notices, what they carry, and the folder the windows register in.

#include "EngineFakes.h"
#include "TerminalHandOff.h"
#include "rscom.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace brimvo::test {
namespace {

using namespace testsupport;

class TerminalHandOffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine->SetHost(&host);
        engine->TerminalFolder = folder.Path();
    }

    TempFolder folder;
    FakeClock clock;
    RecordingHost host;
    // The scripted port and the engine are both built on the clock, and the engine takes port and
    // clock, so declaration order keeps each constructed after what it uses.
    ScriptedPort port{clock};
    std::unique_ptr<rscom> engine = std::make_unique<rscom>(port, clock);
};

TEST_F(TerminalHandOffTest, OnlyTerminalWindowsOfThisPortGetTheNotice)
{
    // Cases for the match: the class must be TVadokComForm, and the title before " : " must equal
    // PortName ignoring case. "COM55" and a title using " - " get nothing.
    FakeTerminal upper(folder.Path(), "TVadokComForm", "COM5 : 115200,8,N,1");
    FakeTerminal lower(folder.Path(), "TVadokComForm", "com5 : closed");
    FakeTerminal otherClass(folder.Path(), "TOtherForm", "COM5 : 115200");
    FakeTerminal otherPort(folder.Path(), "TVadokComForm", "COM55 : 115200");
    FakeTerminal noSeparator(folder.Path(), "TVadokComForm", "COM5 - 115200");
    engine->PortName = "com5";
    // The second argument reaches the window as the message's DataWord.
    engine->Link().NotifyTerminalTool(TerminalHandOffText, 0);

    for (FakeTerminal* t : {&upper, &lower}) {
        const auto messages = t->Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].DataWord, 0u);
        EXPECT_EQ(messages[0].Data, "7316");
    }
    for (FakeTerminal* t : {&otherClass, &otherPort, &noSeparator})
        EXPECT_TRUE(t->Messages().empty());
}

TEST_F(TerminalHandOffTest, APortNameNeedsThreeCharactersBeforeTheSeparator)
{
    // "S5" agrees with "s5" ignoring case but is only two characters long, so it gets no notice.
    // "S15" has three characters and does.
    FakeTerminal shortTitle(folder.Path(), "TVadokComForm", "S5 : 9600");
    FakeTerminal threeCharacters(folder.Path(), "TVadokComForm", "S15 : 9600");
    engine->PortName = "s5";
    engine->Link().NotifyTerminalTool(TerminalHandOffText, 1);
    engine->PortName = "S15";
    engine->Link().NotifyTerminalTool(TerminalHandOffText, 1);
    EXPECT_TRUE(shortTitle.Messages().empty());
    ASSERT_EQ(threeCharacters.Messages().size(), 1u);
    EXPECT_EQ(threeCharacters.Messages()[0].DataWord, 1u);
}

TEST_F(TerminalHandOffTest, LongPortNamesWithFoldersMatchWhole)
{
    // A name containing slashes is compared in full, so a title holding only a prefix of it is
    // passed over.
    const std::string name = "serial/by-id/usb-FTDI_A50285BI-if00";
    FakeTerminal terminal(folder.Path(), "TVadokComForm", name + " : 115200");
    FakeTerminal prefix(folder.Path(), "TVadokComForm", "serial/by-id/usb-FTDI : 115200");
    engine->PortName = name;
    engine->Link().NotifyTerminalTool(TerminalHandOffText, 0);
    EXPECT_EQ(terminal.Messages().size(), 1u);
    EXPECT_TRUE(prefix.Messages().empty());
}

TEST_F(TerminalHandOffTest, ClassAndTitleSurviveTheSocketName)
{
    const std::string title = "pts/3 : 串口 #1 100%";
    // Class and title travel in the socket's file name. Enumeration must recover them exactly,
    // spaces, '#', '%' and non-ASCII characters included.
    TerminalWindowEndpoint window(folder.Path(), "TVadokComForm", title);
    const auto windows = EnumTerminalWindows(folder.Path());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].ClassName, "TVadokComForm");
    EXPECT_EQ(windows[0].Title, title);
    EXPECT_EQ(windows[0].SocketPath, window.SocketPath());
}

TEST_F(TerminalHandOffTest, ADeadOrSilentWindowDoesNotHoldTheEngine)
{
    // A socket left behind by a terminal that died.
    const std::string stale = folder.File("TVadokComForm#COM5 : x#1-1");
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", stale.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
    // A window that never reads its messages.
    TerminalWindowEndpoint silent(folder.Path(), "TVadokComForm", "COM5 : hung");
    FakeTerminal alive(folder.Path(), "TVadokComForm", "COM5 : alive");

    for (const TerminalWindow& window : EnumTerminalWindows(folder.Path())) {
        if (window.Title == "COM5 : hung") {
            const auto start = std::chrono::steady_clock::now();
            // With a 100 ms limit, a send to a window that never reads fails and returns well
            // within a second instead of blocking.
            EXPECT_FALSE(SendCopyData(window, 0, "7316", 100));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        } else if (window.Title == "COM5 : x") {
            EXPECT_FALSE(SendCopyData(window, 0, "7316", 100));
        } else {
            // Only the live window accepts a message, which the count after the loop confirms.
            EXPECT_TRUE(SendCopyData(window, 0, "7316", 1000));
        }
    }
    EXPECT_EQ(alive.Messages().size(), 1u);
}

TEST_F(TerminalHandOffTest, TheRuntimeFolderIsPrivate)
{
    // The variable is saved so it can be restored at the end, leaving later tests the environment
    // they started with.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved != nullptr ? saved : "";
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);

    // The folder is made under XDG_RUNTIME_DIR as "brimvo-terminals" with mode 0700.
    const std::string made = TerminalWindowFolder();
    EXPECT_EQ(made, folder.File("brimvo-terminals"));
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Once the folder is opened up to 0755, the function returns an empty string instead of the
    // folder.
    chmod(made.c_str(), 0755);
    EXPECT_EQ(TerminalWindowFolder(), "");

    if (saved != nullptr)
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace brimvo::test
