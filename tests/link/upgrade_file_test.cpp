#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crc.h"
#include "md5.h"
#include "rc4.h"
#include "upgrade_file.h"
#include "upgrade_file_builder.h"

namespace ostrevan {
namespace {

using test::BuildUpgradeFile;
using test::BuiltUpgradeFile;
using test::GetU32;
using test::PutU16;
using test::PutU32;
using test::RandomBytes;
using test::TypicalParts;
using test::UpgradeFileParts;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSectionsStart = kUpgradeMarkSize + kUpgradeHeaderSize;

// Header offsets from the file format.
constexpr std::size_t kDspRecordAt = 36;
constexpr std::size_t kFpgaRecordAt = 64;
constexpr std::size_t kArmRecordAt = 104;
constexpr std::size_t kArmDataRecordAt = 132;
constexpr std::size_t kResourceRecordAt = 172;
constexpr std::size_t kResourceTableAt = 196;

std::size_t EntryAt(std::size_t entry)
{
    return kResourceTableAt + 8 * entry;
}

Bytes Of(std::span<const std::uint8_t> bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

class StationUpgradeFile : public ::testing::Test {
protected:
    bool Parse(const Bytes& bytes) { return m_File.Parse(bytes.data(), bytes.size(), DefaultUpgradeFileKey); }

    // A new parser each time, its display-resource buffer still all 0xFF.
    static bool ParseFresh(const Bytes& bytes)
    {
        const auto file = std::make_unique<CUpgradeFile>();
        return file->Parse(bytes.data(), bytes.size(), DefaultUpgradeFileKey);
    }

    CUpgradeFile m_File;
};

TEST_F(StationUpgradeFile, ConstructionHoldsTheFixedFields)
{
    EXPECT_EQ(m_File.Mark(), "UPGRADE FILE");
    EXPECT_EQ(std::string(m_File.Header().tag.data(), 4), "UPGR");
    EXPECT_EQ(m_File.Header().length, 8900u);
    EXPECT_EQ(m_File.Header().flag, 1u);
    EXPECT_EQ(m_File.Header().dspVersion, 0u);
    EXPECT_TRUE(m_File.Section(UpgradeSection::Dsp).empty());
}

TEST_F(StationUpgradeFile, ReadsEverySectionOfATypicalFile)
{
    const UpgradeFileParts parts = TypicalParts();
    ASSERT_TRUE(Parse(BuildUpgradeFile(parts, DefaultUpgradeFileKey).bytes));

    EXPECT_EQ(m_File.Mark(), "UPGRADE FILE");
    EXPECT_EQ(m_File.Header().dspVersion, 310u);
    EXPECT_EQ(m_File.Header().fpgaVersion, 27u);
    EXPECT_EQ(m_File.ArmVersionText(), "1205");
    EXPECT_EQ(m_File.ResourceVersionText(), "88");
    EXPECT_EQ(Of(m_File.Section(UpgradeSection::Dsp)), parts.dsp);
    EXPECT_EQ(Of(m_File.Section(UpgradeSection::Fpga)), parts.fpga);
    EXPECT_EQ(Of(m_File.Section(UpgradeSection::ArmProgram)), parts.armProgram);
    EXPECT_EQ(Of(m_File.Section(UpgradeSection::ArmVersionData)), parts.armVersionData);

    for (std::size_t entry = 0; entry < kResourceEntryCount; ++entry) {
        const bool inUse = parts.resourceBlocks.count(entry) > 0 || entry == kCrcBlockEntry;
        ASSERT_EQ(m_File.IsResourceInUse(entry), inUse) << "entry " << entry;
    }
    for (const auto& [entry, plain] : parts.resourceBlocks) {
        std::array<std::uint8_t, kResourceBlockSize> block;
        std::uint32_t size = 0;
        std::uint16_t crc = 0;
        ASSERT_TRUE(m_File.GetResourceBlock(block, entry, size, crc)) << "entry " << entry;
        EXPECT_EQ(Bytes(block.begin(), block.end()), plain) << "entry " << entry;
        EXPECT_EQ(size, kResourceBlockSize);
        EXPECT_EQ(crc, Crc16Modbus(plain.data(), plain.size())) << "entry " << entry;
    }
    std::array<std::uint8_t, kResourceBlockSize> block;
    std::uint32_t size = 0;
    std::uint16_t crc = 0;
    ASSERT_TRUE(m_File.GetResourceBlock(block, 3, size, crc));
    EXPECT_EQ(crc, 0xFFFF) << "an entry not in use";
    EXPECT_FALSE(m_File.GetResourceBlock(block, kResourceEntryCount, size, crc));

    const std::optional<VERSION_RECORD> record = VersionRecordAt(m_File.Section(UpgradeSection::ArmVersionData));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->crc32, VersionRecordCrc(*record));
}

// ---- the independent reading ----

struct CheckerRun {
    int exitCode = -1;
    std::map<std::string, std::string> found;
    std::string output;
};

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "upgrade-file-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_Path = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(m_Path); }
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

CheckerRun RunChecker(const Bytes& file, const Rc4Key& key)
{
    const TempFolder folder;
    const std::filesystem::path path = folder.Path() / "upgrade.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
    std::string keyHex;
    char digits[3];
    for (const std::uint8_t b : key) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        keyHex += digits;
    }
    const std::string command = std::string("'") + PYTHON3_EXECUTABLE + "' '" + UPGRADE_FILE_CHECKER + "' '"
        + path.string() + "' " + keyHex + " 2>&1";

    CheckerRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        run.output += text;
        text.erase(text.find_last_not_of("\r\n") + 1);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            run.found[text.substr(0, equals)] = text.substr(equals + 1);
    }
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(StationUpgradeFile, AnIndependentReadingOfTheBuiltFileAgrees)
{
    const UpgradeFileParts parts = TypicalParts();
    const Bytes file = BuildUpgradeFile(parts, DefaultUpgradeFileKey).bytes;
    ASSERT_TRUE(Parse(file));

    const CheckerRun run = RunChecker(file, DefaultUpgradeFileKey);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::map<std::string, std::string> expected = {
        {"dsp_version", "310"},
        {"fpga_version", "27"},
        {"arm_version", "1205"},
        {"resource_version", "88"},
        {"dsp_length", std::to_string(parts.dsp.size())},
        {"fpga_length", std::to_string(parts.fpga.size())},
        {"arm_length", std::to_string(parts.armProgram.size())},
        {"arm_data_length", std::to_string(parts.armVersionData.size())},
        {"resources_length", std::to_string(m_File.Section(UpgradeSection::DisplayResources).size())},
        {"resources_in_use", "0,5,17,700,1021,1022,1023"},
        {"arm_record_version", "1205"},
        {"resource_record_version", "88"},
    };
    EXPECT_EQ(run.found, expected) << run.output;
}

TEST_F(StationUpgradeFile, TheIndependentReadingRefusesWhatTheParserRefuses)
{
    UpgradeFileParts parts = TypicalParts();
    parts.editCrcBlock = [](std::span<std::uint8_t> crcs) { crcs[2 * 17] ^= 0x01; };
    const Bytes file = BuildUpgradeFile(parts, DefaultUpgradeFileKey).bytes;
    EXPECT_FALSE(Parse(file));
    const CheckerRun run = RunChecker(file, DefaultUpgradeFileKey);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.found.at("refused"), "resource 17 CRC-16") << run.output;
}

// ---- keys and enciphering ----

TEST_F(StationUpgradeFile, TheKeyIsTheCallersChoice)
{
    Rc4Key otherKey = DefaultUpgradeFileKey;
    otherKey[255] ^= 0x80;
    const Bytes file = BuildUpgradeFile(TypicalParts(), otherKey).bytes;
    EXPECT_FALSE(Parse(file));
    EXPECT_TRUE(m_File.Parse(file.data(), file.size(), otherKey));
}

