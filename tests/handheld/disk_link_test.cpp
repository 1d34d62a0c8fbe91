// The handheld disk link against the simulated handheld, in-process: the
// search, every command, the write-enable rounds and the injected faults.

#include "DiskLink.h"
#include "Helpers.h"
#include "Handheld.h"
#include "SimDisks.h"
#include "TestFiles.h"
#include "TestProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace brimvo;
using handheldsim::Handheld;
using handheldsim::HandheldSettings;
using handheldtest::SimDisks;
using testsupport::Bytes;
using testsupport::RandomBytes;

// Default settings with only the last of the 12 id bytes set. Handhelds in one test can then be
// told apart; WithId(4) gives an id text ending in "04".
HandheldSettings WithId(std::uint8_t last)
{
    HandheldSettings s;
    s.Id[11] = last;
    return s;
}

// What one search returned, together with the info and geometry it filled in.
struct Found {
    int result;
    TDiskInfo info;
    HandheldGeometry geometry;
};

Found Search(DiskSystem& disks)
{
    // DevicePath is preset to a marker so a test can see whether a failed search wrote to info.
    Found f{};
    f.info.DevicePath = "untouched";
    f.result = FindHandheld(disks, f.info, f.geometry);
    return f;
}

// Waits (bounded) until the handheld is found again or the time is up.
int SearchUntilBack(DiskSystem& disks, TDiskInfo& info, HandheldGeometry& geometry,
                    std::chrono::seconds limit = std::chrono::seconds(10))
{
    // Polls every 100 ms until the limit and returns the last result. A handheld still away when
    // time runs out gives -2.
    const auto end = std::chrono::steady_clock::now() + limit;
    int result = FindHandheld(disks, info, geometry);
    while (result != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        result = FindHandheld(disks, info, geometry);
    }
    return result;
}

TEST(FindHandheld, RefusesEveryDiskThatIsNotAHandheldAndTakesTheFirstThatIs)
{
    HandheldSettings wrongSize = WithId(1);
    wrongSize.DiskSize = HandheldDiskSize - 512;
    HandheldSettings fixed = WithId(2);
    fixed.Removable = false;
    HandheldSettings badSignature = WithId(3);
    badSignature.BadSignature = true;
    // Only the fourth disk added qualifies first: a has the wrong size, b is fixed and c has a bad
    // signature. second would also pass, but the search stops at the first match.
    Handheld a(wrongSize), b(fixed), c(badSignature), good(WithId(4)), second(WithId(5));

    SimDisks disks;
    for (Handheld* h : {&a, &b, &c, &good, &second})
        disks.Add(*h);
    const Found f = Search(disks);
    ASSERT_EQ(0, f.result);
    // Simulated drives are named "sim" plus their index in the order they were added.
    EXPECT_EQ("sim3", f.info.DevicePath);
    EXPECT_EQ(3, f.info.DriveNumber);
    EXPECT_EQ("4E2107331980A55A0042C304", f.info.IdText);
    // Removable media and the exact handheld size are two of the checks the refused disks fail.
    EXPECT_EQ(RemovableMedia, f.info.MediaType);
    EXPECT_EQ(HandheldDiskSize, f.info.DiskSize);
    EXPECT_EQ("Uni417", f.info.DeviceTypeName);
    EXPECT_STREQ("Ready", reinterpret_cast<const char*>(f.info.SectorText.data()));
    // The default device type gives the 16-slot geometry.
    EXPECT_EQ(16u, f.geometry.SlotCount);
}

TEST(FindHandheld, FailuresLeaveInfoAndGeometryAsTheyWere)
{
    SimDisks none;
    // No disks at all gives -1; disks that exist but are all refused give -2, as below.
    EXPECT_EQ(-1, Search(none).result);

    HandheldSettings badSignature;
    badSignature.BadSignature = true;
    Handheld bad(badSignature);
    SimDisks disks;
    disks.Add(bad);
    const Found f = Search(disks);
    EXPECT_EQ(-2, f.result);
    EXPECT_EQ("untouched", f.info.DevicePath);
    // The geometry keeps its zero slot count, so nothing of the refused disk leaks into it.
    EXPECT_EQ(0u, f.geometry.SlotCount);
}

