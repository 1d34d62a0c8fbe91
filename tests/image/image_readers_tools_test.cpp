// Files written by srec_cat and objcopy from random data, loaded and compared
// byte for byte with the data they were made from.

#include "image_reader_test_support.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace brimvo::test {
namespace {

using namespace testsupport;

// A run of length random bytes that the tool places starting at address.
struct Block {
    std::uint32_t address;
    std::uint32_t length;
};

enum class Tool { SrecCat, Objcopy };

// One tool-made file: which tool and options produce it, the blocks in it, and the window used to
// read it back.
struct ToolCase {
    const char* name;
    ImageReader reader;
    Tool tool;
    // srec_cat: the output format options; objcopy: the output options.
    std::string format;
    std::vector<Block> blocks;
    std::uint32_t windowStart;
    std::uint32_t windowSize;
    // A record the file must hold, proving the tool wrote the addressing meant.
    std::string marker;
};

std::ostream& operator<<(std::ostream& out, const ToolCase& c)
{
    return out << c.name;
}

// Reads the whole file in binary mode, so the marker search sees line ends exactly as the tool
// wrote them.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes each block as a random binary and has the tool convert them into one
// image file; returns the blocks' data.
std::vector<std::vector<std::uint8_t>> MakeImageFile(const ToolCase& c, const TempFolder& dir,
                                                     const std::string& out)
{
    std::vector<std::vector<std::uint8_t>> data;
    // objcopy is told its input is raw binary. srec_cat instead gets -binary after each input
    // file.
    std::string command = c.tool == Tool::SrecCat ? "srec_cat" : "objcopy -I binary";
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        const std::string bin = dir.File("block" + std::to_string(i) + ".bin");
        data.push_back(RandomBytes(c.blocks[i].length, c.blocks[i].address ^ c.blocks[i].length));
        WriteFile(bin, data.back());
        // For srec_cat, -offset moves each binary's bytes to its block address. For objcopy,
        // --change-addresses moves the binary from 0 to it.
        if (c.tool == Tool::SrecCat)
            command += " " + bin + " -binary -offset " + Hex32(c.blocks[i].address);
        else
            command += " --change-addresses " + Hex32(c.blocks[i].address) + " " + c.format +
                       " " + bin;
    }
    // srec_cat's format options follow the output name. objcopy's output name comes last, with its
    // options already placed before the input.
    command += c.tool == Tool::SrecCat ? " -o " + out + " " + c.format : " " + out;
    const ShellResult run = Shell(command);
    // EXPECT rather than ASSERT lets the caller go on. A failed run then also shows up as a
    // missing marker.
    EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
    return data;
}

class ToolMadeFile : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolMadeFile, LoadsTheSourceDataByteForByte)
{
    const ToolCase& c = GetParam();
    const TempFolder dir;
    const std::string file = dir.File("image");
    const auto data = MakeImageFile(c, dir, file);
    // The marker proves the intended addressing was written. For example, ":02000004" is an
    // extended linear address record, ":02000002" a segment address record, and "\nS503" a count
    // record.
    ASSERT_NE(ReadText(file).find(c.marker), std::string::npos) << c.marker;

    std::vector<std::uint8_t> expected(c.windowSize, Fill);
    // Tracks the lowest block start and highest block end. For S37WithCount, 0x08040001 + 3 - 1
    // gives 0x08040003, so the expected result is 0x40003.
    std::uint32_t lowest = UINT32_MAX;
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        const Block& b = c.blocks[i];
        // Each block is copied at its address minus the window start. Every block must therefore
        // lie inside the window.
        std::copy(data[i].begin(), data[i].end(), expected.begin() + (b.address - c.windowStart));
        lowest = std::min(lowest, b.address);
        highest = std::max(highest, b.address + b.length - 1);
    }

    const LoadResult loaded = Load(c.reader, file, c.windowStart, c.windowSize);
    // A success result is the highest loaded address minus the window start.
    EXPECT_EQ(loaded.result, static_cast<std::int32_t>(highest - c.windowStart));
    EXPECT_EQ(loaded.first, lowest);
    EXPECT_EQ(loaded.last, highest);
    EXPECT_TRUE(loaded.buffer == expected) << "loaded bytes differ from the source data";
}

