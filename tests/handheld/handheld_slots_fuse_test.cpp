// The handheld page's slot operations, without a window, against the
// simulated handheld served through FUSE on the real O_DIRECT path: every
// chip family built, checked by the Python checker, downloaded, uploaded
// back, enciphered by the handheld and programmed through StartIsp; and the
// faults that must end without anything reported as done.

#include "DiskLink.h"
#include "FuseServer.h"
#include "Handheld.h"
#include "HandheldSlots.h"
#include "Helpers.h"
#include "SerialNumbers.h"
#include "LinuxDisks.h"
#include "ProjectFamilies.h"
#include "TestFiles.h"
#include "TestProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

using namespace brimvo;
using handheldsim::Handheld;
using handheldsim::HandheldSettings;
using testsupport::Bytes;

// The result list as the window would show it.
class RecordingHost : public SlotHost {
public:
    // Every operation's visible output lands in lines, in order, so the tests read the same list
    // the window would show.
    void AddLine(const std::string& line) override { lines.push_back(line); }
    // A rewrite replaces the last line in place; on an empty list it simply appends, so the list
    // never underflows.
    void RewriteLastLine(const std::string& line) override
    {
        if (!lines.empty())
            lines.pop_back();
        lines.push_back(line);
    }
    void ClearLines() override { lines.clear(); }
    // A fresh listing starts with an empty first line; after a Find the tests expect "" at index 0
    // and the listing's first real line at index 1.
    void ShowFromTop() override { lines.insert(lines.begin(), ""); }
    // Keeps only the latest text, which is either the found handheld's IdText or the "Pocklar Not
    // Found!!!" text when the search fails.
    void ShowLoaderName(const std::string& text) override { loaderName = text; }
    // Boxes are kept as "caption: text" so a single string comparison covers both parts.
    void ShowMessageBox(const std::string& text, const std::string& caption) override
    {
        boxes.push_back(caption + ": " + text);
    }

    // The file named by the "Created File:" line.
    std::string Created() const
    {
        // Returns whatever follows the first line that starts with the prefix, with nothing
        // trimmed. Callers join it straight into "File:" + created + "Download Ok!!!", so it is
        // the path exactly as reported. It returns an empty string when no such line exists.
        const std::string head = "Created File:";
        for (const std::string& l : lines)
            if (l.starts_with(head))
                return l.substr(head.size());
        return {};
    }
    // Exact whole-line match. HasEnding below is used where a file name precedes the fixed text.
    bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // True if any line ends with tail. For example, "Download Ok!!!" matches whichever file name
    // comes before it.
    bool HasEnding(const std::string& tail) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(tail); });
    }
    // All lines joined with "\n"; it serves only as the failure message of an assertion.
    std::string All() const
    {
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        return all;
    }

    std::vector<std::string> lines;
    std::string loaderName;
    std::vector<std::string> boxes;
};

// Fixture that mounts a simulated handheld through FUSE and drives HandheldSlots against it. Start
// must run before any test body touches handheld, server or slots, because all three stay empty
// until then.
class SlotService : public ::testing::Test {
protected:
    // The steps run in a fixed order: folders, the handheld, the FUSE server that serves it, the
    // sys/block entry that makes it discoverable, and only then the slots object that searches for
    // it.
    void Start(HandheldSettings settings = {})
    {
        // The FUSE mount needs /dev/fuse; without it the test is skipped rather than failed.
        if (!handheldsim::FuseAvailable())
            GTEST_SKIP() << "/dev/fuse is missing: the FUSE-served handheld cannot be mounted here";
        std::filesystem::create_directories(mountPoint);
        std::filesystem::create_directories(uploads);
        // The away time is forced to 150 ms whatever the caller's settings held, so each wait for
        // the handheld's return stays short.
        settings.AwayTime = std::chrono::milliseconds(150);
        handheld.emplace(settings);
        // The server holds a pointer to the optional's handheld. Whenever the handheld is
        // replaced, the server has to go first, which is why the language loop below resets server
        // before handheld.
        server.emplace(mountPoint, handheldsim::FuseServer::Files{{"sdh", &*handheld}});
        // Publishes an sdh entry with the handheld's disk size under the fake sys/block tree that
        // disks reads, so a search finds the mounted file.
        handheldsim::WriteSysBlockEntry(sysBlock, "sdh", true, handheld->DiskSize());
        slots.emplace(disks, host);
        slots->Language = 1;
        // Language 1 gives the English lines these tests compare against, and Language 0 gives the
        // Chinese ones.
        slots->PassTime = std::chrono::milliseconds(5);
    }

