// Why a port would not open: the cause from the path, the error and the
// path's facts, the lines in both languages, and the same causes produced
// for real on this machine's devices, files and folders, through the port,
// the engine's link and a mission's result lines.

#include "EngineFakes.h"
#include "PortOpenFailure.h"
#include "TermiosSerialPort.h"
#include "rscom.h"

#include "PtyPair.h"
#include "TestFiles.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <memory>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo::test {
namespace {

using testsupport::PtyPair;
using testsupport::TempFolder;

// An existing device node whose group may read and write it, as a USB adapter's port is. The
// fields run Exists, IsFolder, IsRegularFile, Group, GroupMayReadWrite, which is the order the
// file and folder facts below bear out.
const PathFacts kDialoutPort{true, false, false, "dialout", true};
// The group here has no read-write right. The cases using it expect an empty Group and the "no
// group's members may open it" line instead of a usermod command.
const PathFacts kRootOnlyPort{true, false, false, "root", false};
// All facts are default. This is used where nothing exists (ENOENT), and also for EACCES on a path
// whose folder on the way cannot be searched, where the facts could not be read either.
const PathFacts kMissing{};
// A regular file wins over the error. Both ENOTTY and EACCES on it give IsFile.
const PathFacts kFile{true, false, true, "root", true};
const PathFacts kFolder{true, true, false, "root", false};
// A disk whose group is "disk" gets the udev-rule advice, not a usermod command for that group.
const PathFacts kDiskGroupDisk{true, false, false, "disk", true};
// A disk given to plugdev gets the same usermod advice that a dialout port gets.
const PathFacts kPlugdevDisk{true, false, false, "plugdev", true};

// One classifier input (device kind, path, errno, facts), with the expected cause, the group named
// in the advice, and the full line for language index 0 (Chinese) and index 1 (English).
struct CauseCase {
    const char* what;
    OpenedDevice device;
    std::string path;
    int error;
    PathFacts facts;
    PortOpenCause cause;
    std::string group;
    std::string chinese;
    std::string english;
};

// Some mappings to note: ENXIO with the node still present is NoSuchDevice; EBUSY and EWOULDBLOCK
// both give InUse; ENOTTY or ENOTBLK on something that is neither file nor folder gives
// WrongDevice; an unlisted errno such as EIO gives SystemError, whose line carries the system's
// text and the number 5.
const CauseCase kCauses[] = {
    {"missing port", OpenedDevice::SerialPort, "/dev/ttyUSB9", ENOENT, kMissing, PortOpenCause::NoSuchDevice, "",
     "没有此设备：/dev/ttyUSB9。", "/dev/ttyUSB9: no such device."},
    {"adapter gone, node left", OpenedDevice::SerialPort, "/dev/ttyUSB0", ENXIO, kDialoutPort,
     PortOpenCause::NoSuchDevice, "", "没有此设备：/dev/ttyUSB0。", "/dev/ttyUSB0: no such device."},
    {"port of dialout", OpenedDevice::SerialPort, "/dev/ttyUSB0", EACCES, kDialoutPort,
     PortOpenCause::PermissionDenied, "dialout",
     "没有权限打开 /dev/ttyUSB0。它属于 dialout 组：请运行 sudo usermod -aG dialout $USER，然后注销并重新登录。",
     "/dev/ttyUSB0: permission denied. It belongs to the group dialout: run sudo usermod -aG dialout $USER, then "
     "log out and log in again."},
    {"port no group may open", OpenedDevice::SerialPort, "/dev/ttyS0", EACCES, kRootOnlyPort,
     PortOpenCause::PermissionDenied, "", "没有权限打开 /dev/ttyS0，也没有哪个组的成员可以打开它。",
     "/dev/ttyS0: permission denied, and no group's members may open it."},
    {"folder on the way not searchable", OpenedDevice::SerialPort, "/dev/serial/by-id/x", EACCES, kMissing,
     PortOpenCause::PermissionDenied, "", "没有权限打开 /dev/serial/by-id/x，也没有哪个组的成员可以打开它。",
     "/dev/serial/by-id/x: permission denied, and no group's members may open it."},
    {"port held (open refused)", OpenedDevice::SerialPort, "/dev/ttyACM0", EBUSY, kDialoutPort, PortOpenCause::InUse,
     "", "/dev/ttyACM0 正被其他程序使用。", "/dev/ttyACM0 is in use by another program."},
    {"port held (lock refused)", OpenedDevice::SerialPort, "/dev/ttyACM0", EWOULDBLOCK, kDialoutPort,
     PortOpenCause::InUse, "", "/dev/ttyACM0 正被其他程序使用。", "/dev/ttyACM0 is in use by another program."},
    {"regular file", OpenedDevice::SerialPort, "/dev/ttyUSB0", ENOTTY, kFile, PortOpenCause::IsFile, "",
     "/dev/ttyUSB0 是文件，不是串口。", "/dev/ttyUSB0 is a file, not a serial port."},
    {"regular file not readable", OpenedDevice::SerialPort, "/dev/ttyUSB0", EACCES, kFile, PortOpenCause::IsFile, "",
     "/dev/ttyUSB0 是文件，不是串口。", "/dev/ttyUSB0 is a file, not a serial port."},
    {"folder", OpenedDevice::SerialPort, "/dev/serial", EISDIR, kFolder, PortOpenCause::IsFolder, "",
     "/dev/serial 是文件夹，不是串口。", "/dev/serial is a folder, not a serial port."},
    {"other device", OpenedDevice::SerialPort, "/dev/null", ENOTTY, kRootOnlyPort, PortOpenCause::WrongDevice, "",
     "/dev/null 不是串口。", "/dev/null is not a serial port."},
    {"other error", OpenedDevice::SerialPort, "/dev/ttyUSB0", EIO, kDialoutPort, PortOpenCause::SystemError, "",
     "打开 /dev/ttyUSB0 出错：Input/output error（错误 5）。", "/dev/ttyUSB0: Input/output error (error 5)."},
    {"disk without the rule", OpenedDevice::Disk, "/dev/sdb", EACCES, kDiskGroupDisk, PortOpenCause::PermissionDenied,
     "disk",
     "没有权限打开 /dev/sdb。手持编程器的 udev 规则未生效：brimvo 软件包将它装在 "
     "/usr/lib/udev/rules.d/60-brimvo-handheld.rules（从源码运行时请把 udev/60-brimvo-handheld.rules 复制到 "
     "/etc/udev/rules.d，见 README）；它把磁盘交给坐在这台电脑前的用户和 plugdev 组。",
     "/dev/sdb: permission denied. The handheld's udev rule is not in place: the brimvo package installs it as "
     "/usr/lib/udev/rules.d/60-brimvo-handheld.rules (from a checkout, copy udev/60-brimvo-handheld.rules into "
     "/etc/udev/rules.d, see the README); it gives the disk to the user at the seat and to the group plugdev."},
    {"disk given to plugdev", OpenedDevice::Disk, "/dev/sdb", EACCES, kPlugdevDisk, PortOpenCause::PermissionDenied,
     "plugdev",
     "没有权限打开 /dev/sdb。它属于 plugdev 组：请运行 sudo usermod -aG plugdev $USER，然后注销并重新登录。",
     "/dev/sdb: permission denied. It belongs to the group plugdev: run sudo usermod -aG plugdev $USER, then log "
     "out and log in again."},
    {"disk gone", OpenedDevice::Disk, "/dev/sdb", ENOENT, kMissing, PortOpenCause::NoSuchDevice, "",
     "没有此设备：/dev/sdb。", "/dev/sdb: no such device."},
    {"disk held", OpenedDevice::Disk, "/dev/sdb", EWOULDBLOCK, kPlugdevDisk, PortOpenCause::InUse, "",
     "/dev/sdb 正被其他程序使用。", "/dev/sdb is in use by another program."},
    {"no disk", OpenedDevice::Disk, "/dev/ttyS0", ENOTBLK, kDialoutPort, PortOpenCause::WrongDevice, "",
     "/dev/ttyS0 不是磁盘。", "/dev/ttyS0 is not a disk."},
    {"disk path a file", OpenedDevice::Disk, "/dev/sdb", ENOTBLK, kFile, PortOpenCause::IsFile, "",
     "/dev/sdb 是文件，不是磁盘。", "/dev/sdb is a file, not a disk."},
    {"disk path a folder", OpenedDevice::Disk, "/dev/sdb", EISDIR, kFolder, PortOpenCause::IsFolder, "",
     "/dev/sdb 是文件夹，不是磁盘。", "/dev/sdb is a folder, not a disk."},
};

TEST(PortOpenFailureTest, EachCauseGetsItsLinesInBothLanguages)
{
    for (const CauseCase& c : kCauses) {
        SCOPED_TRACE(c.what);
        // The facts are passed in directly, so classification is checked without touching the file
        // system.
        const PortOpenFailure failure = ClassifyPortOpenFailure(c.device, c.path, c.error, c.facts);
        EXPECT_EQ(failure.Cause, c.cause);
        EXPECT_EQ(failure.Group, c.group);
        EXPECT_EQ(failure.Path, c.path);
        EXPECT_EQ(failure.Error, c.error);
        EXPECT_EQ(PortOpenFailureText(failure, 0), c.chinese);
        EXPECT_EQ(PortOpenFailureText(failure, 1), c.english);
    }
    // A default-constructed failure has no text in either language, so a caller can append its
    // line unconditionally.
    EXPECT_EQ(PortOpenFailureText(PortOpenFailure{}, 0), "");
    EXPECT_EQ(PortOpenFailureText(PortOpenFailure{}, 1), "");
}

// ReadPathFacts against real paths: a temporary file, the temporary folder, a missing name and a
// character device.
TEST(PortOpenFailureTest, TheFactsOfAPathAreReadFromTheFileSystem)
{
    TempFolder folder;
    const std::string file = folder.File("file");
    std::ofstream(file) << "x";
    // Mode 0664 is set explicitly so the umask cannot take away the group's write bit, which
    // GroupMayReadWrite checks.
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    const PathFacts ofFile = ReadPathFacts(file);
    EXPECT_TRUE(ofFile.Exists);
    EXPECT_TRUE(ofFile.IsRegularFile);
    EXPECT_FALSE(ofFile.IsFolder);
    EXPECT_TRUE(ofFile.GroupMayReadWrite);
    // The file's group is expected to be the name of this process's effective group.
    const group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(ofFile.Group, own->gr_name);

    const PathFacts ofFolder = ReadPathFacts(folder.Path().string());
    EXPECT_TRUE(ofFolder.IsFolder);
    EXPECT_FALSE(ofFolder.IsRegularFile);
    // A missing path only reports Exists false; the other facts are not checked for it.
    EXPECT_FALSE(ReadPathFacts(folder.File("missing")).Exists);

    // /dev/null is rw for everyone, but not for its group as such.
    const PathFacts ofNull = ReadPathFacts("/dev/null");
    EXPECT_TRUE(ofNull.Exists);
    // A character device is neither folder nor regular file, which is what lets the classifier
    // call it WrongDevice.
    EXPECT_FALSE(ofNull.IsFolder || ofNull.IsRegularFile);
}

// --- The port itself ------------------------------------------------------------

struct RealCase {
    const char* what;
    std::string path;
    PortOpenCause cause;
};

// Each cause is produced for real by TermiosSerialPort::Open, not by feeding the classifier.
TEST(PortOpenFailureTest, ThePortTellsWhyItDidNotOpen)
{
    TempFolder folder;
    const std::string file = folder.File("ttyUSB0");
    std::ofstream(file) << "no port";
    const RealCase cases[] = {
        {"missing", folder.File("ttyUSB9"), PortOpenCause::NoSuchDevice},
        {"file", file, PortOpenCause::IsFile},
        {"folder", folder.Path().string(), PortOpenCause::IsFolder},
        {"other device", "/dev/null", PortOpenCause::WrongDevice},
        {"pseudo-terminal master", "/dev/ptmx", PortOpenCause::WrongDevice},
    };
    // One port object is reused across every case, so each failed Open must overwrite
    // LastOpenFailure rather than keep an earlier cause.
    TermiosSerialPort port;
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(port.Open(c.path));
        EXPECT_EQ(port.LastOpenFailure().Cause, c.cause);
        EXPECT_EQ(port.LastOpenFailure().Path, c.path);
        // Every failure is tagged as a serial-port open, whatever the path turned out to be.
        EXPECT_EQ(port.LastOpenFailure().Device, OpenedDevice::SerialPort);
    }
    // A successful open on a pseudo-terminal slave resets the cause to None, clearing the failure
    // left by the loop.
    PtyPair pty;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    EXPECT_EQ(port.LastOpenFailure().Cause, PortOpenCause::None);
}

