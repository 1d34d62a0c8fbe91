// Firmware update and passwords on the programmer's real Linux path: a
// simulated handheld served as a file through FUSE beside a fake
// /sys/block entry, opened with O_DIRECT.

#include "FirmwareUpdate.h"
#include "FuseServer.h"
#include "Handheld.h"
#include "HandheldPasswords.h"
#include "LinuxDisks.h"
#include "RecordingHost.h"
#include "TestFiles.h"
#include "UpdateFiles.h"
#include "UpdateSlots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

using namespace brimvo;
using handheldtest::MakeVkp;
using handheldtest::RecordingHost;
using handheldtest::WriteVkp;

TEST(FuseServedHandheld, TakesAnUpdateRefusesABadOneAndTakesPasswords)
{
    // Without /dev/fuse the simulated handheld cannot be mounted, so the test skips instead of
    // failing.
    if (!handheldsim::FuseAvailable())
        GTEST_SKIP() << "/dev/fuse is missing: the FUSE-served handheld cannot be mounted here";
    testsupport::TempFolder folder;
    const auto mountPoint = folder.Path() / "dev";
    const auto sysBlock = folder.Path() / "sys" / "block";
    std::filesystem::create_directories(mountPoint);
    handheldsim::Handheld handheld;
    // The server shows the simulated handheld as sdc under the mount point; the fake sys/block
    // entry of the same name and size lets LinuxDiskSystem find it there.
    handheldsim::FuseServer server(mountPoint, {{"sdc", &handheld}});
    handheldsim::WriteSysBlockEntry(sysBlock, "sdc", true, handheld.DiskSize());

    LinuxDiskSystem disks({sysBlock.string(), mountPoint.string(), true});
    TDiskInfo info;
    HandheldGeometry geometry;
    HandheldSession session{disks, info, geometry};
    RecordingHost host;

    const auto parts = MakeVkp(0x12345, 11);
    const std::string release = folder.File("release.vkp");
    WriteVkp(release, parts);
    // Writing must be enabled before any slot update or password download.
    ASSERT_TRUE(SearchAndEnableWrite(host, session, true));
    UpdateHandheldSlot(host, session, 1, release);
    ASSERT_EQ(3u, host.lines.size());
    // Slot index 1 is reported as Slot2.
    EXPECT_EQ("File:" + release + "Download To Slot2Ok!!!", host.lines[1]);
    std::string why;
    const auto found = handheldsim::FirmwareInUpdateSlot(handheld, 1, why);
    ASSERT_TRUE(found) << why;
    EXPECT_EQ(parts.code, found->Code);

    testsupport::Bytes truncated = testsupport::ReadFile(release);
    // Dropping the last byte must make the update be refused, and nothing may reach slot 2.
    truncated.resize(truncated.size() - 1);
    const std::string cut = folder.File("cut.vkp");
    testsupport::WriteFile(cut, truncated);
    UpdateHandheldSlot(host, session, 2, cut);
    EXPECT_EQ("Update file refused, nothing written:the file is truncated", host.lines.back());
    EXPECT_FALSE(handheldsim::FirmwareInUpdateSlot(handheld, 2, why));

    std::string ispCodeProtectPwd;
    std::string entry = "2fuse";
    // The protect password is stored under VERI and also copied into ispCodeProtectPwd; the access
    // password below goes under ACCE.
    SetHandheldPassword(host, session, PasswordKind::IspCodeProtect, entry, ispCodeProtectPwd);
    EXPECT_EQ("2fuse", handheld.Password("VERI"));
    EXPECT_EQ("2fuse", ispCodeProtectPwd);
    entry = "access";
    SetHandheldPassword(host, session, PasswordKind::Access, entry, ispCodeProtectPwd);
    EXPECT_EQ("access", handheld.Password("ACCE"));
    EXPECT_EQ("Chip Access Password Download Ok!!!", host.lines.back());
}

}  // namespace