TEST_F(StationUpgradeFile, ASectionTailShorterThanABlockIsStoredAsItIs)
{
    UpgradeFileParts parts = TypicalParts();
    parts.fpga = RandomBytes(kCipherBlockSize + 1, 7);
    parts.armVersionData.resize(sizeof(VERSION_RECORD) + 100);  // shorter than a block: all plain
    const BuiltUpgradeFile built = BuildUpgradeFile(parts, DefaultUpgradeFileKey);
    const auto fpgaAt = static_cast<std::ptrdiff_t>(built.sectionOffsets[1]);
    const auto armDataAt = static_cast<std::ptrdiff_t>(built.sectionOffsets[3]);

    EXPECT_FALSE(std::equal(parts.fpga.begin(), parts.fpga.end() - 1, built.bytes.begin() + fpgaAt));
    EXPECT_EQ(built.bytes[built.sectionOffsets[1] + kCipherBlockSize], parts.fpga.back());
    EXPECT_TRUE(std::equal(parts.armVersionData.begin(), parts.armVersionData.end(), built.bytes.begin() + armDataAt));

    ASSERT_TRUE(Parse(built.bytes));
    EXPECT_EQ(Of(m_File.Section(UpgradeSection::Fpga)), parts.fpga);
    EXPECT_EQ(Of(m_File.Section(UpgradeSection::ArmVersionData)), parts.armVersionData);
}

// ---- files that must be read ----

struct FileCase {
    const char* name;
    std::function<void(UpgradeFileParts&)> editParts;
    std::function<void(BuiltUpgradeFile&)> editFile;
};

void NoFileEdit(BuiltUpgradeFile&) {}

// DSP and FPGA share their bytes: the FPGA record points at the DSP's and
// the FPGA's own bytes leave the file. The sections then add up to more
// than the file unless padding makes up for it.
FileCase SharedSectionBytes(const char* name, std::size_t padding)
{
    constexpr std::uint32_t kShared = 2 * kCipherBlockSize;
    return {name,
            [](UpgradeFileParts& parts) {
                parts.dsp = RandomBytes(kShared, 11);
                parts.fpga = parts.dsp;
                parts.editHeader = [](std::span<std::uint8_t> header) {
                    PutU32(header, kFpgaRecordAt + 4, GetU32(header, kDspRecordAt + 4));
                    for (const std::size_t at : {kArmRecordAt, kArmDataRecordAt, kResourceRecordAt})
                        PutU32(header, at + 4, GetU32(header, at + 4) - kShared);
                };
            },
            [padding](BuiltUpgradeFile& built) {
                const auto fpgaAt = built.bytes.begin() + static_cast<std::ptrdiff_t>(built.sectionOffsets[1]);
                built.bytes.erase(fpgaAt, fpgaAt + kShared);
                built.bytes.resize(built.bytes.size() + padding);
            }};
}

// header length 8900 + 2 × 8192 (shared) exceeds mark + header + 8192 by:
constexpr std::size_t kSharedShortfall = 8900 + 2 * 2 * kCipherBlockSize - (kSectionsStart + 2 * kCipherBlockSize);

