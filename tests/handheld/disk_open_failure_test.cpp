// Why a handheld that seems attached cannot be used, on the real Linux path:
// fake /sys/block entries of the handheld's size whose device nodes are
// missing, a folder, a file, refused to a user outside their group, or held
// by another program; the lines each search then shows, in both languages.

#include "DiskLink.h"
#include "FuseServer.h"
#include "Handheld.h"
#include "HandheldHost.h"
#include "LinuxDisks.h"
#include "RecordingHost.h"
#include "TestFiles.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <grp.h>
#include <unistd.h>

namespace {

using namespace brimvo;
namespace fs = std::filesystem;

// The lines of a search that enables writing, as the password commands run it.
std::vector<std::string> SearchLines(DiskSystem& disks, int language)
{
    handheldtest::RecordingHost host;
    host.language = language;
    TDiskInfo info;
    HandheldGeometry geometry;
    HandheldSession session{disks, info, geometry};
    EXPECT_FALSE(SearchAndEnableWrite(host, session, true));
    EXPECT_EQ(host.loaderName, NotFoundText(language));
    return host.lines;
}

class DiskOpenFailure : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dev); }

    DiskLocations Locations(bool allowFiles) const { return {sysBlock.string(), dev.string(), allowFiles}; }

    testsupport::TempFolder folder;
    fs::path dev = folder.Path() / "dev";
    fs::path sysBlock = folder.Path() / "sys" / "block";
};

TEST_F(DiskOpenFailure, AHandheldSizedDiskThatWillNotOpenIsToldWhy)
{
    handheldsim::WriteSysBlockEntry(sysBlock, "sda", false, HandheldDiskSize);  // fixed: no handheld
    handheldsim::WriteSysBlockEntry(sysBlock, "sdb", true, HandheldDiskSize + 512);  // another size
    handheldsim::WriteSysBlockEntry(sysBlock, "sdc", true, HandheldDiskSize);
    const std::string node = (dev / "sdc").string();
    LinuxDiskSystem disks(Locations(false));
    // Listed with no device node (it has just gone): not found says it all.
    EXPECT_EQ(SearchLines(disks, 1), std::vector<std::string>{"Pocklar Not Found!!!"});
    EXPECT_EQ(SearchLines(disks, 0), std::vector<std::string>{"未找到手持机"});

    fs::create_directory(node);
    EXPECT_EQ(SearchLines(disks, 1),
              (std::vector<std::string>{"Pocklar Not Found!!!", node + " is a folder, not a disk."}));
    EXPECT_EQ(SearchLines(disks, 0), (std::vector<std::string>{"未找到手持机", node + " 是文件夹，不是磁盘。"}));

    fs::remove(node);
    std::ofstream(node) << "a file named as the disk";
    EXPECT_EQ(SearchLines(disks, 1),
              (std::vector<std::string>{"Pocklar Not Found!!!", node + " is a file, not a disk."}));
    EXPECT_EQ(SearchLines(disks, 0), (std::vector<std::string>{"未找到手持机", node + " 是文件，不是磁盘。"}));

    // Without a disk of the handheld's kind there is nothing to tell.
    fs::remove_all(sysBlock / "sdc");
    EXPECT_EQ(SearchLines(disks, 1), std::vector<std::string>{"Pocklar Not Found!!!"});
    EXPECT_EQ(HandheldOpenFailure(disks).Cause, PortOpenCause::None);
}