// A second opener of a port already held is refused as InUse. The table above shows that both
// EBUSY and EWOULDBLOCK lead there.
TEST(PortOpenFailureTest, APortHeldByAnotherOpenerIsInUse)
{
    PtyPair pty;
    TermiosSerialPort holder;
    ASSERT_TRUE(holder.Open(pty.SlavePath()));
    TermiosSerialPort port;
    EXPECT_FALSE(port.Open(pty.SlavePath()));
    EXPECT_EQ(port.LastOpenFailure().Cause, PortOpenCause::InUse);
    EXPECT_EQ(PortOpenFailureText(port.LastOpenFailure(), 1), pty.SlavePath() + " is in use by another program.");
    // Once the holder closes, the same refused port object opens, so the refusal came from the
    // holder alone.
    holder.Close();
    EXPECT_TRUE(port.Open(pty.SlavePath()));
}

// --- The engine's link and a mission's lines ---------------------------------------

class EnginePortFailureTest : public ::testing::Test {
protected:
    void SetUp() override { engine->SetHost(&host); }

    // Runs "read chip information" in the language and returns its lines.
    std::vector<std::string> ReadInfoLines(int language)
    {
        // Cleared first, so the returned lines belong to this one run only.
        host.resultList.clear();
        host.controls.LanguageIndex = language;
        engine->Baud = 115200;
        EXPECT_TRUE(engine->StartMission(missions::StmReadInfo));
        engine->RunPendingMission();
        return host.resultList;
    }