std::vector<FileCase> AcceptedCases()
{
    return {
        {"header length 16 (the digest covers nothing)", [](UpgradeFileParts& p) { p.headerLength = 16; },
         NoFileEdit},
        {"header length covering the whole header", [](UpgradeFileParts& p) { p.headerLength = 0x3000; },
         NoFileEdit},
        {"header bytes past the header length are not covered",
         [](UpgradeFileParts&) {},
         [](BuiltUpgradeFile& b) { b.bytes[kUpgradeMarkSize + 9000] ^= 0xFF; }},
        {"the three bytes after the mark's NUL", [](UpgradeFileParts& p) { p.markTail = {'x', 'y', 'z'}; },
         NoFileEdit},
        {"a tag other than UPGR",
         [](UpgradeFileParts& p) {
             p.editHeader = [](std::span<std::uint8_t> h) { std::memcpy(h.data() + 16, "XXXX", 4); };
         },
         NoFileEdit},
        {"DSP of exactly 4 MiB", [](UpgradeFileParts& p) { p.dsp = RandomBytes(0x400000, 21); }, NoFileEdit},
        {"ARM program of exactly 128 KiB", [](UpgradeFileParts& p) { p.armProgram = RandomBytes(0x20000, 22); },
         NoFileEdit},
        {"every resource entry in use fills the 4 MiB",
         [](UpgradeFileParts& p) {
             for (std::size_t entry = 0; entry < kResourceEntryCount; ++entry) {
                 if (entry != kCrcBlockEntry)
                     p.resourceBlocks[entry] = Bytes(kResourceBlockSize, static_cast<std::uint8_t>(entry));
             }
         },
         [](BuiltUpgradeFile& b) { ASSERT_EQ(b.resourceLength, kDisplayResourcesCapacity); }},
        {"CRCs of entries 1022 and 1023 are not checked",
         [](UpgradeFileParts& p) {
             p.editCrcBlock = [](std::span<std::uint8_t> crcs) {
                 PutU16(crcs, 2 * 1022, 0x1234);
                 PutU16(crcs, 2 * 1023, 0x5678);
             };
         },
         NoFileEdit},
        SharedSectionBytes("sections sharing bytes, file long enough for their sum", kSharedShortfall),
    };
}

TEST_F(StationUpgradeFile, AcceptsEveryFileTheFormatAllows)
{
    for (const FileCase& c : AcceptedCases()) {
        UpgradeFileParts parts = TypicalParts();
        c.editParts(parts);
        BuiltUpgradeFile built = BuildUpgradeFile(parts, DefaultUpgradeFileKey);
        c.editFile(built);
        EXPECT_TRUE(ParseFresh(built.bytes)) << c.name;
    }
}

// ---- files that must be refused ----

// In-use entry 17's block moved to just past the end of the display
// resources, its stored CRC that of the 0xFF the unused buffer holds.
void BlockPastTheResources(UpgradeFileParts& p)
{
    p.editHeader = [](std::span<std::uint8_t> h) {
        PutU32(h, EntryAt(17) + 4, GetU32(h, kResourceRecordAt));
    };
    p.editCrcBlock = [](std::span<std::uint8_t> crcs) {
        const Bytes unfilled(kResourceBlockSize, 0xFF);
        PutU16(crcs, 2 * 17, Crc16Modbus(unfilled.data(), unfilled.size()));
    };
}

// Only the CRC block in use, moved to just past the end of the display
// resources; its digest that of the 0xFF the unused buffer holds, where every
// CRC would read 0xFFFF.
void CrcBlockPastTheResources(UpgradeFileParts& p)
{
    p.resourceBlocks.clear();
    p.editHeader = [](std::span<std::uint8_t> h) {
        PutU32(h, EntryAt(kCrcBlockEntry) + 4, GetU32(h, kResourceRecordAt));
        const Bytes unfilled(kResourceBlockSize, 0xFF);
        Md5Digest(std::span<std::uint8_t, kMd5Size>(h.data() + kResourceRecordAt + 8, kMd5Size), unfilled.data(),
                  unfilled.size());
    };
}

std::function<void(UpgradeFileParts&)> EditHeader(std::function<void(std::span<std::uint8_t>)> edit)
{
    return [edit](UpgradeFileParts& p) { p.editHeader = edit; };
}

std::function<void(UpgradeFileParts&)> FlipHeaderByte(std::size_t at)
{
    return EditHeader([at](std::span<std::uint8_t> h) { h[at] ^= 0x01; });
}

void NoPartsEdit(UpgradeFileParts&) {}

