// Update files and their way into the handheld's update slots, against the
// simulated handheld in-process: the file checks, the slot layout as the
// handheld's boot program reads it back, and the lines of the result list.

#include "FirmwareUpdate.h"
#include "Handheld.h"
#include "RecordingHost.h"
#include "SimDisks.h"
#include "TestFiles.h"
#include "UpdateFiles.h"
#include "UpdateSlots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

using namespace brimvo;
using handheldsim::Handheld;
using handheldsim::HandheldSettings;
using handheldtest::MakeVkp;
using handheldtest::RecordingHost;
using handheldtest::SimDisks;
using handheldtest::WriteVkp;
using testsupport::Bytes;
using Reason = UpdateFileError::Reason;

// The update as the window runs it: the search, then, once the operator has
// chosen path, the rest. False when either stopped.
bool SearchAndUpdate(RecordingHost& host, HandheldSession& session, std::uint32_t k, const std::string& path)
{
    // The && stops before the slot is touched when the search fails, so a failed search leaves
    // only its own lines and an unchanged update area.
    return SearchAndEnableWrite(host, session, true) && UpdateHandheldSlot(host, session, k, path);
}

TEST(ReadUpdateFile, KeepsHeaderAndInformationAndZeroFillsTheLastSector)
{
    testsupport::TempFolder folder;
    struct Case {
        std::size_t length;
        std::uint32_t sectors;
    };
    // Code takes length / 512 + 1 sectors, capped at 480: 1000 bytes give 1 + 1 = 2, and 1024
    // gives 2 + 1 = 3, a whole zero sector more. The longest code and one byte less both take 480.
    for (const Case c : {Case{1000, 2}, Case{1024, 3}, Case{UpdateCodeMaxBytes - 1, 480}, Case{UpdateCodeMaxBytes, 480}}) {
        SCOPED_TRACE(c.length);
        const auto parts = MakeVkp(c.length, 7);
        WriteVkp(folder.File("f.vkp"), parts);
        const UpdateFile file = ReadUpdateFile(folder.File("f.vkp"));
        EXPECT_EQ(c.sectors, file.CodeSectorCount());
        // Code is padded out to whole 512-byte sectors, so its size is the sector count times 512.
        ASSERT_EQ(std::size_t{c.sectors} * 512, file.Code.size());
        EXPECT_EQ(parts.code, Bytes(file.Code.begin(), file.Code.begin() + c.length));
        for (std::size_t i = c.length; i < file.Code.size(); ++i)
            ASSERT_EQ(0, file.Code[i]) << "byte " << i << " past the code";
        // The header sector is 512 bytes: the file's 128 header bytes, then its 256 information
        // bytes, then 128 zero bytes.
        const auto sector = file.HeaderSector();
        EXPECT_EQ(parts.header, Bytes(sector.begin(), sector.begin() + 128));
        EXPECT_EQ(parts.info, Bytes(sector.begin() + 128, sector.begin() + 384));
        EXPECT_EQ(Bytes(128, 0), Bytes(sector.begin() + 384, sector.end()));
    }
}