TEST(FindHandheld, DeviceTypeChoosesTheGeometry)
{
    struct Case {
        std::string deviceType;
        std::string shown;
        std::uint32_t slots;
        std::uint32_t slot0Base;
    };
    // Lower-case "mini417" gives one slot at sector 0x200. "Mini417", "Xmini" and "Uni417" keep 16
    // slots from 0xC000. An empty name is shown as the default name.
    const Case cases[] = {
        {"", DefaultDeviceTypeName, 16, 0xC000},
        {"mini417", "mini417", 1, 0x200},
        {"Mini417", "Mini417", 16, 0xC000},
        {"Xmini", "Xmini", 16, 0xC000},
        {"Uni417", "Uni417", 16, 0xC000},
    };
    for (const Case& c : cases) {
        HandheldSettings s;
        s.DeviceTypeName = c.deviceType;
        Handheld handheld(s);
        SimDisks disks;
        disks.Add(handheld);
        const Found f = Search(disks);
        ASSERT_EQ(0, f.result) << c.deviceType;
        EXPECT_EQ(c.shown, f.info.DeviceTypeName);
        EXPECT_EQ(c.slots, f.geometry.SlotCount) << c.deviceType;
        EXPECT_EQ(c.slot0Base, SlotBase(f.geometry, 0)) << c.deviceType;
    }
    HandheldGeometry sixteen = GeometryForDeviceType("Uni");
    // Slots are 2048 sectors apart, so slot 5 starts at 0xC000 + 10240 = 0xE800. Update areas are
    // 512 apart from 0xA000, so area 3 is at 0xA600. The one-slot geometry puts its update area at
    // 0.
    EXPECT_EQ(0xC000u + 2048 * 5, SlotBase(sixteen, 5));
    EXPECT_EQ(0xA000u + 512 * 3, UpdateBase(sixteen, 3));
    EXPECT_EQ(0u, UpdateBase(GeometryForDeviceType("mini"), 0));
}

TEST(FindHandheld, DeviceTypeWithoutTerminatorIsCutAtItsField)
{
    HandheldSettings s;
    s.UnterminatedDeviceType = true;
    Handheld handheld(s);
    SimDisks disks;
    disks.Add(handheld);
    const Found f = Search(disks);
    ASSERT_EQ(0, f.result);
    // The device type field is 64 bytes long. Filled with 'M' and no terminator, the name stops at
    // 64 characters instead of running past the field.
    EXPECT_EQ(std::string(64, 'M'), f.info.DeviceTypeName);
}

