#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PtyPair.h"
#include "TestFiles.h"
#include "Unprivileged.h"
#include "console.h"
#include "machine_link.h"
#include "serial_port.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Bytes;

constexpr auto kPatience = 10s;

// Runs the test in a folder of its own, where "error.log" lands.
class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Previous = fs::current_path();
        fs::current_path(m_Folder.Path());
    }
    void TearDown() override { fs::current_path(m_Previous); }

    std::string ErrorLog() const
    {
        return fs::exists(m_Folder.Path() / "error.log") ? testsupport::ReadText(m_Folder.Path() / "error.log") : "";
    }

    testsupport::TempFolder m_Folder;
    fs::path m_Previous;
};

// What the link's callbacks heard.
class Recorder {
public:
    void Line(std::string line)
    {
        std::lock_guard lock(m_Mutex);
        m_Lines.push_back(std::move(line));
        m_Changed.notify_all();
    }
    void State(bool open)
    {
        std::lock_guard lock(m_Mutex);
        m_States.push_back(open);
        m_Changed.notify_all();
    }

    // The lines heard so far once there are count of them, or all heard when
    // the wait runs out.
    std::vector<std::string> Lines(std::size_t count)
    {
        std::unique_lock lock(m_Mutex);
        m_Changed.wait_for(lock, kPatience, [&] { return m_Lines.size() >= count; });
        return m_Lines;
    }
    // Waits until the state callback has said open (or not) times times.
    bool WaitForStates(bool open, std::size_t times)
    {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, kPatience, [&] {
            return static_cast<std::size_t>(std::count(m_States.begin(), m_States.end(), open)) >= times;
        });
    }
    std::vector<bool> States()
    {
        std::lock_guard lock(m_Mutex);
        return m_States;
    }
    void Reason(const std::string& text)
    {
        std::lock_guard lock(m_Mutex);
        m_Reasons.push_back(text);
        m_Changed.notify_all();
    }
    // The reasons heard so far once there are count of them, or all heard
    // when the wait runs out.
    std::vector<std::string> Reasons(std::size_t count)
    {
        std::unique_lock lock(m_Mutex);
        m_Changed.wait_for(lock, kPatience, [&] { return m_Reasons.size() >= count; });
        return m_Reasons;
    }
    void Forget()
    {
        std::lock_guard lock(m_Mutex);
        m_Lines.clear();
        m_States.clear();
        m_Reasons.clear();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Lines;
    std::vector<bool> m_States;
    std::vector<std::string> m_Reasons;
};

// The console hands bytes on in groups of 16 while more come, so each burst
// is padded to a multiple of 16 with CRs right behind its first CR (a CR
// that ends no text gives no line), or in front when it has none: the cuts
// then do not depend on when the port falls quiet.
std::string Burst(std::string text)
{
    const std::size_t padding = (16 - text.size() % 16) % 16;
    const std::size_t cr = text.find('\r');
    text.insert(cr == std::string::npos ? 0 : cr + 1, padding, '\r');
    return text;
}

class SerialConsole : public InTempFolder {
protected:
    SerialConsole()
        : m_Console({m_Folder.Path() / "machine", "ttySIM0"}),
          m_Link(SerialDeviceFolders{m_Console.DeviceNodes(), m_Console.DeviceClass()})
    {
        m_Link.SetLineCallback([this](std::string line) { m_Heard.Line(std::move(line)); });
        m_Link.SetSerialStateCallback([this](bool open) { m_Heard.State(open); });
        m_Link.SetSerialFailureCallback([this](const std::string& text) { m_Heard.Reason(text); });
    }

    void PlugAndOpen()
    {
        m_Console.Plug();
        m_Link.OpenSerialPort("ttySIM0");
        ASSERT_TRUE(m_Heard.WaitForStates(true, 1));
    }

    machinesim::Console m_Console;
    Recorder m_Heard;
    CMachineLink m_Link;
};