    // Writes a password block under the given tag straight to the handheld, bypassing
    // HandheldSlots. It uses the disk of the last search, so the tests call it after FindLoader.
    // The ASSERTs inside return only from this helper.
    void SendPassword(const char* tag, const std::string& password)
    {
        ASSERT_EQ(0, EnableUserWrite(disks, slots->DiskInfo()));
        std::unique_ptr<RawDisk> disk = OpenHandheld(disks, slots->DiskInfo());
        ASSERT_TRUE(disk);
        ASSERT_EQ(0, WritePwd(*disk, PasswordTag(tag), handheldtest::PasswordBlock(password).data()));
    }

    // A slot's header sector lies 1024 sectors past the slot's base. The tests read the magic at
    // offset 0, the name field at 320 and the count at 384.
    handheldsim::Sector SlotHeaderSector(std::uint32_t slot)
    {
        return handheld->StoreSector(handheld->SlotBase(slot) + 1024);
    }

    // Lists every entry in the uploads folder, so a test can check that a refused upload left no
    // file behind.
    std::vector<std::filesystem::path> Uploaded() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(uploads))
            files.push_back(entry.path());
        return files;
    }

    // The declaration order sets the teardown order: slots, host, server and handheld are
    // destroyed before disks and the temporary folder. The server therefore always goes before the
    // handheld it serves.
    testsupport::TempFolder folder;
    std::filesystem::path mountPoint = folder.Path() / "dev";
    std::filesystem::path sysBlock = folder.Path() / "sys" / "block";
    std::filesystem::path uploads = folder.Path() / "uploads";
    // The disk system looks at the test's own sys/block and dev trees instead of the machine's.
    LinuxDiskSystem disks{{sysBlock.string(), mountPoint.string(), true}};
    std::optional<Handheld> handheld;
    std::optional<handheldsim::FuseServer> server;
    RecordingHost host;
    std::optional<HandheldSlots> slots;
};

// Each family uses a slot equal to its index and its own program folder. It is built, checked,
// listed, uploaded, enciphered and programmed there, so a failure is traced to the family by name.
TEST_F(SlotService, EveryFamilyGoesThroughTheHandheld)
{
    Start();
    const std::vector<handheldtest::FamilyCase> families = handheldtest::FamilyCases();
    for (std::uint32_t index = 0; index < families.size(); ++index) {
        const handheldtest::FamilyCase& family = families[index];
        SCOPED_TRACE(family.deviceType + family.extension);
        const std::filesystem::path programFolder = folder.Path() / std::to_string(index);
        std::filesystem::create_directories(programFolder);
        const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, programFolder));
        slots->ChosenSlot = index;
        // The search sets loaderName to the found handheld's IdText, which the Python checker and
        // the project header use as the id.
        slots->FindLoader();
        ASSERT_EQ(slots->DiskInfo().IdText, host.loaderName);
        const std::string id = host.loaderName;
        // A count password and a cipher password are given to the handheld before the download. An
        // empty cipherPassword is what decides, below, whether a plain upload is allowed.
        handheld->SetLimitPassword(family.countPassword);
        SendPassword("VERI", family.cipherPassword);

        // Build and download.
        ASSERT_TRUE(slots->DownloadProjectFile(in.ProgramPath, in)) << host.All();
        // The checker must accept the built file for this handheld's id and return exactly "OK".
        const std::string created = host.Created();
        EXPECT_EQ("OK", handheldtest::CheckWithPython(created, in, id));
        EXPECT_EQ("File:" + created + "Download Ok!!!", host.lines.back());
        const Bytes file = testsupport::ReadFile(created);

        // Listed, and uploaded back byte for byte.
        slots->FindLoader();
        // Listing again refreshes the header copies, and the slot's copy now carries the
        // "Brimvopf" magic. After the encipher step it changes to "Brimvocf".
        EXPECT_EQ(0, std::memcmp(slots->Copies().SlotHeaderCopies[index].data(), "Brimvopf", 8));
        // The listing has four lines before the slots, and slot n is shown as "File" followed by
        // n+1. Slot 0 is therefore at lines[4] as "File1:".
        EXPECT_TRUE(host.lines.at(4 + index).starts_with("File" + std::to_string(index + 1) + ":")) << host.All();
        slots->UploadSlot(uploads.string());
        // The created file carries two extensions. For example, "prog.hex.ppf" loses both to
        // "prog", and the upload adds ".ppf" back.
        const std::string name = std::filesystem::path(created).stem().stem().string() + ".ppf";
        // With a cipher password the stored digest is of the plain code, so the digest check
        // refuses the upload and no file appears.
        if (family.cipherPassword.empty()) {
            ASSERT_TRUE(host.Has("File:" + (uploads / name).string() + "Upload Ok!!!")) << host.All();
            EXPECT_EQ(file, testsupport::ReadFile(uploads / name));
        } else {
            // Its digest is of the plain code: only the handheld may take it back.
            EXPECT_EQ("MD check sum Error!!!No Upload Allowed", host.lines.back());
            EXPECT_FALSE(std::filesystem::exists(uploads / name));
        }

        // Enciphered by the handheld: uploaded without the digest check as ".pcf".
        slots->EncipherSlot();
        EXPECT_TRUE(host.Has("ExecResult:OK CipherFile")) << host.All();
        EXPECT_EQ(0, std::memcmp(SlotHeaderSector(index).data(), "Brimvocf", 8));
        slots->UploadSlot(uploads.string());
        const std::filesystem::path enciphered = uploads / (std::filesystem::path(name).stem().string() + ".pcf");
        EXPECT_TRUE(host.Has("File:" + enciphered.string() + "Upload Ok!!!")) << host.All();

        // Programmed through the handheld: a fresh download, then StartIsp.
        const int chips = handheld->ChipsProgrammed();
        ASSERT_TRUE(slots->ProgramOnline(in.ProgramPath, in)) << host.All();
        EXPECT_EQ("ISP download Complete!!!", host.lines.back());
        EXPECT_EQ(chips + 1, handheld->ChipsProgrammed());
        const PreparedProject plain = PrepareProject(in);
        EXPECT_EQ(plain.Code, handheld->LastProgrammedCode());
        const std::uint32_t limit = *CountLimitOfText(family.countText);
        // The count at header offset 384 goes down by one per programmed chip. For example, a
        // limit of 100 reads 99 afterwards. An unlimited count stays unchanged.
        EXPECT_EQ(limit == UnlimitedCount ? limit : limit - 1, ReadU32LE(SlotHeaderSector(index).data() + 384));
    }
}

