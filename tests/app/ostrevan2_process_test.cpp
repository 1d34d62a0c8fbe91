// The ostrevan2 program as a process: one instance per user, and the
// configuration check at start-up.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include "TestFiles.h"
#include "WaitFor.h"
#include "XWindows.h"
#include "XvfbDisplay.h"
#include "station_base.h"
#include "station_log.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ScreenSize {
    int width;
    int height;
};

class Ostrevan2Process : public ::testing::Test {
protected:
    Ostrevan2Process()
    {
        fs::create_directories(m_Runtime.Path());
        fs::create_directories(fs::path(m_Base.Path()) / "bin");
        // The built program is copied into the base's bin folder so that it runs with this base
        // beside it, and the owner permissions are added so the copy stays executable.
        fs::copy_file(OSTREVAN2_PROGRAM, Program());
        fs::permissions(Program(), fs::perms::owner_all, fs::perm_options::add);
    }
    // Only a first instance still alive is killed and reaped here; tests that end it themselves
    // set m_First back to -1 so no signal goes to a pid that may have been reused.
    ~Ostrevan2Process() override
    {
        if (m_First > 0) {
            ::kill(m_First, SIGKILL);
            ::waitpid(m_First, nullptr, 0);
        }
    }

    std::string Program() const { return m_Base.Path() + "/bin/ostrevan2"; }
    // Builds the prefix of a shell command: the offscreen platform by default, so no display is
    // needed, and the test's own runtime folder quoted for both XDG variables, so locks and
    // settings never reach another test's.
    std::string Environment(const std::string& platform = "offscreen") const
    {
        return "QT_QPA_PLATFORM=" + platform + " XDG_RUNTIME_DIR='" + m_Runtime.Path().string() + "' XDG_CONFIG_HOME='"
               + m_Runtime.Path().string() + "' ";
    }
    // Runs the program to its end with stderr merged into the output, so the messages it prints
    // can be searched.
    testsupport::ShellResult Run() const { return testsupport::Shell(Environment() + "'" + Program() + "' 2>&1"); }

    void StartFirst(const std::string& platform = "offscreen")
    {
        // exec replaces the shell, so the forked pid is the program itself and the later SIGKILL
        // and waitpid reach it directly.
        const std::string command = "exec env " + Environment(platform) + "'" + Program() + "' >/dev/null 2>&1";
        m_First = ::fork();
        // In the child, _exit(127) runs only if execl fails, and it skips the destructors of the
        // forked copy of the fixture.
        if (m_First == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(m_First, 0);
    }

    // Reads the log named for today's local date under the base's Log folder; it returns an empty
    // string while that file does not exist, so polling callers simply retry.
    std::string TodaysLog() const
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const std::string path = StationLogPath(m_Base.Path() + "/Log", local);
        return fs::exists(path) ? testsupport::ReadText(path) : std::string();
    }

    stationtest::SimulatedMachine m_Machine;
    stationtest::StationBase m_Base{m_Machine};
    testsupport::TempFolder m_Runtime;
    pid_t m_First = -1;
};

TEST_F(Ostrevan2Process, ASecondInstanceExitsWithOneAndALeftOverLockIsTakenOver)
{
    StartFirst();
    ASSERT_TRUE(testsupport::WaitFor([&] { return TodaysLog().find("设置的网络IP：127.0.0.1") != std::string::npos; },
                                     30s));
    const auto second = Run();
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.output.find("程序已运行，请勿重复打开！"), std::string::npos) << second.output;

    // The first one dies without cleaning up; its lock file stays behind.
    ::kill(m_First, SIGKILL);
    ::waitpid(m_First, nullptr, 0);
    m_First = -1;
    // With the lock file left over from the killed instance, the third run must get past the
    // one-instance check: it exits on the missing configuration instead, which shows the stale
    // lock was taken over.
    fs::remove(m_Base.ConfigFile());
    const auto third = Run();
    EXPECT_EQ(third.status, 1);
    EXPECT_NE(third.output.find("配置文件丢失，请与技术人员联系！"), std::string::npos) << third.output;
}

TEST_F(Ostrevan2Process, MissingConfigurationExitsWithOneAfterTheOpeningLogLines)
{
    fs::remove(m_Base.ConfigFile());
    const auto run = Run();
    EXPECT_EQ(run.status, 1);
    const std::string log = TodaysLog();
    const auto stars = log.find("INFO  : ***************************************************");
    const auto opened = log.find("INFO  : 应用程序打开");
    EXPECT_NE(stars, std::string::npos) << log;
    EXPECT_NE(opened, std::string::npos) << log;
    // The star banner must come before the opening line, and no settings line may appear, so the
    // configuration check stops start-up after the opening lines.
    EXPECT_LT(stars, opened);
    EXPECT_EQ(log.find("设置的"), std::string::npos) << log;
}