TEST(ReadUpdateFile, RefusesWhatCannotBeAnUpdate)
{
    testsupport::TempFolder folder;
    const Bytes good = WriteVkp(folder.File("good.vkp"), MakeVkp(3000, 1));
    // Puts the code length into bytes 20 to 23 of the 384-byte header, lowest byte first.
    auto withLength = [&](std::uint32_t length) {
        Bytes bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[20 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        return bytes;
    };
    Bytes wrongMagic = good;
    wrongMagic[7] = 'E';
    // The file is made as long as its length field claims, so the only thing wrong with it is the
    // length itself: the error is TooLong, not Truncated.
    Bytes oversized = withLength(UpdateCodeMaxBytes + 1);
    oversized.resize(384 + UpdateCodeMaxBytes + 1, 0x11);
    // One extra byte gives SizeMismatch, while one missing byte (code cut short) gives Truncated.
    Bytes longer = good;
    longer.push_back(0);
    struct Case {
        const char* name;
        Bytes bytes;
        Reason reason;
    };
    // Both "no code" and "zero length" are exactly 384 bytes. With the real length of 3000 still
    // in the header the file is Truncated; only a length of 0 gives NoCode.
    const Case cases[] = {
        {"header cut short", Bytes(good.begin(), good.begin() + 300), Reason::Truncated},
        {"code cut short", Bytes(good.begin(), good.end() - 1), Reason::Truncated},
        {"trailing bytes", longer, Reason::SizeMismatch},
        {"wrong magic", wrongMagic, Reason::WrongMagic},
        {"no code", Bytes(good.begin(), good.begin() + 384), Reason::Truncated},
        {"zero length", [&] { Bytes b = withLength(0); b.resize(384); return b; }(), Reason::NoCode},
        {"oversized", oversized, Reason::TooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(folder.File("bad.vkp"), c.bytes);
        // Reaching ADD_FAILURE means the file was accepted. A refusal is caught and its reason is
        // compared, and what() is printed if the reason is wrong.
        try {
            ReadUpdateFile(folder.File("bad.vkp"));
            ADD_FAILURE() << "accepted";
        } catch (const UpdateFileError& error) {
            EXPECT_EQ(c.reason, error.reason()) << error.what();
        }
    }
    // A file that does not exist is refused with the same exception type as a malformed one.
    EXPECT_THROW(ReadUpdateFile(folder.File("missing.vkp")), UpdateFileError);
}

class UpdateSlot : public ::testing::Test {
protected:
    // The result is dropped: the tests look at the host's lines and at the handheld's store
    // instead.
    void Update(std::uint32_t k) { SearchAndUpdate(host, sim.session, k, updateFile); }

    // Writes a file of length bytes, updates slot k with it and returns what
    // the handheld then finds in slot found.
    std::optional<handheldsim::UpdateSlotContent> UpdateWith(const char* name, std::size_t length, std::uint32_t k,
                                                             std::uint32_t found, handheldtest::VkpParts& parts)
    {
        parts = MakeVkp(length, k + 1);
        updateFile = folder.File(name);
        WriteVkp(updateFile, parts);
        Update(k);
        std::string why;
        // Reads slot found back the way the handheld's boot program does; why says what is wrong
        // when nothing usable is there.
        auto content = handheldsim::FirmwareInUpdateSlot(handheld, found, why);
        EXPECT_TRUE(content) << why;
        return content;
    }

    // The update area is untouched: every header sector and every first code
    // sector still erased.
    void ExpectNothingWritten()
    {
        // 0xFF fills an erased sector.
        handheldsim::Sector erased;
        erased.fill(0xFF);
        // Each of the 16 slots has its first code sector at its base and its header sector at base
        // + 480, so these two show whether any write reached a slot.
        for (std::uint32_t k = 0; k < 16; ++k) {
            EXPECT_EQ(erased, handheld.StoreSector(handheld.UpdateBase(k) + 480)) << k;
            EXPECT_EQ(erased, handheld.StoreSector(handheld.UpdateBase(k))) << k;
        }
    }

    testsupport::TempFolder folder;
    handheldtest::SimHandheld sim;
    Handheld& handheld = sim.handheld;
    RecordingHost host;
    std::string updateFile;
};

TEST_F(UpdateSlot, WritesTheFileIntoTheChosenSlotAsTheHandheldReadsIt)
{
    handheldtest::VkpParts parts;
    // 5000 bytes take 5000 / 512 + 1 = 10 code sectors, numbered 0 to 9.
    const auto found = UpdateWith("new firmware.vkp", 5000, 3, 3, parts);
    ASSERT_TRUE(found);
    EXPECT_EQ(parts.code, found->Code);
    EXPECT_EQ(parts.header, Bytes(found->Header.begin(), found->Header.end()));
    EXPECT_EQ(parts.info, Bytes(found->Info.begin(), found->Info.end()));
    // length / 512 + 1 sectors, the rest of the last one zero.
    EXPECT_EQ(0, handheld.StoreSector(handheld.UpdateBase(3) + 9)[5000 - 9 * 512]);
    // Sector 10 is past the code and stays erased.
    EXPECT_EQ(0xFF, handheld.StoreSector(handheld.UpdateBase(3) + 10)[0]);
    std::string why;
    // The slot next to the chosen one gets nothing.
    EXPECT_FALSE(handheldsim::FirmwareInUpdateSlot(handheld, 2, why));

    // The lines number slots from 1, so slot 3 shows as Slot4.
    const std::vector<std::string> expected = {
        "File To Download:" + updateFile,
        "File:" + updateFile + "Download To Slot4Ok!!!",
        "Please turn the flash loader off,then turn on with hold the key '8', enter BIOS in flash loader. Select "
        "Update System"};
    EXPECT_EQ(expected, host.lines);
}

TEST_F(UpdateSlot, TheLongestCodeFillsExactly480Sectors)
{
    host.language = 0;
    handheldtest::VkpParts parts;
    const auto found = UpdateWith("full.vkp", UpdateCodeMaxBytes, 15, 15, parts);
    ASSERT_TRUE(found);
    EXPECT_EQ(parts.code, found->Code);
    // The sector after the code is the header; nothing beyond it.
    EXPECT_EQ(0xFF, handheld.StoreSector(handheld.UpdateBase(15) + 481)[0]);
    const std::vector<std::string> expected = {
        "已选择下载的文件:" + updateFile, "文件:" + updateFile + "下载到Slot16完成",
        "请保持按住'8'键后，将手持机上电开机，进入手持机BIOS程序管理器，选'更换程序'更换和升级手持机软件"};
    EXPECT_EQ(expected, host.lines);
}

TEST(UpdateMiniSlot, AMiniHandheldAlwaysTakesSlotOne)
{
    testsupport::TempFolder folder;
    HandheldSettings mini;
    mini.DeviceTypeName = "mini417";
    handheldtest::SimHandheld sim(mini);
    RecordingHost host;
    const std::string path = folder.File("m.vkp");
    const auto parts = MakeVkp(700, 9);
    WriteVkp(path, parts);
    // A slot of 9 is asked for, yet the mini handheld's update is found in slot 0 and reported as
    // Slot1. Its closing line is also different.
    SearchAndUpdate(host, sim.session, 9, path);
    std::string why;
    const auto found = handheldsim::FirmwareInUpdateSlot(sim.handheld, 0, why);
    ASSERT_TRUE(found) << why;
    EXPECT_EQ(parts.code, found->Code);
    ASSERT_EQ(3u, host.lines.size());
    EXPECT_EQ("File:" + path + "Download To Slot1Ok!!!", host.lines[1]);
    EXPECT_EQ("Pls Press the Key to Update firmware", host.lines[2]);
}

TEST_F(UpdateSlot, RefusedFilesWriteNothingAndSaySo)
{
    const Bytes good = WriteVkp(folder.File("good.vkp"), MakeVkp(2000, 4));
    struct Case {
        const char* name;
        Bytes bytes;
        std::string line;
    };
    Bytes wrongMagic = good;
    wrongMagic[0] = 'V';
    Bytes oversized = good;
    // good's length is 2000 = 0x7D0 in bytes 20 and 21; setting byte 22 to 0x04 makes it 0x407D0.
    // The resize makes the file as long as that length claims, so the refusal is for the length
    // and not for truncation.
    oversized[22] = 0x04;  // 0x407D0 bytes
    oversized.resize(384 + 0x407D0, 0x5A);
    const Case cases[] = {
        {"truncated", Bytes(good.begin(), good.end() - 100), "the file is truncated"},
        {"oversized", oversized, "the code is longer than 0x3C000 bytes"},
        {"wrong magic", wrongMagic, "not an update file for the Pocklar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updateFile = folder.File(std::string(c.name) + ".vkp");
        testsupport::WriteFile(updateFile, c.bytes);
        Update(0);
        // The file line comes first, so the refusal follows the file's checks and not its name.
        const std::vector<std::string> expected = {"File To Download:" + updateFile,
                                                   "Update file refused, nothing written:" + c.line};
        EXPECT_EQ(expected, host.lines);
        ExpectNothingWritten();
    }
}

// Only a name that ends in ".vkp" exactly is taken; any other is refused
// with a line of its own in the list the update has just cleared: a ".vkp"
// in another case is told about its case, any other name that an update
// file is a ".vkp" file.
TEST_F(UpdateSlot, OnlyALowerCaseVkpNameIsTakenAndAnyOtherIsRefusedWithALine)
{
    struct Case {
        int language;
        const char* name;
        const char* refusal;
    };
    const Case cases[] = {
        {1, "UPPER.VKP", "An update file needs a lower-case extension (.vkp):"},
        {0, "UPPER.VKP", "升级文件的扩展名须为小写(.vkp):"},
        {1, "mixed.Vkp", "An update file needs a lower-case extension (.vkp):"},
        {1, "loader.bin", "An update file is a .vkp file:"},
        {0, "loader.bin", "升级文件须为.vkp文件:"},
        {1, "loader.vkp.bak", "An update file is a .vkp file:"},
        {0, "loader", "升级文件须为.vkp文件:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.language = c.language;
        // The stale line must be gone afterwards: a refused name clears the list and leaves only
        // its own line.
        host.lines = {"earlier"};
        updateFile = folder.File(c.name);
        // The content is a valid update, so only the name decides the refusal.
        WriteVkp(updateFile, MakeVkp(600, 2));
        Update(0);
        EXPECT_EQ(std::vector<std::string>{c.refusal + updateFile}, host.lines);
        ExpectNothingWritten();
    }
}

// A write that fails leaves the slot without an update header, even where an
// earlier update had been complete, and nothing is reported as done.
TEST(UpdateSlotFailure, AFailedWriteLeavesNoUsableUpdateAndNoOkLine)
{
    testsupport::TempFolder folder;
    HandheldSettings settings;
    settings.UserMarkerSet = true;  // no write-enable records: writes count from the update's own
    // Blank header (2 records), then code sectors of 2 records each: the
    // fourth code sector of the second update fails.
    const int firstUpdate = 2 + 2 * 4 + 2;
    // 21 = the 12 of the first update, then the second update's blank header (2) and its first
    // three code sectors (6), then the first record of the fourth. 4000 bytes take 8 code sectors,
    // so that sector exists.
    settings.FailWriteAt = firstUpdate + 2 + 2 * 3 + 1;
    handheldtest::SimHandheld sim(settings);
    Handheld& handheld = sim.handheld;
    HandheldSession& session = sim.session;
    RecordingHost host;

    const std::string oldFile = folder.File("old.vkp");
    WriteVkp(oldFile, MakeVkp(1800, 1));
    SearchAndUpdate(host, session, 6, oldFile);
    std::string why;
    ASSERT_TRUE(handheldsim::FirmwareInUpdateSlot(handheld, 6, why)) << why;
    ASSERT_EQ(firstUpdate, handheld.RawWrites());

    const std::string newFile = folder.File("new.vkp");
    WriteVkp(newFile, MakeVkp(4000, 2));
    SearchAndUpdate(host, session, 6, newFile);
    const std::vector<std::string> expected = {"File To Download:" + newFile, "File:" + newFile + "Download Error!!!"};
    EXPECT_EQ(expected, host.lines);
    // The old complete update in slot 6 is gone too: its header was blanked before the failing
    // write.
    EXPECT_FALSE(handheldsim::FirmwareInUpdateSlot(handheld, 6, why));
}

TEST(EnableUpdateDriverDisk, LiftsTheDriveDiskProtectionOrSaysItFailed)
{
    // When the handheld ignores the request, the marker stays unset and the failure line is shown.
    // Language 0 still gets these English lines.
    for (const bool answered : {true, false}) {
        HandheldSettings settings;
        settings.UserMarkerSet = true;
        settings.IgnoreAnswers = !answered;
        handheldtest::SimHandheld sim(settings);
        RecordingHost host;
        host.language = 0;
        EnableUpdateDriverDisk(host, sim.session);
        EXPECT_EQ(answered, sim.handheld.DriveMarker());
        EXPECT_EQ(std::vector<std::string>{answered ? "Ok,The write protect of RV417DRV disk is disable now...."
                                                    : "Fail to disable write protect of RV417DRV disk"},
                  host.lines);
    }
}

TEST(EnableUpdateDriverDisk, WithoutAHandheldSaysNothing)
{
    handheldtest::SimHandheld sim;
    SimDisks none;
    // SimDisks none lists no disk; only the simulator's info and geometry are borrowed, and no
    // handheld is reached.
    HandheldSession empty{none, sim.info, sim.geometry};
    RecordingHost host;
    host.language = 0;
    EnableUpdateDriverDisk(host, empty);
    EXPECT_TRUE(host.lines.empty());
    // Unlike the search, this leaves the loader name unset, with no not-found text.
    EXPECT_TRUE(host.loaderName.empty());
}

}  // namespace