    RecordingHost host;
    // A fresh engine for each test, built with no arguments.
    std::unique_ptr<rscom> engine = std::make_unique<rscom>();
};

TEST_F(EnginePortFailureTest, TheLinkKeepsTheCauseBesideTheErrorText)
{
    TempFolder folder;
    // The port name is taken relative to /dev. For a folder /tmp/f, the name becomes
    // "../tmp/f/ttyUSB9", and the failure's Path is the absolute /tmp/f/ttyUSB9.
    engine->PortName = "../" + folder.File("ttyUSB9").substr(1);
    // -1 is the link's result for a port that did not open. The old fixed error text is still set
    // beside the cause.
    EXPECT_EQ(engine->Link().OpenPort(115200), -1);
    EXPECT_EQ(engine->PortErrorText, "No This comport Or In using!");
    EXPECT_EQ(engine->PortFailure.Cause, PortOpenCause::NoSuchDevice);
    // Reached through /dev, told of by the path itself.
    EXPECT_EQ(engine->PortFailure.Path, folder.File("ttyUSB9"));

    PtyPair pty;
    engine->PortName = pty.SlaveName();
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    EXPECT_EQ(engine->PortFailure.Cause, PortOpenCause::None);
    // Refused settings are no open failure of the port.
    engine->Link().ClosePort();
    // Baud 0 makes the link return -2. That is a settings refusal, and it leaves the cause at
    // None.
    EXPECT_EQ(engine->Link().OpenPort(0), -2);
    EXPECT_EQ(engine->PortFailure.Cause, PortOpenCause::None);
}

