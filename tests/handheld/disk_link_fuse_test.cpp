// The disk link on its real Linux path: fake /sys/block entries beside
// simulated handhelds served as files through FUSE, opened with O_DIRECT.

#include "DiskLink.h"
#include "FuseServer.h"
#include "Handheld.h"
#include "LinuxDisks.h"
#include "TestFiles.h"
#include "TestProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace brimvo;
using handheldsim::Handheld;
using handheldsim::HandheldSettings;
using testsupport::Bytes;
using testsupport::RandomBytes;

// Default settings except the disk size. HandheldDiskSize is the size the search accepts, and the
// fixture builds wrong sizes from it.
HandheldSettings Settings(std::uint64_t size = HandheldDiskSize)
{
    HandheldSettings s;
    s.DiskSize = size;
    return s;
}

// Serves four simulated handhelds as the files sda to sdd under a FUSE mount, each with a fake
// sysfs entry. sda is fixed, sdb is removable with the wrong size, sdc is the good one, and sdd's
// sysfs size disagrees with its device node. Only sdc passes the search, as drive 2.
class FuseHandheld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without /dev/fuse nothing can be mounted, so the test is skipped rather than failed.
        if (!handheldsim::FuseAvailable())
            GTEST_SKIP() << "/dev/fuse is missing: the FUSE-served handheld cannot be mounted here";
        std::filesystem::create_directories(mountPoint);
        // good is built here, not in a member initialiser, so the virtual GoodSettings reaches a
        // subclass's override. A call from the constructor would run the base version.
        good = std::make_unique<Handheld>(GoodSettings());
        // The server holds pointers to the handheld members. Members are destroyed in reverse
        // order, so the server, declared last, goes before any of them.
        server.emplace(mountPoint, handheldsim::FuseServer::Files{
                                       {"sda", &fixed}, {"sdb", &wrongSize}, {"sdc", good.get()}, {"sdd", &disagreeing}});
        // The bool is the removable flag. sda is listed as fixed, which is how the search refuses
        // it and why probing drive 0 reports FixedMedia.
        handheldsim::WriteSysBlockEntry(sysBlock, "sda", false, fixed.DiskSize());
        handheldsim::WriteSysBlockEntry(sysBlock, "sdb", true, wrongSize.DiskSize());
        handheldsim::WriteSysBlockEntry(sysBlock, "sdc", true, good->DiskSize());
        // sysfs says handheld, the device node disagrees.
        handheldsim::WriteSysBlockEntry(sysBlock, "sdd", true, HandheldDiskSize);
    }

    // Away after CipherFile and StartIsp until the test calls it back.
    virtual HandheldSettings GoodSettings() const
    {
        HandheldSettings s = Settings();
        s.AwayTime = std::chrono::hours(1);
        return s;
    }

    // Polls (bounded) until the handheld is back as a disk.
    static int SearchUntilBack(DiskSystem& disks, TDiskInfo& info, HandheldGeometry& geometry)
    {
        // Bounded at ten seconds with a poll every 100 ms, so a handheld that never returns fails
        // the test instead of hanging it. The last search result is returned.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int found = FindHandheld(disks, info, geometry);
        while (found != 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            found = FindHandheld(disks, info, geometry);
        }
        return found;
    }

    // allowFiles lets the link take the FUSE-served regular files as disks. With false, the same
    // search finds the entries but takes none and returns -2.
    DiskLocations Locations(bool allowFiles = true) const
    {
        return {sysBlock.string(), mountPoint.string(), allowFiles};
    }

    // folder is declared first, so it outlives the mount point and the sysfs tree that live inside
    // it.
    testsupport::TempFolder folder;
    std::filesystem::path mountPoint = folder.Path() / "dev";
    std::filesystem::path sysBlock = folder.Path() / "sys" / "block";
    Handheld fixed{Settings()};
    Handheld wrongSize{Settings(HandheldDiskSize + 0x100000)};
    std::unique_ptr<Handheld> good;
    Handheld disagreeing{Settings(HandheldDiskSize - 512)};
    std::optional<handheldsim::FuseServer> server;
};