TEST(CommandSector, LayoutOfEveryCommand)
{
    Handheld handheld;
    SimDisks disks;
    disks.Add(handheld);
    // The commands are sent to a recorder below, not to this disk; it only supplies a found
    // handheld setup.
    std::unique_ptr<RawDisk> disk = disks.OpenExclusive("sim0");
    const Bytes block = RandomBytes(448, 9);

    struct Sent {
        const char* name;
        std::uint32_t argument;
        std::size_t parameterBytes;
        // Captureless lambdas, so each converts to a plain function pointer in the table.
        int (*send)(RawDisk&, const Bytes&);
    };
    // WritePwd's argument is its tag packed little-endian: "DECO" is 0x4F434544 and "WREN" is
    // 0x4E455257. Its parameter block is 448 bytes; the other commands take 64.
    const Sent cases[] = {
        {"CipherFile", 3, 64, [](RawDisk& d, const Bytes& b) { return CipherFile(d, 3, b.data()); }},
        {"StartIsp", 15, 64, [](RawDisk& d, const Bytes& b) { return StartIsp(d, 15, b.data()); }},
        {"WritePwd", 0x4F434544, 448,
         [](RawDisk& d, const Bytes& b) { return WritePwd(d, PasswordTag("DECO"), b.data()); }},
    };
    for (const Sent& c : cases) {
        // A RawDisk that keeps the last sector written and its offset, and fails every read.
        // Because each call must still return 0, a command may write but must not read.
        struct Recorder : RawDisk {
            Sector written{};
            std::uint64_t offset = 0;
            std::uint64_t Size() override { return HandheldDiskSize; }
            bool ReadSector(std::uint64_t, std::uint8_t*) override { return false; }
            bool WriteSector(std::uint64_t at, const std::uint8_t* s) override
            {
                offset = at;
                std::memcpy(written.data(), s, written.size());
                return true;
            }
        } recorder;
        ASSERT_EQ(0, c.send(recorder, block));
        // Every command goes to the same command place.
        EXPECT_EQ(CommandPlaceOffset, recorder.offset);
        // Layout checked: the name, NUL-padded to 32 bytes; the argument little-endian at byte 32;
        // the parameters from byte 64; zeros after them to the end of the sector.
        EXPECT_STREQ(c.name, reinterpret_cast<const char*>(recorder.written.data()));
        EXPECT_TRUE(std::all_of(recorder.written.begin() + std::strlen(c.name), recorder.written.begin() + 32,
                                [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(c.argument, ReadU32LE(recorder.written.data() + 32)) << c.name;
        EXPECT_EQ(0, std::memcmp(recorder.written.data() + 64, block.data(), c.parameterBytes)) << c.name;
        EXPECT_TRUE(std::all_of(recorder.written.begin() + 64 + static_cast<long>(c.parameterBytes),
                                recorder.written.end(), [](std::uint8_t b) { return b == 0; }))
            << c.name;
    }
    EXPECT_EQ(0x4E455257u, PasswordTag("WREN"));
}

// Before each test, a handheld is found, write-enabled and opened. After StartIsp or CipherFile it
// stays away for an hour, so every test brings it back with ComeBack.
class EnabledHandheld : public ::testing::Test {
protected:
    static HandheldSettings AwayUntilToldBack()
    {
        HandheldSettings s;
        s.AwayTime = std::chrono::hours(1);
        return s;
    }

    void SetUp() override
    {
        disks.Add(handheld);
        const Found f = Search(disks);
        ASSERT_EQ(0, f.result);
        info = f.info;
        geometry = f.geometry;
        ASSERT_EQ(0, EnableUserWrite(disks, info));
        disk = OpenHandheld(disks, info);
        ASSERT_TRUE(disk);
    }

    // Members are destroyed in reverse order: the open disk first, the handheld last, after the
    // disks that were given it.
    Handheld handheld{AwayUntilToldBack()};
    SimDisks disks;
    TDiskInfo info;
    HandheldGeometry geometry;
    std::unique_ptr<RawDisk> disk;
};

TEST_F(EnabledHandheld, WrittenSectorsReadBackInTwoHalves)
{
    const Bytes data = RandomBytes(512 * 3, 21);
    for (std::uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(0, WriteToBuffer(*disk, data.data() + 512 * i, 0xC000 + i));
    for (std::uint32_t i = 0; i < 3; ++i) {
        // StoreSector shows what the handheld committed, which checks the write apart from the
        // read path.
        const handheldsim::Sector stored = handheld.StoreSector(0xC000 + i);
        EXPECT_EQ(0, std::memcmp(stored.data(), data.data() + 512 * i, 512)) << i;
        Sector read{};
        // The read comes back in two replies, one per half sector, and must join them in order.
        ASSERT_EQ(0, ReadToBuffer(*disk, read.data(), 0xC000 + i));
        EXPECT_EQ(0, std::memcmp(read.data(), data.data() + 512 * i, 512)) << i;
    }
}

TEST_F(EnabledHandheld, PasswordsAreStoredUnderTheirTags)
{
    for (const char* tag : {"DECO", "ACCE", "VERI"}) {
        const std::string password = std::string("pw-") + tag;
        ASSERT_EQ(0, WritePwd(*disk, PasswordTag(tag), handheldtest::PasswordBlock(password).data()));
        EXPECT_EQ(password, handheld.Password(tag));
    }
}

TEST_F(EnabledHandheld, SlotHeadersAreCopiedForEverySlot)
{
    for (std::uint32_t i = 0; i < 16; ++i) {
        handheldsim::Sector header{};
        header.fill(static_cast<std::uint8_t>(i));
        std::memcpy(header.data(), "Brimvopf", 8);
        // Byte 383 of the sector is the last byte of the info copy, which starts at 128 and is 256
        // long.
        header[383] = 0xEE;
        // The header sector sits 1024 sectors into each slot. The copies take its first 128 bytes
        // and the 256 after them, so header byte 127 and info byte 0 both hold the slot number as
        // fill.
        handheld.PutStoreSector(SlotBase(geometry, i) + 1024, header);
    }
    SlotCopies copies;
    ASSERT_EQ(0, ReadSlotHeaders(disks, info, geometry, copies));
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(0, std::memcmp(copies.SlotHeaderCopies[i].data(), "Brimvopf", 8));
        EXPECT_EQ(i, copies.SlotHeaderCopies[i][127]);
        EXPECT_EQ(i, copies.SlotInfoCopies[i][0]);
        EXPECT_EQ(0xEE, copies.SlotInfoCopies[i][255]);
    }
}

TEST_F(EnabledHandheld, CipherFileTakesTheDiskAwayAndItComesBackWithItsResult)
{
    const auto project = handheldtest::BuildProject(RandomBytes(128 * 3, 9), "", info.IdText);
    ASSERT_EQ(0, handheldtest::DownloadProject(*disk, geometry, 2, project));
    std::uint8_t block[64] = {};
    // The block's first word repeats the slot number, and the rest of the block is zero.
    WriteU32LE(block, 2);
    ASSERT_EQ(0, CipherFile(*disk, 2, block));
    disk.reset();

    // Away until it comes back (at once here, so no timing is assumed).
    EXPECT_EQ(-2, Search(disks).result);
    handheld.ComeBack();
    ASSERT_EQ(0, SearchUntilBack(disks, info, geometry));
    EXPECT_STREQ("OK CipherFile", reinterpret_cast<const char*>(info.SectorText.data()));
    // The new header tag is read straight from the handheld's store, not through the link.
    EXPECT_EQ(0, std::memcmp(handheld.StoreSector(SlotBase(geometry, 2) + 1024).data(), "Brimvocf", 8));
}

// Each project built with a password that selects one cipher mode; the
// handheld deciphers it with the password it was sent and checks its digest.
TEST_F(EnabledHandheld, StartIspAcceptsProjectsOfEveryCipherMode)
{
    const Bytes plain = RandomBytes(128 * 37, 4);
    // "NO" means the project is built and sent with an empty password, like "". "Kx" starts with a
    // letter (mode 0), and "5abc" is one of the plain modes.
    const char* passwords[] = {"", "Kx", "0abc", "1abc", "2abc", "3abc", "5abc", "NO"};
    int programmed = 0;
    for (const char* password : passwords) {
        SCOPED_TRACE(std::string("password \"") + password + "\"");
        const std::string sent = std::string(password) == "NO" ? "" : password;
        const auto project = handheldtest::BuildProject(plain, sent, info.IdText);
        // Writing must be enabled and the disk reopened every round, because the handheld comes
        // back as a new disk.
        ASSERT_EQ(0, EnableUserWrite(disks, info));
        disk = OpenHandheld(disks, info);
        ASSERT_TRUE(disk);
        ASSERT_EQ(0, handheldtest::DownloadProject(*disk, geometry, 4, project));
        ASSERT_EQ(0, WritePwd(*disk, PasswordTag("VERI"), handheldtest::PasswordBlock(sent).data()));
        const std::uint8_t zero[64] = {};
        ASSERT_EQ(0, StartIsp(*disk, 4, zero));
        disk.reset();
        handheld.ComeBack();
        ASSERT_EQ(0, SearchUntilBack(disks, info, geometry));
        ++programmed;
        EXPECT_EQ("OK ISP", std::string(reinterpret_cast<const char*>(info.SectorText.data())));
        // The chip count rises by exactly one for each accepted project.
        EXPECT_EQ(programmed, handheld.ChipsProgrammed());
    }
}

// Each case runs StartIsp on slot 0; a case that downloads puts a fresh
// project there first, one that does not programs what the slot holds.
TEST_F(EnabledHandheld, StartIspRefusesAWrongPasswordAndAnExhaustedCount)
{
    const Bytes plain = RandomBytes(128 * 8, 8);
    struct Case {
        bool download;
        std::string builtWith, sent;
        std::uint32_t limit;
        std::string result;
        int chipsProgrammed;  // in all, after the case
    };
    // Order matters here. Cases that skip the download run the project the previous case left in
    // slot 0, using up its remaining count: limit 1 allows one run, and limit 2 allows two before
    // "count limit reached".
    const Case cases[] = {
        {true, "1right", "1wrong", 0xFFFFFFFF, "ISP: digest error", 0},
        {true, "0right", "", 0xFFFFFFFF, "ISP: digest error", 0},
        {true, "", "", 1, "OK ISP", 1},
        {false, "", "", 1, "ISP: count limit reached", 1},
        {true, "", "", 2, "OK ISP", 2},
        {false, "", "", 2, "OK ISP", 3},
        {false, "", "", 2, "ISP: count limit reached", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        ASSERT_EQ(0, EnableUserWrite(disks, info));
        disk = OpenHandheld(disks, info);
        ASSERT_TRUE(disk);
        if (c.download) {
            const auto project = handheldtest::BuildProject(plain, c.builtWith, info.IdText, c.limit);
            ASSERT_EQ(0, handheldtest::DownloadProject(*disk, geometry, 0, project));
        }
        ASSERT_EQ(0, WritePwd(*disk, PasswordTag("VERI"), handheldtest::PasswordBlock(c.sent).data()));
        const std::uint8_t zero[64] = {};
        ASSERT_EQ(0, StartIsp(*disk, 0, zero));
        disk.reset();
        handheld.ComeBack();
        ASSERT_EQ(0, SearchUntilBack(disks, info, geometry));
        EXPECT_EQ(c.result, std::string(reinterpret_cast<const char*>(info.SectorText.data())));
        EXPECT_EQ(c.chipsProgrammed, handheld.ChipsProgrammed());
    }
}

TEST(WriteEnable, RoundsAndTheirOutcomes)
{
    struct Case {
        const char* name;
        bool userMarkerSet, driveMarkerSet, ignoreAnswers;
        bool drive;  // EnableDriveDiskWrite instead of EnableUserWrite
        int result;
        int rawWrites;  // records the programmer sent
    };
    // rawWrites counts the records the programmer sent: 2 for an answered round, 0 when the needed
    // marker is already set, and 8 when answers are ignored before giving up with -2. The user
    // marker does not stand in for the drive marker.
    const Case cases[] = {
        {"user, answered", false, false, false, false, 0, 2},
        {"drive, answered", false, false, false, true, 0, 2},
        {"user, already enabled", true, false, false, false, 0, 0},
        {"drive, already enabled", false, true, false, true, 0, 0},
        {"user marker does not enable the drive", true, false, false, true, 0, 2},
        {"answers ignored", false, false, true, false, -2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandheldSettings s;
        s.UserMarkerSet = c.userMarkerSet;
        s.DriveMarkerSet = c.driveMarkerSet;
        s.IgnoreAnswers = c.ignoreAnswers;
        Handheld handheld(s);
        SimDisks disks;
        disks.Add(handheld);
        Found f = Search(disks);
        ASSERT_EQ(0, f.result);
        EXPECT_EQ(c.result, c.drive ? EnableDriveDiskWrite(disks, f.info) : EnableUserWrite(disks, f.info));
        EXPECT_EQ(c.rawWrites, handheld.RawWrites());
        if (c.result == 0) {
            // On success the handheld's own marker for that kind of write must be set, not just
            // the result code.
            EXPECT_TRUE(c.drive ? handheld.DriveMarker() : handheld.UserMarker());
        }
    }
}

TEST(WriteEnable, AnotherDeviceOrSizeInItsPlaceIsNeitherAnsweredNorWritten)
{
    Handheld handheld(WithId(4));
    SimDisks disks;
    disks.Add(handheld);
    Found f = Search(disks);
    ASSERT_EQ(0, f.result);
    // The search's info still holds the old id, so enable and open refuse before writing anything
    // to the device.
    handheld.ChangeId(WithId(0x99).Id);
    EXPECT_EQ(-1, EnableUserWrite(disks, f.info));
    EXPECT_FALSE(OpenHandheld(disks, f.info));
    EXPECT_EQ(0, handheld.RawWrites());

    handheld.ChangeId(WithId(4).Id);
    // The same refusal happens when the id matches again but the disk size has changed.
    handheld.ChangeDiskSize(HandheldDiskSize * 2);
    EXPECT_EQ(-1, EnableUserWrite(disks, f.info));
    EXPECT_FALSE(OpenHandheld(disks, f.info));
    EXPECT_EQ(0, handheld.RawWrites());

    // A default info names no device, so both enables fail with -1.
    TDiskInfo empty;
    EXPECT_EQ(-1, EnableUserWrite(disks, empty));
    EXPECT_EQ(-1, EnableDriveDiskWrite(disks, empty));
}

TEST(WriteEnable, WritesAreOnlyCommittedOnceEnabled)
{
    Handheld handheld;
    SimDisks disks;
    disks.Add(handheld);
    Found f = Search(disks);
    ASSERT_EQ(0, f.result);
    std::unique_ptr<RawDisk> disk = OpenHandheld(disks, f.info);
    ASSERT_TRUE(disk);
    const Bytes data = RandomBytes(512, 2);
    ASSERT_EQ(0, WriteToBuffer(*disk, data.data(), 0xC000));
    // Without the enable, the write still returns 0, but the store keeps its initial 0xFF.
    EXPECT_EQ(0xFF, handheld.StoreSector(0xC000)[0]);
    disk.reset();

    ASSERT_EQ(0, EnableUserWrite(disks, f.info));
    disk = OpenHandheld(disks, f.info);
    // After EnableUserWrite and a fresh open, the same write is committed.
    ASSERT_EQ(0, WriteToBuffer(*disk, data.data(), 0xC000));
    EXPECT_EQ(0, std::memcmp(handheld.StoreSector(0xC000).data(), data.data(), 512));
}

TEST(DeviceFaults, FailedTransfersEndTheCommandAtOnce)
{
    struct Case {
        const char* name;
        int failReadAt, failWriteAt;
        bool read;  // ReadToBuffer, else WriteToBuffer
    };
    // The search takes read 1, the write enable reads 2-4 and writes 1-2, the
    // checked open read 5.
    const Case cases[] = {
        {"first reply read", 6, 0, true},
        {"second reply read, after the first half arrived", 7, 0, true},
        {"read record write", 0, 3, true},
        {"first half write", 0, 3, false},
        {"second half write", 0, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandheldSettings s;
        s.FailReadAt = c.failReadAt;
        s.FailWriteAt = c.failWriteAt;
        Handheld handheld(s);
        SimDisks disks;
        disks.Add(handheld);
        Found f = Search(disks);
        ASSERT_EQ(0, f.result);
        ASSERT_EQ(0, EnableUserWrite(disks, f.info));
        std::unique_ptr<RawDisk> disk = OpenHandheld(disks, f.info);
        ASSERT_TRUE(disk);
        Sector sector{};
        sector.fill(0x5A);
        // Whichever transfer fails, the command must return -1 at once rather than carry on.
        const int result = c.read ? ReadToBuffer(*disk, sector.data(), 0xC000)
                                  : WriteToBuffer(*disk, sector.data(), 0xC000);
        EXPECT_EQ(-1, result);
        if (!c.read) {
            EXPECT_EQ(0xFF, handheld.StoreSector(0xC000)[0]) << "a half-written sector was committed";
        }
    }
}

TEST(DeviceFaults, ADeviceComesBackByItselfAfterItsAwayTime)
{
    HandheldSettings s;
    // A 100 ms away time, so the device returns without ComeBack.
    s.AwayTime = std::chrono::milliseconds(100);
    Handheld handheld(s);
    SimDisks disks;
    disks.Add(handheld);
    Found f = Search(disks);
    ASSERT_EQ(0, f.result);
    std::unique_ptr<RawDisk> disk = OpenHandheld(disks, f.info);
    const std::uint8_t zero[64] = {};
    ASSERT_EQ(0, StartIsp(*disk, 0, zero));
    disk.reset();
    ASSERT_EQ(0, SearchUntilBack(disks, f.info, f.geometry));
    // Slot 0 holds no project, yet StartIsp returned 0: the outcome shows only in the sector text
    // after the return.
    EXPECT_STREQ("ISP: no project", reinterpret_cast<const char*>(f.info.SectorText.data()));
}

TEST(DeviceFaults, ADeviceThatNeverComesBackStaysNotFound)
{
    HandheldSettings s;
    s.NeverComesBack = true;
    s.AwayTime = std::chrono::milliseconds(0);
    Handheld handheld(s);
    SimDisks disks;
    disks.Add(handheld);
    Found f = Search(disks);
    ASSERT_EQ(0, f.result);
    std::unique_ptr<RawDisk> disk = OpenHandheld(disks, f.info);
    const std::uint8_t zero[64] = {};
    ASSERT_EQ(0, StartIsp(*disk, 0, zero));
    disk.reset();
    // A one-second limit is enough; a device set never to come back keeps the search at -2.
    EXPECT_EQ(-2, SearchUntilBack(disks, f.info, f.geometry, std::chrono::seconds(1)));
    // With the device gone for good, enabling write through its old info fails with -1.
    EXPECT_EQ(-1, EnableUserWrite(disks, f.info));
}

}  // namespace