// The first start maximises the window. Un-maximised under a window
// manager, its frame, title bar included, fills the screen's free area and
// lies inside it, where the window can be moved by its title bar.
TEST_F(Ostrevan2Process, UnMaximisedTheFirstStartsWindowKeepsItsTitleBarOnTheScreen)
{
    for (const ScreenSize screen : {ScreenSize{1280, 800}, ScreenSize{800, 600}}) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        const testsupport::XvfbDisplay display(screen.width, screen.height);
        const testsupport::WindowManager manager;
        // Removing the program's folder under the runtime folder, which also serves as the config
        // home, makes this start a first start again.
        fs::remove_all(m_Runtime.Path() / "Ostrevan2");  // a first start
        StartFirst("xcb");
        std::optional<std::uint32_t> window;
        ASSERT_TRUE(testsupport::WaitFor([&] { return (window = testsupport::FindProgramWindow("Ostrevan2")).has_value(); },
                                         30s));
        std::optional<testsupport::XFrame> frame;
        // Each poll reads the frame again and keeps it, so a failure message shows the last frame
        // seen.
        const auto waitFor = [&](const std::function<bool(const testsupport::XFrame&)>& wanted) {
            return testsupport::WaitFor(
                [&] {
                    frame = testsupport::WindowFrame(*window);
                    return frame && wanted(*frame);
                },
                15s);
        };
        // Maximised, the window manager draws no side borders.
        const auto maximised = [&screen](const testsupport::XFrame& f) {
            return f.FrameWidth == screen.width && f.FrameHeight == screen.height && f.ClientWidth == f.FrameWidth;
        };
        ASSERT_TRUE(waitFor(maximised)) << (frame ? *frame : testsupport::XFrame{});
        // A double click at mid width, 8 pixels down, lands on the title bar and un-maximises the
        // window.
        ASSERT_TRUE(testsupport::XdoTool("mousemove " + std::to_string(screen.width / 2) + " 8 click --repeat 2 --delay 100 1"));
        EXPECT_TRUE(waitFor([&](const testsupport::XFrame& f) {
            return !maximised(f) && f.Left >= 0 && f.Top >= 0 && f.Left + f.FrameWidth <= screen.width
                && f.Top + f.FrameHeight <= screen.height;
        })) << (frame ? *frame : testsupport::XFrame{});
        std::cout << "restored: " << (frame ? *frame : testsupport::XFrame{}) << "\n";
        EXPECT_TRUE(testsupport::AskToClose(*window));
        // WNOHANG lets the poll check for the exit without blocking, and reaping it here lets
        // m_First be cleared.
        EXPECT_TRUE(testsupport::WaitFor([&] { return ::waitpid(m_First, nullptr, WNOHANG) == m_First; }, 30s));
        m_First = -1;
    }
}

TEST_F(Ostrevan2Process, BaseNamesAnotherBaseAndVersionNeedsNoScreen)
{
    // The base beside the program has no configuration; the one named has.
    testsupport::TempFolder other;
    fs::rename(m_Base.Path() + "/config", other.Path() / "config");
    // The program runs in the background until both folders appear under the named base or it
    // exits by itself; the script then kills it, and wait returns its status, where 1 would mean
    // no configuration.
    const auto run = testsupport::Shell(Environment() + "'" + Program() + "' --base '" + other.Path().string()
                                        + "/' --tab 9 >/dev/null 2>&1 & pid=$!; "
                                          "until { [ -d '" + other.Path().string() + "/Log' ] && [ -d '" + other.Path().string()
                                              + "/WholeImg' ]; } || ! kill -0 $pid; "
                                          "do sleep 0.1; done; kill $pid; wait $pid");
    EXPECT_NE(run.status, 1) << "the configuration under --base was not found";
    EXPECT_TRUE(fs::is_directory(other.Path() / "Log"));
    EXPECT_TRUE(fs::is_directory(other.Path() / "WholeImg"));
    EXPECT_FALSE(fs::exists(m_Base.Path() + "/Log")) << "nothing is kept beside the program";

    // With DISPLAY and QT_QPA_PLATFORM unset, --version must still print and exit with 0.
    const auto version = testsupport::Shell("env -u DISPLAY -u QT_QPA_PLATFORM '" + Program() + "' --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "ostrevan2 1.0.2164\n");
    // --base given without a folder exits with 2.
    EXPECT_EQ(testsupport::Shell(Environment() + "'" + Program() + "' --base 2>&1").status, 2);
}

}  // namespace
}  // namespace ostrevan