// Several blocks straddle a 64 KiB boundary, such as 0x0800FFF0 plus 100 or 0x1FFF0 plus 300.
// Their bytes past the boundary only land right if the reader applies the following address
// record.
const ToolCase ToolCases[] = {
    {"IntelHexLinear", ReadIntelHexFile, Tool::SrecCat, "-intel -Output_Block_Size 16",
     {{0x08000000, 3000}, {0x0800FFF0, 100}, {0x08020005, 17}}, 0x08000000, 0x80000,
     ":02000004"},
    {"IntelHexSegment", ReadIntelHexFile, Tool::SrecCat,
     "-intel -address-length=3 -Output_Block_Size 16",
     {{0x00000, 100}, {0x1FFF0, 300}, {0x3A001, 77}}, 0, 0x80000, ":02000002"},
    {"IntelHexSegmentHighWindow", ReadIntelHexFile, Tool::SrecCat,
     "-intel -address-length=3 -Output_Block_Size 32", {{0xF8000, 0x8000}}, 0xF0000, 0x10000,
     ":02000002"},
    {"IntelHexObjcopySegment", ReadIntelHexFile, Tool::Objcopy, "-O ihex",
     {{0x1FFF8, 5000}}, 0, 0x80000, ":02000002"},
    {"IntelHexObjcopyLinear", ReadIntelHexFile, Tool::Objcopy, "-O ihex",
     {{0x08003FF8, 70000}}, 0x08000000, 0x80000, ":02000004"},
    {"S19WithCount", ReadSRecordFile, Tool::SrecCat,
     "-motorola -address-length=2 -enable=data-count", {{0x0100, 500}, {0x8000, 1000}}, 0,
     0x10000, "\nS503"},
    {"S19WithoutCount", ReadSRecordFile, Tool::SrecCat,
     "-motorola -address-length=2 -disable=data-count", {{0x0100, 500}, {0xFF00, 256}}, 0,
     0x10000, "\nS1"},
    {"S28WithCount", ReadSRecordFile, Tool::SrecCat,
     "-motorola -address-length=3 -enable=data-count", {{0x10000, 4096}, {0x3FFF0, 33}}, 0,
     0x80000, "\nS503"},
    {"S28WithoutCount", ReadSRecordFile, Tool::SrecCat,
     "-motorola -address-length=3 -disable=data-count", {{0x12345, 999}}, 0x10000, 0x10000,
     "\nS2"},
    {"S37WithCount", ReadSRecordFile, Tool::SrecCat,
     "-motorola -address-length=4 -enable=data-count",
     {{0x08000000, 20000}, {0x08040001, 3}}, 0x08000000, 0x80000, "\nS503"},
    {"S37WithoutCount", ReadSRecordFile, Tool::SrecCat,
     "-motorola -address-length=4 -disable=data-count", {{0x20000200, 2580}}, 0x20000000,
     0x5000, "\nS3"},
    {"SRecordObjcopy", ReadSRecordFile, Tool::Objcopy, "-O srec", {{0x1FFF8, 5000}}, 0,
     0x80000, "\nS2"},
    {"SRecordObjcopyS3", ReadSRecordFile, Tool::Objcopy, "-O srec --srec-forceS3",
     {{0x08000000, 4321}}, 0x08000000, 0x80000, "\nS3"},
    {"TiTxtHighAddresses", ReadTiTxtFile, Tool::SrecCat, "-Texas_Instruments_TeXT",
     {{0x08000000, 1000}, {0x08010003, 200}}, 0x08000000, 0x80000, "@"},
    {"TiTxtLowAddresses", ReadTiTxtFile, Tool::SrecCat, "-Texas_Instruments_TeXT",
     {{0x1100, 77}, {0xC000, 0x3FE0}}, 0, 0x10000, "@"},
};