// CI runs as root, whom no file mode stops: the search runs in a child
// process as nobody, against a disk (a file standing for one) of the
// group disk, as it is without the udev rule, and of plugdev, as with it.
TEST_F(DiskOpenFailure, AUserOutsideTheDisksGroupIsToldTheRuleOrTheGroup)
{
    // getgrnam's answer is overwritten by its next call.
    const group* found = getgrnam("disk");
    const std::optional<gid_t> diskGroup = found ? std::optional<gid_t>(found->gr_gid) : std::nullopt;
    found = getgrnam("plugdev");
    const std::optional<gid_t> plugdev = found ? std::optional<gid_t>(found->gr_gid) : std::nullopt;
    if (geteuid() != 0 || !diskGroup || !plugdev)
        GTEST_SKIP() << "needs root (to give the disk to a group and search as nobody) and the groups disk and plugdev";
    handheldsim::WriteSysBlockEntry(sysBlock, "sdc", true, HandheldDiskSize);
    const std::string node = (dev / "sdc").string();
    std::ofstream(node).close();
    fs::resize_file(node, HandheldDiskSize);
    ASSERT_EQ(chmod(node.c_str(), 0660), 0);
    fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                       | fs::perms::others_read | fs::perms::others_exec);
    const auto linesAsNobody = [&] {
        return testsupport::RunAsNobody([&] {
            LinuxDiskSystem disks(Locations(true));
            std::string text;
            for (int language : {1, 0}) {
                for (const std::string& line : SearchLines(disks, language))
                    text += line + "\n";
            }
            return text;
        });
    };

    ASSERT_EQ(chown(node.c_str(), 0, *diskGroup), 0);
    const auto withoutRule = linesAsNobody();
    ASSERT_TRUE(withoutRule.has_value());
    EXPECT_EQ(*withoutRule, "Pocklar Not Found!!!\n" + node
                                + ": permission denied. The handheld's udev rule is not in place: the brimvo package "
                                  "installs it as /usr/lib/udev/rules.d/60-brimvo-handheld.rules (from a checkout, copy "
                                  "udev/60-brimvo-handheld.rules into /etc/udev/rules.d, see the README); it gives the "
                                  "disk to the user at the seat and to the group plugdev.\n"
                                  "未找到手持机\n没有权限打开 " + node
                                + "。手持编程器的 udev 规则未生效：brimvo 软件包将它装在 "
                                  "/usr/lib/udev/rules.d/60-brimvo-handheld.rules（从源码运行时请把 "
                                  "udev/60-brimvo-handheld.rules 复制到 /etc/udev/rules.d，见 README）；它把磁盘交给坐在"
                                  "这台电脑前的用户和 plugdev 组。\n");

    ASSERT_EQ(chown(node.c_str(), 0, *plugdev), 0);
    const auto withRule = linesAsNobody();
    ASSERT_TRUE(withRule.has_value());
    EXPECT_EQ(*withRule, "Pocklar Not Found!!!\n" + node
                             + ": permission denied. It belongs to the group plugdev: run sudo usermod -aG plugdev "
                               "$USER, then log out and log in again.\n未找到手持机\n没有权限打开 " + node
                             + "。它属于 plugdev 组：请运行 sudo usermod -aG plugdev $USER，然后注销并重新登录。\n");
}

// A handheld that another program holds for its commands.
TEST(DiskOpenFailureFuse, AHandheldHeldByAnotherProgramIsInUse)
{
    if (!handheldsim::FuseAvailable())
        GTEST_SKIP() << "/dev/fuse is missing: the FUSE-served handheld cannot be mounted here";
    testsupport::TempFolder folder;
    const fs::path mountPoint = folder.Path() / "dev";
    const fs::path sysBlock = folder.Path() / "sys" / "block";
    fs::create_directories(mountPoint);
    handheldsim::HandheldSettings settings;
    settings.DiskSize = HandheldDiskSize;
    handheldsim::Handheld handheld{settings};
    handheldsim::FuseServer server(mountPoint, handheldsim::FuseServer::Files{{"sdc", &handheld}});
    handheldsim::WriteSysBlockEntry(sysBlock, "sdc", true, handheld.DiskSize());
    const DiskLocations where{sysBlock.string(), mountPoint.string(), true};
    const std::string node = (mountPoint / "sdc").string();

    LinuxDiskSystem holderDisks(where);
    std::unique_ptr<RawDisk> holder = holderDisks.OpenExclusive(node);
    ASSERT_TRUE(holder);
    LinuxDiskSystem disks(where);
    EXPECT_EQ(SearchLines(disks, 1),
              (std::vector<std::string>{"Pocklar Not Found!!!", node + " is in use by another program."}));
    EXPECT_EQ(SearchLines(disks, 0), (std::vector<std::string>{"未找到手持机", node + " 正被其他程序使用。"}));

    holder.reset();
    handheldtest::RecordingHost host;
    TDiskInfo info;
    HandheldGeometry geometry;
    HandheldSession session{disks, info, geometry};
    EXPECT_TRUE(SearchAndEnableWrite(host, session, true));
    EXPECT_TRUE(host.lines.empty());
}

}  // namespace