TEST_F(EnginePortFailureTest, AMissionShowsThePortLineThenTheCause)
{
    TempFolder folder;
    // A real folder and a real file in the temporary folder, so the folder and file causes come
    // from the file system itself.
    ASSERT_EQ(mkdir(folder.File("serial").c_str(), 0755), 0);
    std::ofstream(folder.File("ttyUSB0")) << "no port";
    // base is the temporary folder written relative to /dev; at is the same folder as an absolute
    // path, which is how the cause lines show it.
    const std::string base = "../" + folder.Path().string().substr(1) + "/";
    struct LineCase {
        std::string name;
        std::string chinese;
        std::string english;
    };
    const std::string at = folder.Path().string() + "/";
    const LineCase cases[] = {
        {base + "ttyUSB9", "没有此设备：" + at + "ttyUSB9。", at + "ttyUSB9: no such device."},
        {base + "ttyUSB0", at + "ttyUSB0 是文件，不是串口。", at + "ttyUSB0 is a file, not a serial port."},
        {base + "serial", at + "serial 是文件夹，不是串口。", at + "serial is a folder, not a serial port."},
        {"null", "/dev/null 不是串口。", "/dev/null is not a serial port."},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine->PortName = c.name;
        // Two lines per language: first the old port line with the name as typed, then the cause
        // line with the resolved path.
        EXPECT_EQ(ReadInfoLines(0),
                  (std::vector<std::string>{"无法打开串口" + c.name + ". No This comport Or In using!", c.chinese}));
        EXPECT_EQ(ReadInfoLines(1),
                  (std::vector<std::string>{"Error Open" + c.name + ". No This comport Or In using!", c.english}));
    }
}

