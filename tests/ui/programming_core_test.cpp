// Loading program files into the engine's image, the crystal value, the
// STM32 option-byte packing and the program log, without widgets.

#include "Helpers.h"
#include "ProgramFile.h"
#include "ProgramLog.h"
#include "Stm32OptionBytes.h"
#include "rscom.h"

#include "TestFiles.h"
#include "image_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace brimvo {
namespace {

namespace fs = std::filesystem;
using namespace test;
using namespace testsupport;

// The image is filled with 0xFF before each load, so any byte a load writes stands out and the
// bytes it leaves untouched can be checked.
std::unique_ptr<rscom> EngineWithEmptyImage()
{
    auto engine = std::make_unique<rscom>();
    engine->FirmwareImage.fill(0xFF);
    return engine;
}

// DefaultBaseCandidates lists the window bases a load may choose from. The load takes the first
// one that holds all of the file's data.
std::int32_t Load(rscom& engine, const fs::path& file)
{
    return LoadProgramImage(engine, file.string(), DefaultBaseCandidates);
}

// Every byte of the blocks where the base puts it, and 0xFF around them.
void ExpectImageHolds(const rscom& engine, std::uint32_t base, const std::vector<DataBlock>& blocks)
{
    // The expected window is ProgramFileWindow bytes of 0xFF, with each block copied in at its
    // address minus the base. For example, a block at 0x08004000 with base 0x08000000 lands at
    // offset 0x4000.
    std::vector<std::uint8_t> expected(ProgramFileWindow, 0xFF);
    for (const DataBlock& block : blocks)
        std::copy(block.data.begin(), block.data.end(), expected.begin() + (block.address - base));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), engine.FirmwareImage.begin()));
    // Past the window the image must stay all 0xFF, so a load never writes beyond
    // ProgramFileWindow.
    EXPECT_TRUE(std::all_of(engine.FirmwareImage.begin() + ProgramFileWindow, engine.FirmwareImage.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
}

// One parameter of the load test: the file to write, where its data lies and how it is made.
struct FileKind {
    const char* name;  // the file's name: its extension picks the reader
    std::vector<DataBlock> blocks;
    std::uint32_t base;  // where the window must end up
    // Writes the blocks into the file in one format. ObjcopyHex and Binary use only the first
    // block.
    void (*make)(const std::vector<DataBlock>&, const fs::path&);
};

// Lets googletest print a parameter as its file name rather than as raw bytes.
void PrintTo(const FileKind& kind, std::ostream* out)
{
    *out << kind.name;
}

// srec_cat writes the blocks as Intel HEX.
void IntelHex(const std::vector<DataBlock>& blocks, const fs::path& out)
{
    MakeWithSrecCat(blocks, out, "-intel");
}
void Motorola(const std::vector<DataBlock>& blocks, const fs::path& out)
{
    // S-records with four-byte addresses, which the 0x20000200 block needs.
    MakeWithSrecCat(blocks, out, "-motorola -address-length=4");
}
void TiTxt(const std::vector<DataBlock>& blocks, const fs::path& out)
{
    MakeWithSrecCat(blocks, out, "-Texas_Instruments_TeXT");
}
void ObjcopyHex(const std::vector<DataBlock>& blocks, const fs::path& out)
{
    // objcopy produces Intel HEX from a single block, under the .a79 extension.
    MakeWithObjcopy(blocks.at(0), out, "-O ihex");
}
void IarSim(const std::vector<DataBlock>& blocks, const fs::path& out)
{
    MakeIarSimFile(blocks, out);
}
void Binary(const std::vector<DataBlock>& blocks, const fs::path& out)
{
    // A raw binary carries no address: only the data bytes are written.
    WriteFile(out, blocks.at(0).data);
}

class ProgramFileKind : public ::testing::TestWithParam<FileKind> {};

// Writes the file, loads it into an empty image, and checks both the range fields and every byte
// of the window.
TEST_P(ProgramFileKind, LoadsIntoTheFirstWindowThatHoldsIt)
{
    const FileKind& kind = GetParam();
    const TempFolder folder;
    const fs::path file = folder.Path() / kind.name;
    kind.make(kind.blocks, file);
    auto engine = EngineWithEmptyImage();

    std::uint32_t lowest = UINT32_MAX;
    std::uint32_t highest = 0;
    for (const DataBlock& block : kind.blocks) {
        lowest = std::min(lowest, block.address);
        // highest is the address of the last byte. For flash.hex that is 0x08004000 + 100 - 1 =
        // 0x08004063.
        highest = std::max(highest, static_cast<std::uint32_t>(block.address + block.data.size() - 1));
    }
    const std::int32_t length = Load(*engine, file);
    // A raw binary starts its range at the window's start.
    const std::uint32_t start = kind.make == Binary ? kind.base : lowest;
    // Length counts from the window's base, not from the lowest block. For flash.hex, 0x08004063 -
    // 0x08000000 + 1 = 0x4064 = 16484 bytes.
    EXPECT_EQ(length, static_cast<std::int32_t>(highest - kind.base + 1));
    EXPECT_EQ(engine->ImageLength, length);
    EXPECT_EQ(engine->ImageBase, kind.base);
    EXPECT_EQ(engine->ImageStart, start);
    EXPECT_EQ(engine->ImageEnd, highest);
    EXPECT_EQ(engine->FilePath, file.string());
    EXPECT_EQ(engine->FileName, kind.name);
    ExpectImageHolds(*engine, kind.base, kind.blocks);
}

// FLASH.HEX shows that the extension is matched without regard to case. The 0x08000100 block still
// takes base 0x08000000, and sram.s19 lands in the 0x20000000 window. Msp430.TXT, with blocks up
// to 0xFFFF, and the 0x1000 .a79 both take base 0.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, ProgramFileKind,
    ::testing::Values(
        FileKind{"flash.hex", {{0x08000000, RandomBytes(3000, 1)}, {0x08004000, RandomBytes(100, 2)}}, 0x08000000,
                 IntelHex},
        FileKind{"FLASH.HEX", {{0x08000100, RandomBytes(777, 3)}}, 0x08000000, IntelHex},
        FileKind{"flat.a79", {{0x1000, RandomBytes(2048, 4)}}, 0, ObjcopyHex},
        FileKind{"sram.s19", {{0x20000200, RandomBytes(2580, 5)}}, 0x20000000, Motorola},
        FileKind{"Msp430.TXT", {{0x1100, RandomBytes(600, 6)}, {0xFFE0, RandomBytes(32, 7)}}, 0, TiTxt},
        FileKind{"flash.sim", {{0x08000000, RandomBytes(1500, 8)}}, 0x08000000, IarSim},
        FileKind{"raw.Bin", {{0, RandomBytes(5000, 9)}}, 0, Binary}),
    [](const ::testing::TestParamInfo<FileKind>& param) {
        std::string name = param.param.name;
        // googletest names may hold only letters, digits and underscores, so "flash.hex" becomes
        // "flash_hex".
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// Marks the fields a failed load must leave alone.
void MarkFields(rscom& engine)
{
    // Distinct values, none of which a real load would produce, so that any field a failed load
    // touches shows up in ExpectFieldsMarked.
    engine.ImageLength = 11;
    engine.ImageBase = 0x22;
    engine.ImageStart = 0x33;
    engine.ImageEnd = 0x44;
    engine.FileTime1 = 0x55;
    engine.FileTime2 = 0x66;
    engine.FileName = "earlier.hex";
    engine.FilePath = "/earlier/earlier.hex";
}

void ExpectFieldsMarked(const rscom& engine)
{
    EXPECT_EQ(engine.ImageLength, 11);
    EXPECT_EQ(engine.ImageBase, 0x22u);
    EXPECT_EQ(engine.ImageStart, 0x33u);
    EXPECT_EQ(engine.ImageEnd, 0x44u);
    EXPECT_EQ(engine.FileTime1, 0x55u);
    EXPECT_EQ(engine.FileTime2, 0x66u);
    EXPECT_EQ(engine.FileName, "earlier.hex");
    EXPECT_EQ(engine.FilePath, "/earlier/earlier.hex");
}

// A bad record type, a missing HEX file, a missing binary, and a HEX file with nothing but its end
// record each return -1 and leave every field as marked.
TEST(LoadProgramImage, AFailedReadChangesNoField)
{
    const TempFolder folder;
    // A record type above 5 ends the read at once, before the data that would
    // fit the flash window.
    WriteFile(folder.Path() / "bad.hex", ":00000006FA\n:020000040800F2\n:0400000001020304F2\n:00000001FF\n");
    // The end-of-file record alone carries no data, which counts as a failed load.
    WriteFile(folder.Path() / "nothing.hex", ":00000001FF\n");
    for (const char* name : {"bad.hex", "missing.hex", "missing.bin", "nothing.hex"}) {
        SCOPED_TRACE(name);
        auto engine = EngineWithEmptyImage();
        MarkFields(*engine);
        EXPECT_EQ(Load(*engine, folder.Path() / name), -1);
        ExpectFieldsMarked(*engine);
    }
}

// An unknown extension still updates the names and the file time, but it leaves the length, start
// and image as they were.
TEST(LoadProgramImage, AnUnknownExtensionLoadsNothingButTakesTheFilesTimeAndNames)
{
    const TempFolder folder;
    const fs::path file = folder.Path() / "image.elf";
    WriteFile(file, "\x7f" "ELF");
    auto engine = EngineWithEmptyImage();
    MarkFields(*engine);
    EXPECT_EQ(Load(*engine, file), -1);
    EXPECT_EQ(engine->ImageLength, 11);
    EXPECT_EQ(engine->ImageStart, 0x33u);
    EXPECT_EQ(engine->FileName, "image.elf");
    EXPECT_EQ(engine->FilePath, file.string());
    EXPECT_NE(engine->FileTime1, 0x55u);
    EXPECT_TRUE(std::all_of(engine->FirmwareImage.begin(), engine->FirmwareImage.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
}

// A pipe with no writer would block an open for ever, freezing the window.
TEST(LoadProgramImage, APipeWithAnUnknownExtensionIsNeverOpened)
{
    const TempFolder folder;
    const fs::path pipe = folder.Path() / "pipe.elf";
    // Made with no writer on the other end. If the loader opened it, the test would hang in open
    // instead of failing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto engine = EngineWithEmptyImage();
    // The result is -1 and the call returns; FileName is still taken from the path.
    EXPECT_EQ(Load(*engine, pipe), -1);
    EXPECT_EQ(engine->FileName, "pipe.elf");
}

// The file is stamped with a known UTC time, and the engine's times must encode exactly that
// instant, whatever the machine's time zone.
TEST(LoadProgramImage, FileTimesAreTheLastWriteTimeInUtcSecondsSince2000)
{
    const TempFolder folder;
    const fs::path file = folder.Path() / "timed.bin";
    WriteFile(file, Bytes{1, 2, 3});
    std::tm utc{};
    utc.tm_year = 2011 - 1900;
    // tm_mon counts from 0, so 2 is March, which is why the expected value passes month 3.
    utc.tm_mon = 2;
    utc.tm_mday = 7;
    utc.tm_hour = 9;
    utc.tm_min = 5;
    utc.tm_sec = 42;
    // timegm reads the fields as UTC. The first entry is the access time and the second the
    // modification time, and both are set to the same value.
    const timespec times[2] = {{timegm(&utc), 0}, {timegm(&utc), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    auto engine = EngineWithEmptyImage();
    ASSERT_EQ(Load(*engine, file), 3);
    EXPECT_EQ(engine->FileTime1, EncodeSeconds2000(2011, 3, 7, 9, 5, 42));
    // Both engine time fields carry the same last-write time.
    EXPECT_EQ(engine->FileTime2, engine->FileTime1);
}

TEST(FileNamePart, KeepsTheLast64BytesWithoutSplittingACharacter)
{
    // 6 + 60 + 4 = 70 bytes. Dropping the 6 leading bytes leaves the last 64, and the folder part
    // goes as well.
    const std::string seventy = std::string(6, 'x') + std::string(60, 'y') + ".hex";
    EXPECT_EQ(FileNamePart("/some/folder/" + seventy), seventy.substr(6));
    EXPECT_EQ(FileNamePart("short.hex"), "short.hex");
    // 21 three-byte characters and ".hex": 67 bytes; byte 3 from the front
    // begins a character, so the last 64 bytes are whole characters.
    std::string chinese;
    for (int i = 0; i < 21; ++i)
        chinese += "程";
    // The 67-byte name starts on a character boundary 3 bytes from the front, so exactly 3 bytes
    // are dropped and 64 remain.
    EXPECT_EQ(FileNamePart("/a/" + chinese + ".hex"), chinese.substr(3) + ".hex");
    // One byte more in front: the cut would split a character and moves on.
    EXPECT_EQ(FileNamePart("/a/" + chinese + "x.hex"), chinese.substr(6) + "x.hex");
}

// The text is decimal kilohertz, with surrounding spaces trimmed. Empty or all-blank text gives
// 20000.
TEST(CrystalValue, DecimalKilohertzBlankMeansTwentyMegahertz)
{
    EXPECT_EQ(CrystalValue(""), 20000);
    EXPECT_EQ(CrystalValue("     "), 20000);
    EXPECT_EQ(CrystalValue("12000"), 12000);
    EXPECT_EQ(CrystalValue(" 1843 "), 1843);
    // An inner space, letters, a hex prefix and a number too big for the result each throw
    // std::invalid_argument rather than giving a default.
    for (const char* bad : {"12 00", "12a", "0x10", "99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CrystalValue(bad), std::invalid_argument);
    }
}

TEST(PackStm32OptionBytes, ValuesWithTheirComplementsInTheAreasOrder)
{
    // Eight hex texts make 16 bytes. Each value is followed by its one's complement, so A5 gives
    // A5 5A and FF gives FF 00.
    EXPECT_EQ(PackStm32OptionBytes({"A5", "FF", "FF", "FF", "FF", "FF", "FF", "FF"}),
              (Stm32OptionBlock{0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                0xFF, 0x00}));
    EXPECT_EQ(PackStm32OptionBytes({"a5", "7F", "12", "34", "01", "02", "04", "08"}),
              (Stm32OptionBlock{0xA5, 0x5A, 0x7F, 0x80, 0x12, 0xED, 0x34, 0xCB, 0x01, 0xFE, 0x02, 0xFD, 0x04, 0xFB,
                                0x08, 0xF7}));
    // The mask's blank and any other character count 0.
    EXPECT_EQ(PackStm32OptionBytes({"_5", "F_", "__", "G1", "", "1", "ZZ", "00"}),
              (Stm32OptionBlock{0x05, 0xFA, 0xF0, 0x0F, 0x00, 0xFF, 0x01, 0xFE, 0x00, 0xFF, 0x10, 0xEF, 0x00, 0xFF,
                                0x00, 0xFF}));
}

// The line is "[" followed by the date and time, with no closing bracket and no space before the
// text, then CRLF. tm_mon 2 is printed as 03.
TEST(ProgramLog, LineIsTheLocalTimeFollowedByTheTextAndCrLf)
{
    std::tm local{};
    local.tm_year = 2011 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    EXPECT_EQ(ProgramLogLine(local, "Program Success:0123456789ABCDEF01234567 /tmp/a.hex"),
              "[2011-03-07 09:05:07Program Success:0123456789ABCDEF01234567 /tmp/a.hex\r\n");
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    // With empty text the line is only the stamp and CRLF.
    EXPECT_EQ(ProgramLogLine(local, ""), "[2011-12-31 23:05:07\r\n");
}

TEST(ProgramLog, LinesAreAppendedBesideTheSettingsFile)
{
    const TempFolder folder;
    // The log lives in the settings file's folder, under the fixed name ProgramLogs.txt.
    const std::string path = ProgramLogPath((folder.Path() / "brimvoConfig.ini").string());
    EXPECT_EQ(path, (folder.Path() / "ProgramLogs.txt").string());
    WriteFile(path, "kept\r\n");
    // AppendProgramLogLine appends the line as given. AppendProgramLogNow stamps the current local
    // time in front and adds CRLF. Both keep what the file held before.
    EXPECT_TRUE(AppendProgramLogLine(path, "one\r\n", ""));
    EXPECT_TRUE(AppendProgramLogNow(path, "two", ""));
    const std::string text = ReadText(path);
    ASSERT_EQ(text.rfind("kept\r\none\r\n[", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 5), "two\r\n");
    // Every stamp has the same width, so the sample date gives the expected size whatever the
    // clock reads.
    EXPECT_EQ(text.size(), std::string("kept\r\none\r\n[2011-03-07 09:05:07two\r\n").size());
}

TEST(ProgramLog, AFileThatCannotBeOpenedIsSkipped)
{
    const TempFolder folder;
    // A path that names a folder, or a file in a folder that does not exist, returns false without
    // creating anything.
    EXPECT_FALSE(AppendProgramLogNow(folder.Path().string(), "lost", ""));
    EXPECT_FALSE(AppendProgramLogNow((folder.Path() / "no/such/folder/ProgramLogs.txt").string(), "lost", ""));
}

TEST(CaseBlindPattern, EachLetterInBothCases)
{
    // Each letter becomes a bracket of its lower and upper case, digits stay as they are, and "*"
    // comes in front.
    EXPECT_EQ(CaseBlindPattern(".hex"), "*.[hH][eE][xX]");
    EXPECT_EQ(CaseBlindPattern(".s19"), "*.[sS]19");
}

TEST(FileFilterText, TheDescriptionThenEachExtensionCaseBlind)
{
    // The description is followed by the patterns, space-separated inside parentheses.
    EXPECT_EQ(FileFilterText("File format:bin", {".bin"}), "File format:bin (*.[bB][iI][nN])");
    EXPECT_EQ(FileFilterText("文件格式hex、s19", {".hex", ".s19"}), "文件格式hex、s19 (*.[hH][eE][xX] *.[sS]19)");
}

}  // namespace
}  // namespace brimvo