std::string CaseName(const ::testing::TestParamInfo<ToolCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(ImageReaders, ToolMadeFile, ::testing::ValuesIn(ToolCases), CaseName);

// One tool-made file per format, read through a window that holds only part
// of it: Intel HEX drops what lies outside, the S-record and TI-TXT readers
// stop at the first such byte so that the caller tries another window start.
class PartialWindow : public ::testing::Test {
protected:
    const TempFolder dir;
    const std::uint32_t base = 0x08000000;
    // The 0x1000 bytes that Make places at base in every format.
    const std::vector<std::uint8_t> data = RandomBytes(0x1000, 7);

    // Converts the data to a file named name in the given srec_cat format, at address base, and
    // returns its path.
    std::string Make(const std::string& name, const std::string& format)
    {
        const std::string bin = dir.File("data.bin");
        const std::string out = dir.File(name);
        WriteFile(bin, data);
        const std::string command =
            "srec_cat " + bin + " -binary -offset " + Hex32(base) + " -o " + out + " " + format;
        const ShellResult run = Shell(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
        return out;
    }
};

TEST_F(PartialWindow, IntelHexLoadsTheBytesInsideAndReportsNothingOutside)
{
    const std::string file = Make("image.hex", "-intel -Output_Block_Size 16");
    // The window covers base+0x800 through base+0xBFF. Those 0x400 bytes load and the result is
    // 0x3FF.
    const LoadResult part = Load(ReadIntelHexFile, file, base + 0x800, 0x400);
    EXPECT_EQ(part.result, 0x3FF);
    EXPECT_EQ(part.first, base + 0x800);
    EXPECT_EQ(part.last, base + 0xBFF);
    EXPECT_TRUE(std::equal(part.buffer.begin(), part.buffer.end(), data.begin() + 0x800));

    // A window from 0 to 0x7FFFF misses every record, so nothing loads and last keeps its preset.
    const LoadResult outside = Load(ReadIntelHexFile, file, 0, 0x80000);
    EXPECT_EQ(outside.result, ReadNothingInWindow);
    EXPECT_EQ(outside.first, 0u);
    EXPECT_EQ(outside.last, UntouchedLast);
}

TEST_F(PartialWindow, SRecordAndTiTxtStopAtTheFirstByteOutside)
{
    struct Format {
        ImageReader reader;
        std::string name;
        std::string options;
    };
    const Format formats[] = {
        {ReadSRecordFile, "image.s37", "-motorola -address-length=4 -enable=data-count"},
        {ReadTiTxtFile, "image.txt", "-Texas_Instruments_TeXT"},
    };
    for (const auto& [reader, name, options] : formats) {
        SCOPED_TRACE(name);
        const std::string file = Make(name, options);
        // The first byte, at 0x08000000, lies outside a window starting at 0. The read stops with
        // nothing stored and the buffer all Fill.
        const LoadResult atZero = Load(reader, file, 0, 0x80000);
        EXPECT_EQ(atZero.result, ReadNothingInWindow);
        EXPECT_EQ(atZero.first, 0u);
        EXPECT_EQ(atZero.last, UntouchedLast);
        EXPECT_TRUE(std::all_of(atZero.buffer.begin(), atZero.buffer.end(),
                                [](std::uint8_t b) { return b == Fill; }));

        // Too small a window keeps the bytes read before the stop.
        const LoadResult tooSmall = Load(reader, file, base, 0x100);
        // The stop at base+0x100 gives the same result as a file with no data in the window. Yet
        // the window's 0x100 bytes are already in the buffer, while last stays untouched.
        EXPECT_EQ(tooSmall.result, ReadNothingInWindow);
        EXPECT_EQ(tooSmall.last, UntouchedLast);
        EXPECT_TRUE(std::equal(tooSmall.buffer.begin(), tooSmall.buffer.end(), data.begin()));

        // A 0x80000-byte window holds all 0x1000 bytes, so the result is 0xFFF.
        const LoadResult atBase = Load(reader, file, base, 0x80000);
        EXPECT_EQ(atBase.result, 0xFFF);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), atBase.buffer.begin()));
    }
}

}  // namespace
}  // namespace brimvo::test