std::vector<FileCase> RefusedCases()
{
    return {
        {"empty file", NoPartsEdit, [](BuiltUpgradeFile& b) { b.bytes.clear(); }},
        {"shorter than the mark", NoPartsEdit, [](BuiltUpgradeFile& b) { b.bytes.resize(12); }},
        {"mark followed by a byte other than NUL", NoPartsEdit, [](BuiltUpgradeFile& b) { b.bytes[12] = ' '; }},
        {"another mark", NoPartsEdit, [](BuiltUpgradeFile& b) { b.bytes[0] = 'u'; }},
        {"file ends inside the header", NoPartsEdit,
         [](BuiltUpgradeFile& b) { b.bytes.resize(kSectionsStart - 1); }},
        {"flag other than 1", [](UpgradeFileParts& p) { p.flag = 2; }, NoFileEdit},
        {"header digest wrong", NoPartsEdit, [](BuiltUpgradeFile& b) { b.bytes[kUpgradeMarkSize + 300] ^= 0x01; }},
        {"header length below 16", [](UpgradeFileParts& p) { p.headerLength = 15; }, NoFileEdit},
        {"header length beyond the header", [](UpgradeFileParts& p) { p.headerLength = 0x3001; }, NoFileEdit},
        {"header length 0xFFFFFFFF", [](UpgradeFileParts& p) { p.headerLength = 0xFFFFFFFF; }, NoFileEdit},
        SharedSectionBytes("sections adding up to more than the file", kSharedShortfall - 1),
        {"DSP longer than 4 MiB", [](UpgradeFileParts& p) { p.dsp = RandomBytes(0x400001, 31); }, NoFileEdit},
        {"FPGA longer than 4 MiB", [](UpgradeFileParts& p) { p.fpga = RandomBytes(0x400001, 32); }, NoFileEdit},
        {"ARM program longer than 128 KiB", [](UpgradeFileParts& p) { p.armProgram = RandomBytes(0x20001, 33); },
         NoFileEdit},
        {"ARM version data longer than 128 KiB",
         [](UpgradeFileParts& p) { p.armVersionData = RandomBytes(0x20001, 34); }, NoFileEdit},
        {"display resources longer than 4 MiB",
         EditHeader([](std::span<std::uint8_t> h) { PutU32(h, kResourceRecordAt, 0x400001); }),
         [](BuiltUpgradeFile& b) { b.bytes.resize(b.sectionOffsets[4] + 0x400001); }},
        {"last section one byte past the end of the file",
         EditHeader([](std::span<std::uint8_t> h) {
             PutU32(h, kResourceRecordAt + 4, GetU32(h, kResourceRecordAt + 4) + 1);
         }),
         NoFileEdit},
        {"section offset wrapping around 32 bits",
         EditHeader([](std::span<std::uint8_t> h) {
             PutU32(h, kResourceRecordAt + 4, 0u - GetU32(h, kResourceRecordAt) + 16);
         }),
         NoFileEdit},
        {"DSP digest wrong", FlipHeaderByte(kDspRecordAt + 8), NoFileEdit},
        {"FPGA digest wrong", FlipHeaderByte(kFpgaRecordAt + 8 + 15), NoFileEdit},
        {"ARM program digest wrong", FlipHeaderByte(kArmRecordAt + 8), NoFileEdit},
        {"ARM version data digest wrong", FlipHeaderByte(kArmDataRecordAt + 8), NoFileEdit},
        {"CRC block digest wrong", FlipHeaderByte(kResourceRecordAt + 8), NoFileEdit},
        {"resource block changed after its CRC was taken", NoPartsEdit,
         [](BuiltUpgradeFile& b) { b.bytes[b.sectionOffsets[4] + b.blockOffsets[700] + 4095] ^= 0x01; }},
        {"in-use entry's CRC differs",
         [](UpgradeFileParts& p) { p.editCrcBlock = [](std::span<std::uint8_t> c) { c[2 * 1021 + 1] ^= 0x80; }; },
         NoFileEdit},
        {"entry not in use whose CRC is not 0xFFFF",
         [](UpgradeFileParts& p) { p.editCrcBlock = [](std::span<std::uint8_t> c) { PutU16(c, 2 * 2, 0xFFFE); }; },
         NoFileEdit},
        {"in-use block beyond any buffer", FlipHeaderByte(EntryAt(5) + 7), NoFileEdit},
        {"in-use block reaching past the 4 MiB buffer",
         EditHeader([](std::span<std::uint8_t> h) { PutU32(h, EntryAt(17) + 4, kDisplayResourcesCapacity - 4095); }),
         NoFileEdit},
    };
}

