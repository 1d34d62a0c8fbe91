/*
 * Tests PortInUse, which decides whether a serial device node can be taken by the programmer. A
 * pseudo-terminal counts as used only while some descriptor holds an flock on it or has set
 * TIOCEXCL, or once its master end has closed. Being merely open elsewhere leaves it free. A
 * missing node, or a node that is no device, also counts as used. For a real port, the fixture
 * builds a fake dev and proc tree under a temporary folder and passes both roots to PortInUse. Two
 * things make the port used there: a process descriptor link that points at the node, or a granted
 * lock-table entry that names the node's major:minor:inode.
 */
#include "PortProbe.h"

#include "PtyPair.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace brimvo {
namespace {

namespace fs = std::filesystem;
using testsupport::PtyPair;
using testsupport::TempFolder;
using testsupport::WriteFile;

// Owns one descriptor, opened read-write with O_NOCTTY so the pseudo-terminal never becomes the
// test's controlling terminal, and closes it on destruction. fd_ holds -1 when open fails, which
// is why the tests assert Fd() >= 0 before they lock or ioctl through it.
class Descriptor {
public:
    explicit Descriptor(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Descriptor()
    {
        // A failed open left -1, and close(-1) must not be attempted.
        if (fd_ >= 0)
            close(fd_);
    }
    // Copies are deleted so that two owners can never close the same descriptor number, which
    // might by then belong to another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Walks one slave through three states in turn: free, held with flock, and exclusive through
// TIOCEXCL. Each holder's scope ends before the next state starts.
TEST(PortInUse, PseudoTerminalIsFreeUntilSomeoneTakesIt)
{
    PtyPair pty;
    EXPECT_FALSE(PortInUse(pty.SlaveName()));
    {
        const Descriptor holder(pty.SlavePath());
        ASSERT_GE(holder.Fd(), 0);
        // Merely open elsewhere: still usable, as it would be for the engine.
        EXPECT_FALSE(PortInUse(pty.SlaveName()));
        // LOCK_NB makes the flock fail at once rather than block if something already holds the
        // lock, so the ASSERT catches that case instead of hanging.
        ASSERT_EQ(flock(holder.Fd(), LOCK_EX | LOCK_NB), 0);
        EXPECT_TRUE(PortInUse(pty.SlaveName()));
    }
    // The holder's close at the end of its scope released the flock, so the same name must read as
    // free again.
    EXPECT_FALSE(PortInUse(pty.SlaveName()));
    {
        const Descriptor holder(pty.SlavePath());
        // TIOCEXCL is the second way a terminal is claimed, and it is found without any flock
        // being present.
        ASSERT_EQ(ioctl(holder.Fd(), TIOCEXCL), 0);
        EXPECT_TRUE(PortInUse(pty.SlaveName()));
    }
}

TEST(PortInUse, PseudoTerminalWithoutItsMasterIsGone)
{
    PtyPair pty;
    const std::string name = pty.SlaveName();
    // Held open (merely open counts as free) so that the kernel cannot hand
    // the number to a pseudo-terminal made meanwhile by another process.
    const Descriptor keepsTheNumber(pty.SlavePath());
    ASSERT_GE(keepsTheNumber.Fd(), 0);
    // With the master gone the slave can no longer carry data, and PortInUse reports it as used
    // even though the slave node still exists and is held open.
    pty.CloseMaster();
    EXPECT_TRUE(PortInUse(name));
}

TEST(PortInUse, MissingOrNonDeviceNodesCannotBeUsed)
{
    TempFolder folder;
    fs::create_directories(folder.Path() / "dev");
    WriteFile(folder.Path() / "dev/ttyFILE", "not a device");
    // The proc root names a folder that is never made, so only the dev node decides these two
    // cases.
    const PortProbeRoots roots{(folder.Path() / "dev").string(), (folder.Path() / "proc").string()};
    // A name with no node under the dev root counts as used, not as free.
    EXPECT_TRUE(PortInUse("ttyNOPE", roots));
    // A regular file under the dev root is refused as well, so only device nodes can be chosen.
    EXPECT_TRUE(PortInUse("ttyFILE", roots));
}

// A real serial port is judged without opening it: by the kernel's lock
// table and by the descriptors of the processes. /dev/null stands in for it.
class RealPortProbe : public ::testing::Test {
protected:
    // Builds the fake tree. dev/ttyUSB0 is a link to /dev/null, and the lock table is empty.
    // proc/self exists but holds nothing. Process 1234 has a single descriptor, 0, that points at
    // /dev/zero. The probe therefore has one process to scan, and that process does not hold the
    // port.
    void SetUp() override
    {
        fs::create_directories(folder_.Path() / "dev");
        fs::create_directories(folder_.Path() / "proc");
        fs::create_symlink("/dev/null", folder_.Path() / "dev/ttyUSB0");
        WriteFile(folder_.Path() / "proc/locks", "");
        fs::create_directories(folder_.Path() / "proc/self");
        fs::create_directories(folder_.Path() / "proc/1234/fd");
        fs::create_symlink("/dev/zero", folder_.Path() / "proc/1234/fd/0");
    }

    // Passes both fake roots, so nothing under the real /proc takes part in the verdict.
    bool InUse() const { return PortInUse("ttyUSB0", {(folder_.Path() / "dev").string(), (folder_.Path() / "proc").string()}); }

    // The lock table's name for the device node: major:minor:inode.
    static std::string LockName()
    {
        // Lock-table entries name a node by the device of its filesystem (st_dev) and its inode,
        // not by the device it stands for. For example, st_dev 0:5 with inode 6 is formatted
        // "00:05:6": major and minor as two hex digits each, the inode in decimal.
        struct stat st {};
        stat("/dev/null", &st);
        char name[64];
        std::snprintf(name, sizeof name, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        return name;
    }

    TempFolder folder_;
};

TEST_F(RealPortProbe, FreeWhenNobodyHoldsIt)
{
    EXPECT_FALSE(InUse());
}

TEST_F(RealPortProbe, UsedWhenAProcessHasItOpen)
{
    // A second descriptor of process 1234, now pointing at the port's target, is enough to make
    // the port used.
    fs::create_symlink("/dev/null", folder_.Path() / "proc/1234/fd/7");
    EXPECT_TRUE(InUse());
}

TEST_F(RealPortProbe, UsedWhenLocked)
{
    // The first entry names another node and must not match. Only the FLOCK entry with LockName()
    // marks the port, so the probe has to look past the first line.
    WriteFile(folder_.Path() / "proc/locks", "1: POSIX  ADVISORY  WRITE 99 00:05:1 0 EOF\n"
                                      "2: FLOCK  ADVISORY  WRITE 4321 " + LockName() + " 0 EOF\n");
    EXPECT_TRUE(InUse());
}

TEST_F(RealPortProbe, WaitingLockRequestsHoldNothing)
{
    // "->" marks a request still blocked waiting for the lock. It holds nothing, so the port stays
    // free.
    WriteFile(folder_.Path() / "proc/locks", "2: -> FLOCK  ADVISORY  WRITE 4321 " + LockName() + " 0 EOF\n");
    EXPECT_FALSE(InUse());
}

}  // namespace
}  // namespace brimvo