// The LPC missions open the port themselves: a port that does not open is
// told of at once, with its cause, and no connect attempt is made on it
// (attempts on a closed port would only time out, after about 10 s).
TEST_F(EnginePortFailureTest, AnLpcMissionShowsThePortLineAndTheCauseWithoutAttempts)
{
    TempFolder folder;
    PtyPair held;
    TermiosSerialPort holder;
    // The holder keeps the pseudo-terminal open for the whole test, so the second port case is
    // refused as in use.
    ASSERT_TRUE(holder.Open(held.SlavePath()));
    struct PortCase {
        std::string name;
        std::string cause;
    };
    const PortCase ports[] = {
        {"../" + folder.File("ttyUSB9").substr(1), folder.File("ttyUSB9") + ": no such device."},
        {held.SlaveName(), held.SlavePath() + " is in use by another program."},
    };
    struct MissionCase {
        std::string_view mission;
        std::string last;  // the mission's own failure line; empty: none
    };
    // The RAM test adds no failure line of its own after the cause.
    const MissionCase missionCases[] = {
        {missions::LpcReadInfo, "Error!!!Operation Failed"},
        {missions::LpcErase, "Error!!!Operation Failed"},
        {missions::LpcDownload, "DownLoad Error!!!Operation Failed"},
        {missions::LpcTestRamIsp, ""},
    };
    host.controls.LanguageIndex = 1;
    engine->LpcBaud = 115200;  // above 9600 a connect would also step the baud down
    for (const PortCase& port : ports) {
        for (const MissionCase& m : missionCases) {
            SCOPED_TRACE(port.name + ", " + std::string(m.mission));
            engine->PortName = port.name;
            host.resultList.clear();
            ASSERT_TRUE(engine->StartMission(m.mission));
            engine->RunPendingMission();
            // Exactly these lines and nothing more. Any line from a connect attempt would make the
            // comparison fail.
            std::vector<std::string> expected{"Error Open" + port.name + ". No This comport Or In using!", port.cause};
            if (!m.last.empty())
                expected.push_back(m.last);
            EXPECT_EQ(host.resultList, expected);
        }
    }
}

// CI runs as root, whom no file mode stops: the mission runs in a child
// process as nobody, against a pseudo-terminal given to dialout as a USB
// adapter's port is.
TEST_F(EnginePortFailureTest, AUserOutsideThePortsGroupIsToldTheGroupAndTheCommand)
{
    // Created before the skip check; if the test skips, the pair is simply discarded.
    PtyPair pty;
    const group* dialout = getgrnam("dialout");
    if (geteuid() != 0 || dialout == nullptr)
        GTEST_SKIP() << "needs root (to give the port to dialout and run the mission as nobody) and a group dialout";
    // Root-owned, group dialout, mode 0660. The unprivileged user is outside dialout and is
    // refused, while dialout is the group that may read and write it.
    ASSERT_EQ(chown(pty.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0660), 0);
    engine->PortName = pty.SlaveName();
    // The work runs in a child process, so the lines are collected into one string and returned
    // from it. An empty optional means the step could not run as nobody.
    const auto lines = testsupport::RunAsNobody([this] {
        std::string text;
        for (int language : {0, 1}) {
            for (const std::string& line : ReadInfoLines(language))
                text += line + "\n";
        }
        // The LPC page's read, which opens the port itself.
        host.resultList.clear();
        // If the mission does not start, only the lines already cleared above are read, so nothing
        // is added.
        if (engine->StartMission(missions::LpcReadInfo))
            engine->RunPendingMission();
        for (const std::string& line : host.resultList)
            text += line + "\n";
        return text;
    });
    ASSERT_TRUE(lines.has_value()) << "root could not run the step as nobody";
    const std::string& port = pty.SlavePath();
    // The STM read in Chinese and then in English (two lines each). Then the LPC read, still in
    // English because ReadInfoLines(1) left the language at index 1, ending with that mission's
    // own failure line.
    EXPECT_EQ(*lines, "无法打开串口" + pty.SlaveName() + ". No This comport Or In using!\n"
                      "没有权限打开 " + port + "。它属于 dialout 组：请运行 sudo usermod -aG dialout $USER，然后注销并重新登录。\n"
                      "Error Open" + pty.SlaveName() + ". No This comport Or In using!\n"
                      + port + ": permission denied. It belongs to the group dialout: run sudo usermod -aG dialout "
                      "$USER, then log out and log in again.\n"
                      "Error Open" + pty.SlaveName() + ". No This comport Or In using!\n"
                      + port + ": permission denied. It belongs to the group dialout: run sudo usermod -aG dialout "
                      "$USER, then log out and log in again.\n"
                      "Error!!!Operation Failed\n");
}

}  // namespace
}  // namespace brimvo::test