TEST_F(FuseHandheld, SearchFindsTheHandheldAmongTheDisks)
{
    LinuxDiskSystem disks(Locations());
    TDiskInfo info;
    HandheldGeometry geometry;
    ASSERT_EQ(0, FindHandheld(disks, info, geometry));
    EXPECT_EQ((mountPoint / "sdc").string(), info.DevicePath);
    EXPECT_EQ(2, info.DriveNumber);
    // One drive per sysfs entry, counted before any of them is opened.
    EXPECT_EQ(4, disks.ReadDiskCount());

    // sysfs entries that are not readable as a disk are passed over.
    handheldsim::WriteSysBlockEntry(sysBlock, "sde", true, HandheldDiskSize);  // no device node
    std::filesystem::create_directories(sysBlock / "sdf");
    testsupport::WriteFile(sysBlock / "sdf" / "removable", "1\n");
    // A size that is not a number makes sdf unreadable, just as sde has no device node to open.
    testsupport::WriteFile(sysBlock / "sdf" / "size", "257040x\n");
    EXPECT_EQ(6, disks.ReadDiskCount());
    DriveProbe unreadable;
    // Drives are numbered in sysfs order, so sde and sdf are 4 and 5. Both fail to probe, and the
    // search still settles on drive 2.
    EXPECT_EQ(-1, disks.ProbePhysicalDrive(4, unreadable));
    EXPECT_EQ(-1, disks.ProbePhysicalDrive(5, unreadable));
    ASSERT_EQ(0, FindHandheld(disks, info, geometry));
    EXPECT_EQ(2, info.DriveNumber);

    DriveProbe probe;
    EXPECT_EQ(0, disks.ProbePhysicalDrive(0, probe));
    EXPECT_EQ(FixedMedia, probe.MediaType);
    EXPECT_EQ(-1, disks.ProbePhysicalDrive(3, probe)) << "sysfs and device sizes disagree";

    LinuxDiskSystem filesRefused(Locations(false));
    // -2 means drives were listed but none was taken. The missing sysfs folder below gives -1
    // because there is nothing to list at all.
    EXPECT_EQ(-2, FindHandheld(filesRefused, info, geometry));
    LinuxDiskSystem noSysfs({(folder.Path() / "missing").string(), mountPoint.string(), true});
    EXPECT_EQ(-1, FindHandheld(noSysfs, info, geometry));
}