TEST_F(SerialConsole, MachineTextReachesTheLineCallbackInItsCuts)
{
    PlugAndOpen();
    // Each burst waits for its lines, so that the cuts cannot depend on how
    // much of the stream the line thread happens to see at once.
    const std::string gbkReady = "\xBC\xC6\xCA\xFD\xBB\xFA\xBE\xCD\xD0\xF7";  // 计数机就绪
    const std::string longLine(300, 'z');
    struct Step {
        std::string burst;
        std::vector<std::string> lines;
    };
    const std::vector<Step> steps = {
        {Burst(std::string("\0", 1) + "Boot loader 1.2\r\nLoading main program ... OK\r\nRMB# "),
         {"Boot loader 1.2", "\nLoading main program ... OK", "\nRMB#"}},
        {Burst("abc\r\ndef\r"), {"abc", "\ndef"}},
        {Burst("\n" + gbkReady + "\r"), {"\n计数机就绪"}},
        {Burst(std::string("garbage\0\r", 9)), {}},
        {Burst("after\r"), {"after"}},
        {Burst("status\x1b[A"), {"status"}},
        {Burst("x\x1b[Ay\r"), {"x\x1b[Ay"}},
        {Burst(longLine + "\r"), {std::string(256, 'z'), std::string(44, 'z')}},
    };
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        ASSERT_TRUE(m_Console.Send(step.burst));
        expected.insert(expected.end(), step.lines.begin(), step.lines.end());
        ASSERT_EQ(m_Heard.Lines(expected.size()), expected) << "after the burst " << testing::PrintToString(step.burst);
    }
}

TEST_F(SerialConsole, AShortLastBurstIsHeardWithoutWaitingForMore)
{
    PlugAndOpen();
    // 3 bytes, then 21: neither a multiple of the port's groups of 16.
    ASSERT_TRUE(m_Console.Send("OK\r"));
    ASSERT_EQ(m_Heard.Lines(1), std::vector<std::string>{"OK"});
    ASSERT_TRUE(m_Console.Send("\nSelf test passed\r\nRMB#"));
    EXPECT_EQ(m_Heard.Lines(2), (std::vector<std::string>{"OK", "\nSelf test passed"}));
}

// Descriptors of this process open on a pseudo-terminal's slave side.
int SlaveDescriptors()
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).string().starts_with("/dev/pts/"))
            ++count;
    }
    return count;
}

TEST_F(SerialConsole, PortThatDisappearsIsOpenedAgainWhenItComesBack)
{
    PlugAndOpen();
    ASSERT_TRUE(m_Console.Send(Burst("before\r")));
    ASSERT_EQ(m_Heard.Lines(1), std::vector<std::string>{"before"});

    m_Console.Unplug();
    ASSERT_TRUE(m_Heard.WaitForStates(false, 3)) << "a missing port is reported at every poll";
    EXPECT_FALSE(m_Link.IsSerialPortOpen());

    m_Console.Plug();
    ASSERT_TRUE(m_Heard.WaitForStates(true, 2));
    ASSERT_TRUE(m_Console.Send(Burst("after\r")));
    EXPECT_EQ(m_Heard.Lines(2), (std::vector<std::string>{"before", "after"}));

    const std::vector<bool> states = m_Heard.States();
    EXPECT_EQ(std::count(states.begin(), states.end(), true), 2) << "true once per open";
    EXPECT_EQ(SlaveDescriptors(), 1) << "the port that went away is no longer held";
}

TEST_F(SerialConsole, PortThatIsNotListedIsNeverOpened)
{
    m_Console.Plug();
    m_Link.OpenSerialPort("ttySIM1");
    ASSERT_TRUE(m_Heard.WaitForStates(false, 3));
    EXPECT_FALSE(m_Link.IsSerialPortOpen());

    // Names are compared exactly.
    m_Link.OpenSerialPort("ttysim0");
    m_Heard.Forget();
    ASSERT_TRUE(m_Heard.WaitForStates(false, 3));
    for (const bool open : m_Heard.States())
        EXPECT_FALSE(open);
}