TEST_F(SlotService, BadProjectFilesAreRefusedBeforeAnythingIsWritten)
{
    Start();
    // A good project is built first into the default slot, and every bad variant below is derived
    // from its bytes.
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(1);
    const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    slots->FindLoader();
    ASSERT_TRUE(slots->DownloadProjectFile(in.ProgramPath, in));
    const std::string created = host.Created();
    const Bytes good = testsupport::ReadFile(created);
    // The bad files target slot 5. Its header must stay erased (0xFF), which shows that no header
    // reached the slot.
    slots->ChosenSlot = 5;

    struct Case {
        const char* name;
        Bytes bytes;
        std::string line;  // the last line
    };
    // Dropping the last byte or adding one makes the size disagree with the header's CodeLength.
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes longer = good;
    longer.push_back(0xFF);
    Bytes tampered = good;
    // The file offset 0x3000 lies in the code bytes, so flipping a bit there leaves the size valid
    // but breaks the checksum.
    tampered[0x3000 + 7] ^= 0x01;
    Bytes huge = good;
    // CodeLength sits at header offset 20. A length of 0x100000 claims far more code than the file
    // holds.
    WriteU32LE(huge.data() + 20, 0x100000);
    const std::string path = folder.File("bad.ppf");
    const Case cases[] = {
        {"truncated", truncated, "File:" + path + "Download Error!!!"},
        {"one byte more", longer, "File:" + path + "Download Error!!!"},
        {"tampered code", tampered, "CRC check sum Error!!!"},
        {"huge CodeLength", huge, "File:" + path + "Download Error!!!"},
        {"shorter than a header", Bytes(100, 0), "File:" + path + "Download Error!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(path, c.bytes);
        // The handheld's raw write count must not change, which proves that every refusal happens
        // before any write reaches the handheld.
        const int writes = handheld->RawWrites();
        EXPECT_FALSE(slots->DownloadProjectFile(path, in));
        EXPECT_EQ(c.line, host.lines.back());
        EXPECT_FALSE(host.HasEnding("Download Ok!!!"));
        EXPECT_EQ(writes, handheld->RawWrites()) << "the handheld was written";
        EXPECT_EQ(0xFF, SlotHeaderSector(5)[0]);
    }
    // Not a project at all: refused without a line.
    Bytes notProject = good;
    notProject[0] = 'X';
    testsupport::WriteFile(path, notProject);
    EXPECT_FALSE(slots->DownloadProjectFile(path, in));
    EXPECT_EQ((std::vector<std::string>{"File To Download:" + path}), host.lines);
}

TEST_F(SlotService, UploadRefusesHugeSlotsBadCodeAndNamesThatLeaveTheFolder)
{
    Start();
    slots->FindLoader();
    // Four 128-byte blocks of seeded random code (seed 3), so each case starts from the same 512
    // bytes.
    const Bytes code = testsupport::RandomBytes(128 * 4, 3);
    struct Case {
        const char* name;
        std::uint32_t codeLength;
        const char* slotName;
        bool tamper;
        // Every case must produce exactly one line; an empty text here would mean no line is
        // expected.
        std::string line;  // empty: no line at all
    };
    const std::string uploaded = "File:" + (uploads / "fine.ppf").string() + "Upload Ok!!!";
    const Case cases[] = {
        {"fine", 512, "fine.hex", false, uploaded},
        {"huge CodeLength", 0x100000, "huge.hex", false, "CRC check sum Error!!!"},
        {"code changed in the slot", 512, "changed.hex", true, "CRC check sum Error!!!"},
        {"name with a slash", 512, "../../outside.hex", false, "Unusable file name:../../outside.hex"},
        {"name ..", 512, "..", false, "Unusable file name:.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The uploads folder is emptied for each case, so Uploaded() counts only this case's file.
        std::filesystem::remove_all(uploads);
        std::filesystem::create_directories(uploads);
        // The project is built by the test helper and written directly into slot 0. This lets
        // values the download path would refuse (huge length, bad names) reach the slot.
        handheldtest::TestProject project = handheldtest::BuildProject(code, "", slots->DiskInfo().IdText);
        WriteU32LE(project.header.data() + 20, c.codeLength);
        // The slot name goes into the header's name field at offset 320, and upload builds the
        // file name from it.
        std::memcpy(project.header.data() + 320, c.slotName, std::strlen(c.slotName));
        if (c.tamper)
            project.code[9] ^= 0x40;
        ASSERT_EQ(0, EnableUserWrite(disks, slots->DiskInfo()));
        std::unique_ptr<RawDisk> disk = OpenHandheld(disks, slots->DiskInfo());
        ASSERT_TRUE(disk);
        ASSERT_EQ(0, handheldtest::DownloadProject(*disk, slots->Geometry(), 0, project));
        // The raw disk is closed before the upload so that HandheldSlots opens the handheld by
        // itself.
        disk.reset();
        slots->ChosenSlot = 0;
        host.lines.clear();
        slots->UploadSlot(uploads.string());
        ASSERT_EQ(1u, host.lines.size()) << host.All();
        EXPECT_EQ(c.line, host.lines.back());
        // Only the "fine" case may leave a file, and the ".hex" taken from the slot name turns
        // into ".ppf".
        EXPECT_EQ(c.line == uploaded ? 1u : 0u, Uploaded().size());
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "outside.ppf"));
}

TEST_F(SlotService, AHandheldThatVanishesMidDownloadIsNotProgrammed)
{
    Start();
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(0);
    ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    // Cleared so that no count password is part of this run.
    in.CountPasswordText.clear();
    slots->FindLoader();
    SendPassword("VERI", family.cipherPassword);
    // Past the search, the write enable and the header: inside the code sectors.
    handheld->VanishAtWrite(2 + 2 * 24 + 7);
    // The download fails, so StartIsp is never sent and no chip is counted.
    EXPECT_FALSE(slots->ProgramOnline(in.ProgramPath, in));
    EXPECT_TRUE(host.HasEnding("Download Error!!!")) << host.All();
    EXPECT_FALSE(host.HasEnding("Download Ok!!!"));
    EXPECT_FALSE(host.Has("Start ISP download!!!"));
    EXPECT_FALSE(host.Has("ISP download Complete!!!"));
    EXPECT_EQ(0, handheld->ChipsProgrammed());
}

// The lines of each operation as a Chinese window shows them.
TEST_F(SlotService, ChineseLinesOfDownloadListingClearingAndProgramming)
{
    Start();
    // Language 0 switches every line to Chinese.
    slots->Language = 0;
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(4);
    const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    slots->FindLoader();
    slots->ChosenSlot = 1;
    ASSERT_TRUE(slots->DownloadProjectFile(in.ProgramPath, in)) << host.All();
    ASSERT_EQ(4u, host.lines.size()) << host.All();
    // The created path is taken from the second line by the prefix's byte length in UTF-8.
    // Host.Created() only knows the English prefix.
    const std::string created = host.lines[1].substr(std::string("生成了文件:").size());
    const std::vector<std::string> downloaded = {"从文件:" + in.ProgramPath + "生成下载文件", "生成了文件:" + created,
                                                 "正下载文件到手持机中...", "文件:" + created + "下载完成"};
    EXPECT_EQ(downloaded, host.lines);

    slots->FindLoader();
    ASSERT_GE(host.lines.size(), 6u) << host.All();
    // The listing's third line is the handheld's result text, here "Ready".
    EXPECT_EQ("执行结果:Ready", host.lines[2]);
    // The first slot line keeps the "\r\n" and the separator inside the same line.
    EXPECT_EQ("文件1:空文件\r\n====================", host.lines[4]);
    EXPECT_TRUE(host.lines[5].starts_with("文件2:")) << host.All();

    slots->ClearSlot();
    // The message names the slot by its index (ChosenSlot 1 gives 1), while the listing names it
    // by index+1.
    EXPECT_EQ((std::vector<std::string>{"清除文件头信息", "正清除文件内容1020", "清除文件:1 完成"}), host.lines);

    ASSERT_TRUE(slots->ProgramOnline(in.ProgramPath, in)) << host.All();
    // The eight lines are the four download lines, then the start line, an elapsed-seconds line,
    // the handheld's result and the completion line.
    ASSERT_EQ(8u, host.lines.size()) << host.All();
    EXPECT_EQ("开始在线编程操作", host.lines[4]);
    EXPECT_TRUE(host.lines[5].starts_with("在线编程操作已进行") && host.lines[5].ends_with("秒")) << host.lines[5];
    EXPECT_EQ("执行结果:OK ISP", host.lines[6]);
    EXPECT_EQ("在线编程操作已完成", host.lines[7]);
}

// A Chinese project name travels in GBK and comes back under its
// characters: in the slot list and as the uploaded file's name.
TEST_F(SlotService, AChineseNameIsReadBackThroughTheUpload)
{
    Start();
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(4);
    ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    // The project info becomes the stored name, and it is written to the slot in GBK.
    in.ProjectInfo = "测试";
    slots->ChosenSlot = 6;
    slots->FindLoader();
    ASSERT_TRUE(slots->DownloadProjectFile(in.ProgramPath, in)) << host.All();
    const std::string created = host.Created();
    // The slot header's name field at offset 320 holds, eight bytes in, the GBK encoding of the
    // two characters.
    EXPECT_EQ(0, std::memcmp(SlotHeaderSector(6).data() + 320 + 8, "\xB2\xE2\xCA\xD4", 4));

    slots->FindLoader();
    const std::string name = std::filesystem::path(created).stem().string();
    ASSERT_NE(std::string::npos, name.find("测试"));
    // The listing converts the name back, so slot 6 shows as "File7:" followed by the created
    // file's stem and then the chip type.
    EXPECT_TRUE(host.lines.at(4 + 6).starts_with("File7:" + name + "\r\nChipType:" + family.deviceType)) << host.All();
    slots->UploadSlot(uploads.string());
    // The upload's extension replaces the program file's.
    const std::filesystem::path uploaded = uploads / (std::filesystem::path(name).stem().string() + ".ppf");
    ASSERT_TRUE(host.Has("File:" + uploaded.string() + "Upload Ok!!!")) << host.All();
    EXPECT_EQ(testsupport::ReadFile(created), testsupport::ReadFile(uploaded));
}

// A handheld reports the same result text each time: every wait ends as
// soon as it is back, says complete and shows the text as it stands.
TEST_F(SlotService, TheSameResultTextTwiceEndsEachWaitAtTheReturn)
{
    Start();
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(4);
    const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    // Two runs in a row both end complete and count one chip each, even though the handheld
    // repeats the same result text.
    for (int chip = 1; chip <= 2; ++chip) {
        SCOPED_TRACE(chip);
        ASSERT_TRUE(slots->ProgramOnline(in.ProgramPath, in)) << host.All();
        ASSERT_GE(host.lines.size(), 3u);
        EXPECT_EQ("ExecResult:OK ISP", host.lines.at(host.lines.size() - 2));
        EXPECT_EQ("ISP download Complete!!!", host.lines.back());
        EXPECT_EQ(chip, handheld->ChipsProgrammed());
    }

    // Enciphering twice: the second run finds no plain project, and its
    // result text repeats; both end when the handheld is back.
    for (const char* result : {"ExecResult:OK CipherFile", "ExecResult:CipherFile: no plain project"}) {
        slots->EncipherSlot();
        EXPECT_TRUE(host.Has(result)) << host.All();
        EXPECT_FALSE(host.Has("Pocklar Not Found!!!")) << host.All();
    }
    slots->EncipherSlot();
    EXPECT_TRUE(host.Has("ExecResult:CipherFile: no plain project")) << host.All();
}

// Whatever the handheld's result says, it came back from StartIsp: the run
// is complete (the caller steps the serial number) and the text tells what
// happened.
TEST_F(SlotService, AChipTheHandheldRefusedIsReportedWithItsOwnText)
{
    Start();
    // The limit password on the handheld differs from the one in the inputs, so the handheld
    // refuses the chip.
    handheld->SetLimitPassword("ABCD");
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(4);
    const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    ASSERT_NE("ABCD", in.CountPasswordText);
    // The run still returns true and ends complete: StartIsp came back, and only the result text
    // tells of the refusal.
    ASSERT_TRUE(slots->ProgramOnline(in.ProgramPath, in)) << host.All();
    EXPECT_EQ("ExecResult:ISP: password proof error", host.lines.at(host.lines.size() - 2));
    EXPECT_EQ("ISP download Complete!!!", host.lines.back());
    EXPECT_EQ(0, handheld->ChipsProgrammed());
}

TEST_F(SlotService, AHandheldLostBeforeStartIspSaysProgrammingDidNotStart)
{
    // Each language runs against a newly started fixture, and the end of the loop body tears the
    // old one down.
    for (const int language : {1, 0}) {
        SCOPED_TRACE(language);
        Start();
        slots->Language = language;
        const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(4);
        const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
        // The number of code sectors written. For example, a CodeLength of 1024 gives 1024/512 + 1
        // = 3.
        const std::uint32_t codeSectors = PrepareProject(in).Header.CodeLength / 512 + 1;
        // The write enable, the header, the code, then StartIsp.
        handheld->VanishAtWrite(2 + 2 * 24 + 2 * static_cast<int>(codeSectors) + 1);
        EXPECT_FALSE(slots->ProgramOnline(in.ProgramPath, in));
        ASSERT_GE(host.lines.size(), 2u);
        // The download itself completed, and the final line says programming did not start.
        EXPECT_TRUE(host.lines.at(host.lines.size() - 2).ends_with(language == 1 ? "Download Ok!!!" : "下载完成"))
            << host.All();
        EXPECT_EQ(language == 1 ? "ISP download not started: cannot write to Pocklar!!!" : "在线编程未开始:无法写入手持机",
                  host.lines.back());
        EXPECT_EQ(0, handheld->ChipsProgrammed());
        // The server is reset before the handheld because it points at the handheld. The next
        // Start then mounts both anew.
        server.reset();
        handheld.reset();
    }
}

// A "mini" handheld programs what its one slot holds: no program file is
// needed, nothing is downloaded.
TEST_F(SlotService, AMiniProgramsWithoutAProgramFile)
{
    HandheldSettings mini;
    mini.DeviceTypeName = "mini417";
    Start(mini);
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(4);
    const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    // The one slot is filled first through an ordinary download.
    ASSERT_TRUE(slots->DownloadProjectFile(in.ProgramPath, in)) << host.All();
    host.lines.clear();
    const int writes = handheld->RawWrites();
    // An empty program path and empty inputs are enough here, because nothing is built or
    // downloaded.
    ASSERT_TRUE(slots->ProgramOnline("", ProjectInputs{})) << host.All();
    // Exactly one raw write is made, the StartIsp command.
    EXPECT_EQ(writes + 1, handheld->RawWrites()) << "only StartIsp is written";
    EXPECT_EQ("Only program,No download for mini type!!!", host.lines.at(0));
    EXPECT_EQ("ISP download Complete!!!", host.lines.back());
    EXPECT_EQ(1, handheld->ChipsProgrammed());
}

// Operations that would otherwise end without a word say why.
TEST_F(SlotService, AnUpperCaseProjectExtensionAndAnUploadWithoutHandheldGiveALine)
{
    Start();
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(4);
    const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    ASSERT_TRUE(slots->DownloadProjectFile(in.ProgramPath, in)) << host.All();
    const std::filesystem::path upper = folder.Path() / "copy.PPF";
    std::filesystem::copy_file(host.Created(), upper);
    const int writes = handheld->RawWrites();
    for (const int language : {1, 0}) {
        slots->Language = language;
        // An upper-case extension is refused in either language with a single line naming the
        // file, and nothing is written.
        EXPECT_FALSE(slots->DownloadProjectFile(upper.string(), in));
        EXPECT_EQ((std::vector<std::string>{
                      (language == 1 ? "A project file needs a lower-case extension (.ppf or .pcf):"
                                     : "工程文件的扩展名须为小写(.ppf或.pcf):") +
                      upper.string()}),
                  host.lines);
    }
    EXPECT_EQ(writes, handheld->RawWrites());

    // An upload takes the handheld of the last search; there was none.
    HandheldSlots fresh(disks, host);
    for (const int language : {1, 0}) {
        fresh.Language = language;
        host.lines.clear();
        fresh.UploadSlot(uploads.string());
        EXPECT_EQ((std::vector<std::string>{language == 1 ? "Pocklar Not Found!!! Press \"Find Loader\" first"
                                                          : "未找到手持机,请先按\"搜索手持机\""}),
                  host.lines);
    }
    EXPECT_TRUE(Uploaded().empty());
}

// A fixture whose handheld never returns after a command; SetUp starts it, so its tests skip
// calling Start.
class NeverBack : public SlotService {
protected:
    void SetUp() override
    {
        HandheldSettings s;
        s.NeverComesBack = true;
        Start(s);
    }
};

TEST_F(NeverBack, EncipherAndIspEndNotFoundWithNothingDone)
{
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(4);
    const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    slots->FindLoader();
    ASSERT_TRUE(slots->DownloadProjectFile(in.ProgramPath, in));

    slots->EncipherSlot();
    // The wait after enciphering gives up. The last line and the loader name both report not
    // found, and no completion line appears.
    EXPECT_EQ("Pocklar Not Found!!!", host.lines.back()) << host.All();
    EXPECT_EQ("Pocklar Not Found!!!", host.loaderName);
    EXPECT_FALSE(host.Has("Encryption/decryption Complete!!!"));

    // Even with the handheld brought back, the ISP run ends not found and never reports
    // completion.
    handheld->ComeBack();
    EXPECT_FALSE(slots->ProgramOnline(in.ProgramPath, in));
    EXPECT_EQ("Pocklar Not Found!!!", host.lines.back()) << host.All();
    EXPECT_FALSE(host.Has("ISP download Complete!!!"));
}

TEST_F(SlotService, ClearEmptiesTheSlotAndAMiniHandheldRefusesToEncipher)
{
    Start();
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(5);
    const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    slots->FindLoader();
    slots->ChosenSlot = 2;
    ASSERT_TRUE(slots->DownloadProjectFile(in.ProgramPath, in));
    // Clearing erases both the header sector and the slot's first code sector back to 0xFF.
    slots->ClearSlot();
    EXPECT_EQ("Erase File:2 Ok!!!", host.lines.back());
    // The line before the last is the header-erase text with 1020 appended to it.
    EXPECT_EQ("Eraseing FileHeader Info!!!1020", host.lines.at(host.lines.size() - 2));
    EXPECT_EQ(0xFF, SlotHeaderSector(2)[0]);
    EXPECT_EQ(0xFF, handheld->StoreSector(handheld->SlotBase(2))[0]);
    slots->FindLoader();
    // Slot 2 shows as "File3" at lines[4 + 2].
    EXPECT_EQ("File3:No File!!!\r\n====================", host.lines.at(6));
}

// The listing that ends a download or an encipher comes below the
// operation's own lines, so that what the operation said stays readable;
// the Find button still starts a fresh list.
TEST_F(SlotService, TheListingThatEndsAnOperationKeepsItsLines)
{
    Start();
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(4);
    const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    slots->FindLoader();
    ASSERT_TRUE(slots->DownloadProjectFile(in.ProgramPath, in)) << host.All();
    const std::string created = host.Created();
    const Bytes good = testsupport::ReadFile(created);
    Bytes damaged = good;
    // A flipped code byte, which the download must catch as a checksum error.
    damaged[0x3000 + 3] ^= 0x10;
    const std::string damagedPath = folder.File("damaged.ppf");
    testsupport::WriteFile(damagedPath, damaged);
    const std::string upperPath = folder.File("upper.PPF");
    testsupport::WriteFile(upperPath, good);
    ProjectInputs unusableSerial = in;
    // A serial edit that UnusableSerialNoText reports for Language 1.
    unusableSerial.UnusableSerialNoEdit = "medIncLen";

    struct Case {
        const char* name;
        std::function<void()> run;
        std::string lastLine;  // of the operation, just above the separator
    };
    const Case cases[] = {
        {"download", [&] { slots->PickedFileDownload(created, in); }, "File:" + created + "Download Ok!!!"},
        {"damaged code byte", [&] { slots->PickedFileDownload(damagedPath, in); }, "CRC check sum Error!!!"},
        {"upper-case extension", [&] { slots->PickedFileDownload(upperPath, in); },
         "A project file needs a lower-case extension (.ppf or .pcf):" + upperPath},
        {"unusable serial number", [&] { slots->PickedFileDownload(in.ProgramPath, unusableSerial); },
         UnusableSerialNoText("medIncLen", 1)},
        {"encipher", [&] { slots->EncipherSlot(); }, "Encryption/decryption Complete!!!"},
        // The slot is enciphered already: the handheld refuses, and its
        // result text heads the listing.
        {"encipher refused", [&] { slots->EncipherSlot(); }, "Encryption/decryption Complete!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        // Every operation, whether it succeeded or was refused, must be followed by the separator
        // and a listing.
        const auto separator = std::find(host.lines.begin(), host.lines.end(), SlotListSeparator);
        ASSERT_NE(host.lines.end(), separator) << host.All();
        ASSERT_NE(host.lines.begin(), separator);
        EXPECT_EQ(c.lastLine, *(separator - 1)) << host.All();
        // The separator, three handheld lines and sixteen slot lines make 20 lines from the
        // separator to the end.
        EXPECT_EQ(1 + 3 + 16, std::distance(separator, host.lines.end()));
        EXPECT_EQ("ProductType:Uni417", *(separator + 1));
        EXPECT_EQ("File16:", host.lines.back().substr(0, 7));
    }
    // After the last case, the separator is at size-20 and ProductType at size-19. Size-18 is the
    // handheld's result text, which shows the refusal.
    EXPECT_EQ("ExecResult:CipherFile: no plain project", host.lines.at(host.lines.size() - 18)) << host.All();

    // A Find replaces the list instead of appending to it: a blank first line, no separator.
    slots->FindLoader();
    EXPECT_EQ("", host.lines.at(0));
    EXPECT_EQ("ProductType:Uni417", host.lines.at(1));
    EXPECT_FALSE(host.Has(SlotListSeparator));
}

// A "File" item a search has not yet limited (the menu offers sixteen)
// on a handheld with fewer slots: refused with the slot count, the
// handheld's slots untouched.
TEST_F(SlotService, AFileBeyondTheHandheldsSlotsIsRefusedWithNothingWritten)
{
    HandheldSettings mini;
    mini.DeviceTypeName = "mini417";
    Start(mini);
    const handheldtest::FamilyCase family = handheldtest::FamilyCases().at(4);
    const ProjectInputs in = handheldtest::InputsFor(family, handheldtest::WriteProgramFile(family, folder.Path()));
    // The one slot gets a project, and its header and first code sector are saved so the cases can
    // prove they stayed unchanged.
    slots->ChosenSlot = 0;
    ASSERT_TRUE(slots->DownloadProjectFile(in.ProgramPath, in)) << host.All();
    const handheldsim::Sector header = SlotHeaderSector(0);
    const handheldsim::Sector code = handheld->StoreSector(handheld->SlotBase(0));

    struct Case {
        int language;
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {1, "download", [&] { slots->PickedFileDownload(in.ProgramPath, in); }},
        {0, "download", [&] { slots->PickedFileDownload(in.ProgramPath, in); }},
        {1, "clear", [&] { slots->ClearSlot(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::to_string(c.language));
        // Each case gets a new HandheldSlots that has never searched, so slot 4 has not been
        // limited to the handheld's single slot.
        slots.reset();
        slots.emplace(disks, host);
        slots->Language = c.language;
        slots->ChosenSlot = 4;
        const int writes = handheld->RawWrites();
        c.run();
        // The refusal names the slot as index+1 and states the slot count, which is 1 here.
        EXPECT_TRUE(host.Has(c.language == 1
                                 ? "This Pocklar has 1 file slot, there is no File5: the Pocklar is left unchanged"
                                 : "该手持机只有1个文件位置，没有文件5，手持机未做任何改动"))
            << host.All();
        EXPECT_FALSE(host.HasEnding("Download Ok!!!"));
        EXPECT_FALSE(host.HasEnding("下载完成"));
        // An ending of "Ok!!!" also covers the clear's "Erase File:... Ok!!!", so no case may
        // report anything as done.
        EXPECT_FALSE(host.HasEnding("Ok!!!")) << host.All();
        EXPECT_EQ(header, SlotHeaderSector(0));
        EXPECT_EQ(code, handheld->StoreSector(handheld->SlotBase(0)));
        // The searches' write enables only.
        EXPECT_GE(writes + 4, handheld->RawWrites());
    }
}

}  // namespace