TEST_F(FuseHandheld, EveryCommandThroughTheDirectFile)
{
    LinuxDiskSystem disks(Locations());
    TDiskInfo info;
    HandheldGeometry geometry;
    ASSERT_EQ(0, FindHandheld(disks, info, geometry));
    ASSERT_EQ(0, EnableUserWrite(disks, info));
    EXPECT_TRUE(good->UserMarker());
    ASSERT_EQ(0, EnableDriveDiskWrite(disks, info));
    EXPECT_TRUE(good->DriveMarker());

    std::unique_ptr<RawDisk> disk = OpenHandheld(disks, info);
    ASSERT_TRUE(disk);
    // The open is exclusive: while disk is held, a second open of the same path is refused.
    EXPECT_FALSE(disks.OpenExclusive(info.DevicePath)) << "a second writer got the device";

    // A cached read would return our own record here, not the reply.
    const Bytes data = RandomBytes(1024, 6);
    // Two neighbouring sectors are written first and then read back, so each read has to return
    // its own sector, not the last record sent.
    ASSERT_EQ(0, WriteToBuffer(*disk, data.data(), 0xC100));
    ASSERT_EQ(0, WriteToBuffer(*disk, data.data() + 512, 0xC101));
    for (std::uint32_t i = 0; i < 2; ++i) {
        Sector read{};
        ASSERT_EQ(0, ReadToBuffer(*disk, read.data(), 0xC100 + i));
        EXPECT_EQ(0, std::memcmp(read.data(), data.data() + 512 * i, 512)) << i;
    }

    const Bytes plain = RandomBytes(128 * 20, 12);
    // "1pocket" selects the Skipjack mode bound to this handheld's id, with a count limit of 5.
    // The project goes into slot 7.
    const auto project = handheldtest::BuildProject(plain, "1pocket", info.IdText, 5);
    ASSERT_EQ(0, handheldtest::DownloadProject(*disk, geometry, 7, project));
    // The handheld checks the project with the VERI password, so it has to be the one the project
    // was built with, and it must be written before StartIsp.
    ASSERT_EQ(0, WritePwd(*disk, PasswordTag("VERI"), handheldtest::PasswordBlock("1pocket").data()));
    EXPECT_EQ("1pocket", good->Password("VERI"));
    const std::uint8_t zero[64] = {};
    // StartIsp takes the handheld away; with the hour-long AwayTime it stays away until ComeBack.
    ASSERT_EQ(0, StartIsp(*disk, 7, zero));
    // The disk is closed before searching, so the device can be opened again once it is back.
    disk.reset();

    EXPECT_EQ(-2, FindHandheld(disks, info, geometry)) << "found while away";
    good->ComeBack();
    ASSERT_EQ(0, SearchUntilBack(disks, info, geometry));
    // The outcome of the command is read from the sector text the search fills in.
    EXPECT_STREQ("OK ISP", reinterpret_cast<const char*>(info.SectorText.data()));

    SlotCopies copies;
    ASSERT_EQ(0, ReadSlotHeaders(disks, info, geometry, copies));
    // The header copy is the project header's first 128 bytes; the info copy is its next 256.
    EXPECT_EQ(0, std::memcmp(copies.SlotHeaderCopies[7].data(), project.header.data(), 128));
    EXPECT_EQ(0, std::memcmp(copies.SlotInfoCopies[7].data(), project.header.data() + 128, 256));

    // Back as a new disk: writing must be enabled again before the next command.
    EXPECT_FALSE(good->UserMarker());
    ASSERT_EQ(0, EnableUserWrite(disks, info));
    disk = OpenHandheld(disks, info);
    ASSERT_TRUE(disk);
    for (const char* tag : {"DECO", "ACCE"})
        ASSERT_EQ(0, WritePwd(*disk, PasswordTag(tag), handheldtest::PasswordBlock(tag).data()));
    // Only the first byte is 2; the rest of the block is zero.
    std::uint8_t cipherBlock[64] = {2};
    ASSERT_EQ(0, CipherFile(*disk, 7, cipherBlock));
    disk.reset();
    good->ComeBack();
    ASSERT_EQ(0, SearchUntilBack(disks, info, geometry));
    EXPECT_STREQ("OK CipherFile", reinterpret_cast<const char*>(info.SectorText.data()));
    EXPECT_EQ("DECO", good->Password("DECO"));
    EXPECT_EQ("ACCE", good->Password("ACCE"));
    ASSERT_EQ(0, ReadSlotHeaders(disks, info, geometry, copies));
    // After CipherFile, slot 7's header begins with the tag "Brimvocf" instead of the project's
    // own.
    EXPECT_EQ(0, std::memcmp(copies.SlotHeaderCopies[7].data(), "Brimvocf", 8));
}

TEST_F(FuseHandheld, FaultsEndWithoutAFalseSuccess)
{
    LinuxDiskSystem disks(Locations());
    TDiskInfo info;
    HandheldGeometry geometry;
    ASSERT_EQ(0, FindHandheld(disks, info, geometry));

    // The id changes behind the link, so the info from the search no longer matches. Enabling and
    // opening fail, and not one raw write reaches the device.
    good->ChangeId({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const int writesBefore = good->RawWrites();
    EXPECT_EQ(-1, EnableUserWrite(disks, info));
    EXPECT_FALSE(OpenHandheld(disks, info));
    EXPECT_EQ(writesBefore, good->RawWrites());
}

// Changes only the good handheld: its user marker starts set, so no write-enable round takes
// place, and its fourth read fails.
class FuseHandheldFailingRead : public FuseHandheld {
protected:
    HandheldSettings GoodSettings() const override
    {
        HandheldSettings s;
        s.UserMarkerSet = true;
        s.FailReadAt = 4;  // search, checked open, first reply, then the second
        return s;
    }
};

TEST_F(FuseHandheldFailingRead, SecondReplyReadErrorFailsAfterTheFirstHalf)
{
    LinuxDiskSystem disks(Locations());
    TDiskInfo info;
    HandheldGeometry geometry;
    ASSERT_EQ(0, FindHandheld(disks, info, geometry));
    std::unique_ptr<RawDisk> disk = OpenHandheld(disks, info);
    ASSERT_TRUE(disk);
    Sector read{};
    // The reply arrives in two reads; a failure on the second must fail the whole read even though
    // the first half came through.
    EXPECT_EQ(-1, ReadToBuffer(*disk, read.data(), 0xC000));
}

}  // namespace