// Each new reason is told once, however many polls meet it; a port that
// opened and went away again is told anew.
TEST_F(SerialConsole, WhyThePortWillNotOpenIsToldOncePerReason)
{
    const std::string node = (m_Console.DeviceNodes() / "ttySIM0").string();
    m_Link.OpenSerialPort("ttySIM0");
    ASSERT_TRUE(m_Heard.WaitForStates(false, 3));
    m_Link.CloseSerialPort();
    // Held before the link looks again.
    m_Console.Plug();
    const int other = open(m_Console.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    m_Link.OpenSerialPort("ttySIM0");
    ASSERT_EQ(m_Heard.Reasons(2).size(), 2u);
    ASSERT_TRUE(m_Heard.WaitForStates(false, 6));
    close(other);
    ASSERT_TRUE(m_Heard.WaitForStates(true, 1));
    m_Console.Unplug();
    EXPECT_EQ(m_Heard.Reasons(3), (std::vector<std::string>{"没有此设备：" + node + "。",
                                                            node + " 正被其他程序使用。",
                                                            "没有此设备：" + node + "。"}));
    ASSERT_TRUE(m_Heard.WaitForStates(false, 9));
    EXPECT_EQ(m_Heard.Reasons(0).size(), 3u) << "told once, not at every poll";
}

TEST_F(SerialConsole, AListedNameThatIsNoPortIsToldWhatItIs)
{
    fs::create_directories(m_Console.DeviceNodes() / "ttyDIR0");
    fs::create_directories(m_Console.DeviceClass() / "ttyDIR0" / "device");
    testsupport::WriteFile(m_Console.DeviceNodes() / "ttyFILE1", std::string_view("no port"));
    fs::create_directories(m_Console.DeviceClass() / "ttyFILE1" / "device");
    const std::string at = m_Console.DeviceNodes().string() + "/";
    m_Link.OpenSerialPort("ttyDIR0");
    EXPECT_EQ(m_Heard.Reasons(1), std::vector<std::string>{at + "ttyDIR0 是文件夹，不是串口。"});
    m_Link.OpenSerialPort("ttyFILE1");
    EXPECT_EQ(m_Heard.Reasons(2),
              (std::vector<std::string>{at + "ttyDIR0 是文件夹，不是串口。", at + "ttyFILE1 是文件，不是串口。"}));
}

// CI runs as root, whom no file mode stops: the link polls in a child
// process as nobody, for a console given to dialout as a USB adapter's is.
TEST_F(SerialConsole, AUserOutsideThePortsGroupIsToldTheGroupAndTheCommand)
{
    const group* dialout = getgrnam("dialout");
    if (geteuid() != 0 || dialout == nullptr)
        GTEST_SKIP() << "needs root (to give the port to dialout and poll as nobody) and a group dialout";
    m_Console.Plug();
    ASSERT_EQ(chown(m_Console.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(m_Console.SlavePath().c_str(), 0660), 0);
    fs::permissions(m_Folder.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                         | fs::perms::others_read | fs::perms::others_exec);
    const auto reason = testsupport::RunAsNobody([this] {
        Recorder heard;
        std::string text;
        {
            CMachineLink link(SerialDeviceFolders{m_Console.DeviceNodes(), m_Console.DeviceClass()});
            link.SetSerialFailureCallback([&](const std::string& t) { heard.Reason(t); });
            link.OpenSerialPort("ttySIM0");
            for (const std::string& r : heard.Reasons(1))
                text += r;
        }
        return text;
    });
    ASSERT_TRUE(reason.has_value());
    const std::string node = (m_Console.DeviceNodes() / "ttySIM0").string();
    EXPECT_EQ(*reason, "没有权限打开 " + node + "。它属于 dialout 组：请运行 sudo usermod -aG dialout $USER，然后注销并重新登录。");
}

// The device is free once no descriptor of the link holds it.
bool DeviceIsFree(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

TEST_F(SerialConsole, CloseEndsEveryThreadAndFreesThePort)
{
    PlugAndOpen();
    ASSERT_TRUE(m_Console.Send(Burst("line\r")));
    ASSERT_EQ(m_Heard.Lines(1).size(), 1u);
    EXPECT_TRUE(m_Link.AnySerialThreadRunning());
    EXPECT_FALSE(DeviceIsFree(m_Console.SlavePath()));

    EXPECT_TRUE(m_Link.CloseSerialPort());
    EXPECT_FALSE(m_Link.AnySerialThreadRunning());
    EXPECT_FALSE(m_Link.IsSerialPortOpen());
    EXPECT_TRUE(DeviceIsFree(m_Console.SlavePath()));

    // Closed, nothing more is heard; opened again, the console is back.
    m_Heard.Forget();
    ASSERT_TRUE(m_Console.Send(Burst("unheard\r")));
    m_Link.OpenSerialPort("ttySIM0");
    ASSERT_TRUE(m_Heard.WaitForStates(true, 1));
    ASSERT_TRUE(m_Console.Send(Burst("heard\r")));
    EXPECT_EQ(m_Heard.Lines(1), std::vector<std::string>{"heard"});
}

TEST_F(SerialConsole, LinkGoesWhileTheMachineTalks)
{
    m_Console.Plug();
    std::atomic<bool> talking{true};
    // The machine goes on talking even when nobody reads and the line's
    // buffer fills (a send then gives up after a while).
    std::thread machine([&] {
        while (talking) {
            m_Console.Send(Burst("chatter 0123456789\r\n"));
            std::this_thread::sleep_for(1ms);
        }
    });
    {
        Recorder heard;  // outlives the link's threads
        CMachineLink link(SerialDeviceFolders{m_Console.DeviceNodes(), m_Console.DeviceClass()});
        link.SetLineCallback([&](std::string line) { heard.Line(std::move(line)); });
        link.OpenSerialPort("ttySIM0");
        EXPECT_GE(heard.Lines(20).size(), 20u);
        link.OpenSerialPort("ttySIM0");  // reopening closes first
        EXPECT_GE(heard.Lines(40).size(), 40u);
    }  // no close: the destructor ends the threads
    talking = false;
    machine.join();
}

// socat, not our simulator, makes the pseudo-terminal and writes to it.
class SerialConsoleFromSocat : public InTempFolder {};

TEST_F(SerialConsoleFromSocat, TextFromAnotherProgramsPseudoTerminal)
{
    const fs::path nodes = m_Folder.Path() / "dev";
    const fs::path ttyClass = m_Folder.Path() / "class";
    fs::create_directories(nodes);
    fs::create_directories(ttyClass / "ttySOC0" / "device");
    const std::string command = "exec socat -u STDIN pty,raw,echo=0,link=" + (nodes / "ttySOC0").string();
    FILE* socat = popen(command.c_str(), "w");
    ASSERT_NE(socat, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!fs::exists(nodes / "ttySOC0") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);

    Recorder heard;
    {
        CMachineLink link(SerialDeviceFolders{nodes, ttyClass});
        link.SetLineCallback([&](std::string line) { heard.Line(std::move(line)); });
        link.SetSerialStateCallback([&](bool open) { heard.State(open); });
        link.OpenSerialPort("ttySOC0");
        EXPECT_TRUE(heard.WaitForStates(true, 1));
        const std::string text = Burst(std::string("\0", 1) + "Ready\r\nRMB# ");
        fwrite(text.data(), 1, text.size(), socat);
        fflush(socat);
        EXPECT_EQ(heard.Lines(2), (std::vector<std::string>{"Ready", "\nRMB#"}));

        pclose(socat);  // socat ends with its input, and the port with it
        EXPECT_TRUE(heard.WaitForStates(false, 1));
    }
}

// ---- the port on its own ----

class SerialPortAlone : public InTempFolder {};

TEST_F(SerialPortAlone, ReadGivesExactlyNBytesOrNone)
{
    testsupport::PtyPair pty;
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlaveName()));
    port.StartEventThread();
    const Bytes sent = testsupport::RandomBytes(16, 7);
    pty.Send(Bytes(sent.begin(), sent.begin() + 15));

    Bytes got(16, 0);
    for (int look = 0; look < 50; ++look) {
        ASSERT_EQ(port.Read(got.data(), 16), 0) << "15 bytes are not 16";
        std::this_thread::sleep_for(2ms);
    }
    pty.Send(Bytes(sent.begin() + 15, sent.end()));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int n = 0;
    while ((n = port.Read(got.data(), 16)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(n, 16);
    EXPECT_EQ(got, sent) << "the refused reads consumed nothing";
    EXPECT_TRUE(ErrorLog().empty()) << ErrorLog();
}

TEST_F(SerialPortAlone, CloseEndsTheEventThreadWhileItWaitsForRoom)
{
    machinesim::Console console;
    console.Plug();
    CSerialPort port;
    ASSERT_TRUE(port.Open(console.SlavePath().substr(5)));
    port.StartEventThread();
    // Nobody reads the port's ring: once it is full the event thread waits
    // for room, the pseudo-terminal fills up and the console gives up.
    const std::string flood(CSerialPort::kRingCapacity + 256 * 1024, 'f');
    EXPECT_FALSE(console.Send(flood));
    EXPECT_TRUE(port.IsEventThreadRunning());
    port.Close();
    EXPECT_FALSE(port.IsEventThreadRunning());
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortAlone, OpenRefusesWhatItCannotUse)
{
    testsupport::PtyPair pty;
    const int other = open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    fs::create_symlink(pty.SlavePath(), m_Folder.Path() / "ttyNUMBERLESS");
    testsupport::WriteFile(m_Folder.Path() / "ttyFILE1", std::string_view("a settings file named as a port"));
    ASSERT_EQ(mkfifo((m_Folder.Path() / "ttyFIFO2").c_str(), 0600), 0);
    fs::create_directory(m_Folder.Path() / "ttyDIR3");

    struct Case {
        const char* name;
        std::string port;
        fs::path folder;
        std::string reason;
    };
    const std::string at = m_Folder.Path().string() + "/";
    const Case cases[] = {
        {"held by another program", pty.SlaveName(), "/dev", pty.SlavePath() + " 正被其他程序使用。"},
        {"no such device", "ttyNOWHERE9", m_Folder.Path(), "没有此设备：" + at + "ttyNOWHERE9。"},
        {"no port number in the name", "ttyNUMBERLESS", m_Folder.Path(), at + "ttyNUMBERLESS 不是串口。"},
        {"a plain file", "ttyFILE1", m_Folder.Path(), at + "ttyFILE1 是文件，不是串口。"},
        {"a pipe", "ttyFIFO2", m_Folder.Path(), at + "ttyFIFO2 不是串口。"},
        {"a folder", "ttyDIR3", m_Folder.Path(), at + "ttyDIR3 是文件夹，不是串口。"},
        {"a file by its full path", (m_Folder.Path() / "ttyFILE1").string(), "/dev", at + "ttyFILE1 是文件，不是串口。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSerialPort port;
        EXPECT_FALSE(port.Open(c.port, c.folder));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(SerialOpenFailureText(port.LastOpenFailure()), c.reason);
    }
    close(other);
    CSerialPort port;
    EXPECT_TRUE(port.Open(pty.SlaveName()));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.LastOpenFailure().cause, SerialOpenCause::None);
}

TEST_F(SerialPortAlone, FailingLineSettingIsLoggedAndThePortUsedAllTheSame)
{
    fs::create_symlink("/dev/null", m_Folder.Path() / "ttyPLAIN3");  // a character device, not a terminal
    CSerialPort port;
    EXPECT_TRUE(port.Open("ttyPLAIN3", m_Folder.Path()));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(ErrorLog(),
              "WARNING:  GetCommState() Failed with the following error: \nInappropriate ioctl for device\nPort: 3\n");
}

TEST_F(SerialPortAlone, ErrorLogIsCutAt200BytesAndDeletedBeyond100000)
{
    CSerialPort port;
    port.ReportError(std::string(300, 'S'), EIO);
    EXPECT_EQ(ErrorLog().size(), 199u) << "the text is built in 200 bytes";
    EXPECT_EQ(ErrorLog().substr(0, 10), "WARNING:  ");

    const std::string report = "WARNING:  ReadFile() Failed with the following error: \nInput/output error\nPort: 0\n";
    testsupport::WriteFile(m_Folder.Path() / "error.log", std::string(100000 - report.size(), '.'));
    port.ReportError("ReadFile()", EIO);
    EXPECT_EQ(ErrorLog().size(), 100000u) << "kept at 100000 bytes";
    port.ReportError("ReadFile()", EIO);
    EXPECT_FALSE(fs::exists(m_Folder.Path() / "error.log")) << "deleted once beyond 100000 bytes";
}

}  // namespace
}  // namespace ostrevan