TEST_F(StationUpgradeFile, RefusesEveryBrokenFile)
{
    for (const FileCase& c : RefusedCases()) {
        UpgradeFileParts parts = TypicalParts();
        c.editParts(parts);
        BuiltUpgradeFile built = BuildUpgradeFile(parts, DefaultUpgradeFileKey);
        c.editFile(built);
        EXPECT_FALSE(ParseFresh(built.bytes)) << c.name;
    }
}

// A display section that ends early (no resources, or trailing 0xFF trimmed
// by its writer): blocks past its end read as the buffer's 0xFF fill, even
// when the file parsed before had other bytes there.
TEST_F(StationUpgradeFile, BlocksPastAnEarlyEndReadAsFill)
{
    const std::vector<std::pair<const char*, std::function<void(UpgradeFileParts&)>>> cases = {
        {"in-use block", BlockPastTheResources},
        {"CRC block", CrcBlockPastTheResources},
        {"version record block",
         EditHeader([](std::span<std::uint8_t> h) { PutU32(h, EntryAt(1023) + 4, GetU32(h, kResourceRecordAt)); })},
    };
    UpgradeFileParts longer = TypicalParts();
    for (std::size_t i = 900; i < 904; ++i)
        longer.resourceBlocks[i] = RandomBytes(kResourceBlockSize, static_cast<std::uint32_t>(i));
    const Bytes longerFile = BuildUpgradeFile(longer, DefaultUpgradeFileKey).bytes;
    for (const auto& [name, edit] : cases) {
        ASSERT_TRUE(Parse(longerFile)) << name;
        UpgradeFileParts parts = TypicalParts();
        edit(parts);
        ASSERT_TRUE(Parse(BuildUpgradeFile(parts, DefaultUpgradeFileKey).bytes)) << name;
        std::array<std::uint8_t, kResourceBlockSize> block;
        std::uint32_t size = 0;
        std::uint16_t crc = 0;
        for (std::size_t entry : {std::size_t{17}, kCrcBlockEntry, kResourceRecordEntry}) {
            const std::uint32_t offset = m_File.Header().resources[entry].offset;
            if (offset < m_File.Section(UpgradeSection::DisplayResources).size())
                continue;
            ASSERT_TRUE(m_File.GetResourceBlock(block, entry, size, crc)) << name << " entry " << entry;
            EXPECT_EQ(Bytes(block.begin(), block.end()), Bytes(kResourceBlockSize, 0xFF)) << name << " " << entry;
        }
    }
}

TEST_F(StationUpgradeFile, EachParseStartsAfresh)
{
    UpgradeFileParts large = TypicalParts();
    large.dsp = RandomBytes(0x30000, 41);
    ASSERT_TRUE(Parse(BuildUpgradeFile(large, DefaultUpgradeFileKey).bytes));

    UpgradeFileParts small = TypicalParts();
    small.dsp = RandomBytes(10, 42);
    small.resourceBlocks.erase(700);
    ASSERT_TRUE(Parse(BuildUpgradeFile(small, DefaultUpgradeFileKey).bytes));
    EXPECT_EQ(Of(m_File.Section(UpgradeSection::Dsp)), small.dsp);
    EXPECT_FALSE(m_File.IsResourceInUse(700));

    Bytes broken = BuildUpgradeFile(small, DefaultUpgradeFileKey).bytes;
    broken.resize(broken.size() - 1);
    ASSERT_FALSE(Parse(broken));
    EXPECT_TRUE(m_File.Section(UpgradeSection::Dsp).empty());
    std::array<std::uint8_t, kResourceBlockSize> block;
    std::uint32_t size = 0;
    std::uint16_t crc = 0;
    EXPECT_FALSE(m_File.GetResourceBlock(block, 0, size, crc)) << "nothing of a refused file stays readable";
}

}  // namespace
}  // namespace ostrevan
