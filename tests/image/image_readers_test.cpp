// Edge cases of the five image readers on small hand-made files.

#include "image_reader_test_support.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo::test {
namespace {

using namespace testsupport;

// Two upper-case hex digits, high nibble first. For example, 0xAB gives "AB" and 0x05 gives "05".
std::string HexByte(std::uint8_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 15]};
}

// One Intel HEX record; the checksum makes the bytes sum to zero.
std::string HexLine(std::uint8_t type, std::uint16_t offset, const Bytes& data)
{
    // The record header is the data length, the offset in big-endian order, then the type. The
    // length is one byte, so data must stay within 255 bytes.
    const Bytes head = {static_cast<std::uint8_t>(data.size()),
                        static_cast<std::uint8_t>(offset >> 8),
                        static_cast<std::uint8_t>(offset), type};
    std::string line = ":";
    std::uint8_t sum = 0;
    // The sum runs over the header and the data together, so the checksum covers every byte
    // written before it.
    for (const Bytes* part : {&head, &data})
        for (std::uint8_t b : *part) {
            line += HexByte(b);
            sum = static_cast<std::uint8_t>(sum + b);
        }
    // This is the two's complement of the sum. The end record 00 0000 01 sums to 1, so its
    // checksum is FF. A sum of 0 gives 0x100, which the cast turns into 00.
    return line + HexByte(static_cast<std::uint8_t>(0x100 - sum));
}

// One S-record over the given address-and-data bytes; the count covers them
// and the checksum, and the checksum makes all of them sum to 0xFF.
std::string SLineOfBytes(char type, const Bytes& bytes)
{
    // The count includes the checksum byte itself. Two address bytes plus one data byte therefore
    // give a count of 4.
    const auto count = static_cast<std::uint8_t>(bytes.size() + 1);
    std::string line = std::string("S") + type + HexByte(count);
    std::uint8_t sum = count;
    for (std::uint8_t b : bytes) {
        line += HexByte(b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    // This is the one's complement of the sum. If the count and bytes sum to 0x1F, the checksum is
    // 0xE0, and all of them together make 0xFF.
    return line + HexByte(static_cast<std::uint8_t>(0xFF - sum));
}

// Puts the low addressBytes bytes of address in front, most significant first; 0x1003 with 3 gives
// 00 10 03. For S5 and S6 lines, the same field carries the record count.
std::string SLine(char type, std::uint32_t address, int addressBytes, const Bytes& data = {})
{
    Bytes bytes;
    for (int i = addressBytes - 1; i >= 0; --i)
        bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return SLineOfBytes(type, bytes);
}

// Each line, including the last, is followed by end. CrAndCrLfLineEnds therefore builds its text
// by hand to leave the last line unterminated.
std::string Lines(std::initializer_list<std::string> lines, const std::string& end = "\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// Lowers every character. A ':' record mark is unaffected, so a lowered Intel HEX line still
// loads, but an S-record's 'S' becomes 's' and the line turns into other text.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An IAR simple-code file built field by field: 14-byte header, records, then
// the end record's type byte and a checksum that brings the file's sum to 0.
class IarImage {
public:
    // The header's byte 3 is what BadMagic overwrites to make the reader refuse the file.
    IarImage() : bytes_{0x7F, 'I', 'A', 'R', 0x00, 0x01, 0x02, 0x03, 0x04,
                        0x05, 0x06, 0x07, 0x08, 0x09} {}

    // Appends raw bytes. This lets tests build records that are cut short or of an unknown type.
    IarImage& Byte(std::uint8_t value)
    {
        bytes_.push_back(value);
        return *this;
    }
    // Big-endian: 0x08000000 appends 08 00 00 00.
    IarImage& U32(std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            Byte(static_cast<std::uint8_t>(value >> shift));
        return *this;
    }
    // The length field normally gives the data's size; a test may claim more.
    IarImage& Data(std::uint8_t kind, std::uint32_t address, const Bytes& data,
                   std::optional<std::uint32_t> length = {})
    {
        // The record layout is type 1, the kind, two 0xEE bytes, the address, the length, then the
        // data. Only kind 1 is expected to be stored.
        Byte(1).Byte(kind).Byte(0xEE).Byte(0xEE).U32(address);
        U32(length.value_or(static_cast<std::uint32_t>(data.size())));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    // Type 2 followed by five bytes. LoadsKindOneRecordsOnly expects the reader to pass over it
    // without storing anything.
    IarImage& Reserved() { return Byte(2).Byte(0x11).Byte(0x22).Byte(0x33).Byte(0x44).Byte(0x55); }
    // at() throws for an index past the bytes built so far, instead of writing out of range.
    IarImage& SetHeaderByte(std::size_t index, std::uint8_t value)
    {
        bytes_.at(index) = value;
        return *this;
    }

    // Works on a copy, so the builder is unchanged and can be finished again. Any endType other
    // than 3 yields the LastRecordNotEnd file.
    std::string Finish(std::uint8_t endType = 3) const
    {
        Bytes file = bytes_;
        file.push_back(endType);
        std::uint32_t sum = 0;
        for (std::uint8_t b : file)
            sum += b;
        // Negated in 32 bits so that sum plus check wraps to 0. For example, a byte sum of 0x1234
        // gives 0xFFFFEDCC.
        const std::uint32_t check = 0u - sum;
        // The checksum is appended big-endian after the end type, as the file's last four bytes.
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(static_cast<std::uint8_t>(check >> shift));
        return std::string(file.begin(), file.end());
    }

private:
    Bytes bytes_;
};

// A run of bytes that must sit in the buffer from address on. The address must lie inside the
// window, since it becomes an offset from start.
struct Stored {
    std::uint32_t address;
    Bytes bytes;
};

// One table row: the file text, the window given by start and size, and the expected result, out
// values and buffer contents.
struct FileCase {
    const char* name;
    ImageReader reader;
    std::string content;
    std::uint32_t start;
    std::uint32_t size;
    std::int32_t result;
    std::uint32_t first;  // lowest and highest stored address on success
    std::uint32_t last;
    // What the buffer must hold afterwards; every other byte keeps its fill.
    std::vector<Stored> stored;
};

// Prints only the name, so gtest messages show which row failed rather than dumping the whole file
// text.
std::ostream& operator<<(std::ostream& out, const FileCase& c)
{
    return out << c.name;
}

class ReaderCase : public ::testing::TestWithParam<FileCase> {};

// Writes the row's content to a fresh temporary file, loads it, and checks the result, both out
// values and every byte of the buffer.
TEST_P(ReaderCase, LoadsWhatTheFileDefines)
{
    const FileCase& c = GetParam();
    const TempFolder dir;
    const std::string file = dir.File("image");
    WriteFile(file, c.content);

    const LoadResult loaded = Load(c.reader, file, c.start, c.size);

    EXPECT_EQ(loaded.result, c.result);
    // On failure, first must still equal the start passed in and last must keep its preset. A
    // failed read may leave bytes in the buffer but must write neither out value.
    if (c.result >= 0) {
        EXPECT_EQ(loaded.first, c.first);
        EXPECT_EQ(loaded.last, c.last);
    } else {
        EXPECT_EQ(loaded.first, c.start) << "failure must leave first alone";
        EXPECT_EQ(loaded.last, UntouchedLast) << "failure must leave last alone";
    }
    // The expected buffer is rebuilt from Fill plus the stored runs. A stray byte written anywhere
    // else therefore also fails the comparison.
    Bytes expected(c.size, Fill);
    for (const Stored& s : c.stored)
        std::copy(s.bytes.begin(), s.bytes.end(), expected.begin() + (s.address - c.start));
    EXPECT_TRUE(loaded.buffer == expected) << "buffer differs from the bytes the file defines";
}

// The row name becomes the test name, so names must be unique within a suite and use only
// characters gtest accepts.
std::string CaseName(const ::testing::TestParamInfo<FileCase>& info)
{
    return info.param.name;
}

std::vector<FileCase> IntelHexCases()
{
    const auto R = ReadIntelHexFile;
    const std::string eof = HexLine(1, 0, {});
    std::string badChecksum = HexLine(0, 0x1030, {9});
    // Swapping the last digit between '0' and '1' always changes the checksum, whatever digit it
    // held.
    badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
    std::string nonHexData = HexLine(0, 0x1040, {9});
    // Index 9 is the first data digit, after ':' plus two length, four offset and two type
    // characters.
    nonHexData[9] = 'G';
    // A success result is last minus start. In PartlyOutsideWindow, a record at 0x0FFC puts 5..8
    // at 0x1000..0x1003, giving 3. In SegmentWrapsAt64KiB, segment 0x1000 sets base 0x10000 and
    // offsets FFFE..0001 wrap within it. LinearRunsOnPast64KiB instead runs on to 0x20001.
    return {
        {"PartlyOutsideWindow", R, Lines({HexLine(0, 0x0FFC, {1, 2, 3, 4, 5, 6, 7, 8}), eof}),
         0x1000, 0x100, 3, 0x1000, 0x1003, {{0x1000, {5, 6, 7, 8}}}},
        {"AllOutsideWindow", R, Lines({HexLine(0, 0x2000, {1, 2}), eof}), 0x1000, 0x100, -1, 0, 0,
         {}},
        {"OtherTextSkipped", R,
         Lines({HexLine(0, 0x1000, {1, 2}), HexLine(0, 0x1070, {9}).substr(1), "", "comment",
                " " + HexLine(0, 0x1080, {9}), Lower(HexLine(0, 0x1010, {0xAB})),
                HexLine(0, 0x1020, {3}) + " \t ", eof}),
         0x1000, 0x100, 0x20, 0x1000, 0x1020, {{0x1000, {1, 2}}, {0x1010, {0xAB}}, {0x1020, {3}}}},
        {"BadChecksumStops", R, Lines({HexLine(0, 0x1000, {1, 2}), badChecksum, HexLine(0, 0x1020, {3}), eof}),
         0x1000, 0x100, -102, 0, 0, {{0x1000, {1, 2}}}},
        {"WrongLengthStops", R,
         Lines({HexLine(0, 0x1000, {1, 2}), HexLine(0, 0x1050, {9}) + "0", HexLine(0, 0x1020, {3}), eof}),
         0x1000, 0x100, -102, 0, 0, {{0x1000, {1, 2}}}},
        {"NonHexPairStops", R, Lines({HexLine(0, 0x1000, {1, 2}), nonHexData, HexLine(0, 0x1020, {3}), eof}),
         0x1000, 0x100, -102, 0, 0, {{0x1000, {1, 2}}}},
        {"ShortRecordStops", R, Lines({HexLine(0, 0x1000, {1, 2}), ":00", HexLine(0, 0x1020, {3}), eof}),
         0x1000, 0x100, -102, 0, 0, {{0x1000, {1, 2}}}},
        // Without the mark skipped, the address record is lost and the data
        // lands at 0, outside the window.
        {"ByteOrderMarkIgnored", R,
         "\xEF\xBB\xBF" + Lines({HexLine(4, 0, {0x08, 0x00}), HexLine(0, 0x0000, {1}), eof}), 0x08000000,
         0x100, 0, 0x08000000, 0x08000000, {{0x08000000, {1}}}},
        {"CrAndCrLfLineEnds", R,
         HexLine(0, 0x1000, {1}) + "\r" + HexLine(0, 0x1001, {2}) + "\r\n" + HexLine(0, 0x1002, {3}),
         0x1000, 0x100, 2, 0x1000, 0x1002, {{0x1000, {1, 2, 3}}}},
        {"DataAfterEndOfFileLoads", R, Lines({eof, HexLine(0, 0x1000, {7})}), 0x1000, 0x100, 0,
         0x1000, 0x1000, {{0x1000, {7}}}},
        {"SegmentWrapsAt64KiB", R,
         Lines({HexLine(2, 0, {0x10, 0x00}), HexLine(0, 0xFFFE, {1, 2, 3, 4}), eof}), 0x10000,
         0x10000, 0xFFFF, 0x10000, 0x1FFFF, {{0x1FFFE, {1, 2}}, {0x10000, {3, 4}}}},
        {"LinearRunsOnPast64KiB", R,
         Lines({HexLine(4, 0, {0x00, 0x01}), HexLine(0, 0xFFFE, {1, 2, 3, 4}), eof}), 0x10000,
         0x20000, 0x10001, 0x1FFFE, 0x20001, {{0x1FFFE, {1, 2, 3, 4}}}},
        {"AddressModesSwitch", R,
         Lines({HexLine(4, 0, {0x00, 0x01}), HexLine(0, 0, {1}), HexLine(2, 0, {0x00, 0x10}),
                HexLine(0, 0, {2}), HexLine(4, 0, {0x00, 0x01}), HexLine(0, 1, {3}), eof}),
         0, 0x20000, 0x10001, 0x100, 0x10001, {{0x100, {2}}, {0x10000, {1, 3}}}},
        {"AddressRecordOfWrongLengthSkipped", R,
         Lines({HexLine(4, 0, {0x00, 0x01, 0x00}), HexLine(2, 0, {0x10}), HexLine(0, 0x1000, {5}),
                eof}),
         0, 0x20000, 0x1000, 0x1000, 0x1000, {{0x1000, {5}}}},
        {"StartAddressRecordsIgnored", R,
         Lines({HexLine(3, 0, {0, 0, 0x12, 0x34}), HexLine(5, 0, {0x08, 0, 0, 0}),
                HexLine(0, 0x10, {1}), eof}),
         0, 0x100, 0x10, 0x10, 0x10, {{0x10, {1}}}},
        {"TypeAboveFiveStopsAfterStoring", R,
         Lines({HexLine(0, 0x1000, {1, 2}), HexLine(6, 0, {}), HexLine(0, 0x1002, {3}), eof}),
         0x1000, 0x100, -102, 0, 0, {{0x1000, {1, 2}}}},
        {"WindowEndingAt4GiB", R,
         Lines({HexLine(4, 0, {0xFF, 0xFF}), HexLine(0, 0xFFFE, {1, 2, 3, 4}), eof}), 0xFFFFFF00,
         0x100, 0xFF, 0xFFFFFFFE, 0xFFFFFFFF, {{0xFFFFFFFE, {1, 2}}}},
        {"NoDataRecord", R, Lines({eof}), 0, 0x100, -1, 0, 0, {}},
    };
}

// Each row becomes one named instance of LoadsWhatTheFileDefines.
INSTANTIATE_TEST_SUITE_P(IntelHex, ReaderCase, ::testing::ValuesIn(IntelHexCases()), CaseName);

std::vector<FileCase> SRecordCases()
{
    const auto R = ReadSRecordFile;
    const std::string header = SLine('0', 0, 2, {'h', 'd', 'r'});
    std::string badChecksum = SLine('1', 0x1030, 2, {9});
    // Swapping the last digit between '0' and '1' always changes the checksum.
    badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
    std::string badType = SLine('1', 0x1040, 2, {9});
    // Index 1 is the type digit right after 'S'. The line becomes "SX...", which
    // OtherTextSkippedAndNotCounted expects to be skipped and left out of the S5 count.
    badType[1] = 'X';
    // The S5 and S6 address field holds the number of data records before it. For example,
    // OtherTextSkippedAndNotCounted counts only the two real data lines. In
    // CountTooSmallForItsAddressStops, an S3 needs four address bytes plus a checksum, but its
    // count is 4. In StopsAtFirstByteOutside, 0x10FE and 0x10FF take 1 and 2, then reading stops,
    // so the line at 0x1000 never loads.
    return {
        {"LoadsAllAddressSizesAndIgnoresHeaderAndStart", R,
         Lines({header, SLine('1', 0x1000, 2, {1, 2, 3}), SLine('2', 0x1003, 3, {4}),
                SLine('3', 0x1004, 4, {5}), SLine('5', 3, 2), SLine('9', 0, 2)}),
         0x1000, 0x100, 4, 0x1000, 0x1004, {{0x1000, {1, 2, 3, 4, 5}}}},
        {"CountWithThreeAddressBytes", R,
         Lines({SLine('1', 0x1000, 2, {1}), SLine('1', 0x1001, 2, {2}), SLine('5', 2, 3),
                SLine('8', 0, 3)}),
         0x1000, 0x100, 1, 0x1000, 0x1001, {{0x1000, {1, 2}}}},
        {"CountDiffers", R,
         Lines({SLine('1', 0x1000, 2, {1}), SLine('1', 0x1001, 2, {2}), SLine('5', 1, 2)}),
         0x1000, 0x100, -103, 0, 0, {{0x1000, {1, 2}}}},
        // 2^64 + 2 must not pass for a count of 2.
        {"CountTooLargeForAnyWord", R,
         Lines({SLine('1', 0x1000, 2, {1}), SLine('1', 0x1001, 2, {2}),
                SLineOfBytes('5', {1, 0, 0, 0, 0, 0, 0, 0, 2})}),
         0x1000, 0x100, -103, 0, 0, {{0x1000, {1, 2}}}},
        {"S4Stops", R, Lines({SLine('1', 0x1000, 2, {1}), SLine('4', 0, 2, {0}), SLine('1', 0x1001, 2, {2})}),
         0x1000, 0x100, -102, 0, 0, {{0x1000, {1}}}},
        {"S6CountsLikeS5", R,
         Lines({SLine('1', 0x1000, 2, {1}), SLine('1', 0x1001, 2, {2}), SLine('6', 2, 3), SLine('8', 0, 3)}),
         0x1000, 0x100, 1, 0x1000, 0x1001, {{0x1000, {1, 2}}}},
        {"S6CountDiffers", R,
         Lines({SLine('1', 0x1000, 2, {1}), SLine('6', 2, 3), SLine('1', 0x1001, 2, {2})}), 0x1000, 0x100,
         -103, 0, 0, {{0x1000, {1}}}},
        {"StopsAtFirstByteOutside", R,
         Lines({SLine('1', 0x10FE, 2, {1, 2, 3, 4}), SLine('1', 0x1000, 2, {5})}), 0x1000, 0x100,
         -1, 0, 0, {{0x10FE, {1, 2}}}},
        {"OtherTextSkippedAndNotCounted", R,
         Lines({SLine('1', 0x1000, 2, {1}), Lower(SLine('1', 0x1070, 2, {9})), badType, "S", "", "comment",
                " " + SLine('1', 0x1080, 2, {9}), SLine('2', 0x1010, 3, {0xAB}) + "\t ", SLine('5', 2, 2)}),
         0x1000, 0x100, 0x10, 0x1000, 0x1010, {{0x1000, {1}}, {0x1010, {0xAB}}}},
        {"BadChecksumStops", R, Lines({SLine('1', 0x1000, 2, {1}), badChecksum, SLine('1', 0x1001, 2, {2})}),
         0x1000, 0x100, -103, 0, 0, {{0x1000, {1}}}},
        {"WrongLengthStops", R,
         Lines({SLine('1', 0x1000, 2, {1}), SLine('1', 0x1050, 2, {9}) + "0", SLine('1', 0x1001, 2, {2})}),
         0x1000, 0x100, -103, 0, 0, {{0x1000, {1}}}},
        {"ShortRecordStops", R, Lines({SLine('1', 0x1000, 2, {1}), "S1", SLine('1', 0x1001, 2, {2})}), 0x1000,
         0x100, -103, 0, 0, {{0x1000, {1}}}},
        {"CountTooSmallForItsAddressStops", R,
         Lines({SLine('1', 0x1000, 2, {1}), SLineOfBytes('3', {0x00, 0x00, 0x10}), SLine('1', 0x1001, 2, {2})}),
         0x1000, 0x100, -103, 0, 0, {{0x1000, {1}}}},
        {"ByteOrderMarkIgnored", R, "\xEF\xBB\xBF" + Lines({SLine('1', 0x1000, 2, {1})}), 0x1000, 0x100, 0,
         0x1000, 0x1000, {{0x1000, {1}}}},
        {"LowerCaseHexDigits", R, Lines({"S1" + Lower(SLine('1', 0x1000, 2, {0xAB}).substr(2))}),
         0x1000, 0x100, 0, 0x1000, 0x1000, {{0x1000, {0xAB}}}},
        {"NothingStored", R, Lines({header, SLine('5', 0, 2), SLine('9', 0, 2)}), 0, 0x100, -1, 0,
         0, {}},
    };
}

INSTANTIATE_TEST_SUITE_P(SRecord, ReaderCase, ::testing::ValuesIn(SRecordCases()), CaseName);

std::vector<FileCase> TiTxtCases()
{
    const auto R = ReadTiTxtFile;
    // Thirty-two "5A " groups make exactly 96 characters, and appending "5A" makes 98. A
    // 96-character line loads 32 bytes, giving result 0x101F minus 0x1000, which is 31.
    std::string pairs32;
    for (int i = 0; i < 32; ++i)
        pairs32 += "5A ";
    // Data lines need pairs separated by exactly one blank; "0102", two blanks or a tab fail after
    // the first pair loads. A single leftover digit and a trailing blank are passed over. An
    // address takes one to eight hex digits with nothing after them. ByteOutsideWindow stores 01
    // at 0x10FF, the window's last byte, then fails on 02 at 0x1100.
    return {
        {"LoadsDataAtAddresses", R, Lines({"@1000", "01 02 03", "@1010", "ab CD", "q"}), 0x1000,
         0x100, 0x11, 0x1000, 0x1011, {{0x1000, {1, 2, 3}}, {0x1010, {0xAB, 0xCD}}}},
        {"DataBeforeAnyAddressGoesToWindowStart", R, Lines({"01 02", "q"}), 0x1000, 0x100, 1,
         0x1000, 0x1001, {{0x1000, {1, 2}}}},
        {"CrLfEndsAndEmptyLines", R, Lines({"@1000", "", "01 02", "q"}, "\r\n"), 0x1000, 0x100, 1,
         0x1000, 0x1001, {{0x1000, {1, 2}}}},
        {"QuitLineWithBlank", R, Lines({"@1000", "01", "q "}), 0x1000, 0x100, -102, 0, 0, {}},
        {"EmptyLinesAfterQuit", R, Lines({"@1000", "01", "q", "", ""}), 0x1000, 0x100, 0, 0x1000, 0x1000,
         {{0x1000, {1}}}},
        {"EmptyLinesAfterQuitCrLf", R, Lines({"@1000", "01", "q", ""}, "\r\n"), 0x1000, 0x100, 0, 0x1000,
         0x1000, {{0x1000, {1}}}},
        {"ByteOrderMarkIgnored", R, "\xEF\xBB\xBF" + Lines({"@1000", "01", "q"}), 0x1000, 0x100, 0, 0x1000,
         0x1000, {{0x1000, {1}}}},
        {"NoLines", R, "", 0x1000, 0x100, -102, 0, 0, {}},
        {"PairsWithoutSpace", R, Lines({"@1000", "0102", "q"}), 0x1000, 0x100, -103, 0, 0,
         {{0x1000, {1}}}},
        {"TwoSpaces", R, Lines({"@1000", "01  02", "q"}), 0x1000, 0x100, -103, 0, 0,
         {{0x1000, {1}}}},
        {"TabSeparator", R, Lines({"@1000", "01\t02", "q"}), 0x1000, 0x100, -103, 0, 0,
         {{0x1000, {1}}}},
        {"TwoPairsAndTrailingBlank", R, Lines({"@1000", "01 02 ", "q"}), 0x1000, 0x100, 1, 0x1000,
         0x1001, {{0x1000, {1, 2}}}},
        {"SingleCharacterLeftIgnored", R, Lines({"@1000", "01 0", "q"}), 0x1000, 0x100, 0, 0x1000,
         0x1000, {{0x1000, {1}}}},
        {"LineOf96CharactersLoads", R, Lines({"@1000", pairs32, "q"}), 0x1000, 0x100, 31, 0x1000,
         0x101F, {{0x1000, Bytes(32, 0x5A)}}},
        {"LineOver96Characters", R, Lines({"@1000", pairs32 + "5A", "q"}), 0x1000, 0x100, -103, 0,
         0, {}},
        // Bytes of the lines before a bad one stay; nothing after it loads.
        {"LineOver96CharactersAfterGoodLines", R, Lines({"@1000", "07 08", pairs32 + "5A", "09", "q"}), 0x1000,
         0x100, -103, 0, 0, {{0x1000, {7, 8}}}},
        {"BadAddressAfterGoodLines", R, Lines({"@1000", "07 08", "@10G0", "09", "q"}), 0x1000, 0x100, -1, 0, 0,
         {{0x1000, {7, 8}}}},
        {"AddressOfEightDigits", R, Lines({"@00001000", "01", "q"}), 0x1000, 0x100, 0, 0x1000,
         0x1000, {{0x1000, {1}}}},
        {"AddressOfNineDigits", R, Lines({"@000001000", "01", "q"}), 0x1000, 0x100, -1, 0, 0, {}},
        {"AddressMissing", R, Lines({"@", "01", "q"}), 0x1000, 0x100, -1, 0, 0, {}},
        {"AddressWithOtherCharacter", R, Lines({"@10G0", "01", "q"}), 0x1000, 0x100, -1, 0, 0, {}},
        {"AddressWithBlank", R, Lines({"@1000 ", "01", "q"}), 0x1000, 0x100, -1, 0, 0, {}},
        {"ByteOutsideWindow", R, Lines({"@10FF", "01 02", "q"}), 0x1000, 0x100, -1, 0, 0,
         {{0x10FF, {1}}}},
        {"FirstQuitLineEndsRead", R, Lines({"@1000", "01", "q", "02", "q"}), 0x1000, 0x100, 0,
         0x1000, 0x1000, {{0x1000, {1}}}},
        {"NothingStored", R, Lines({"@1000", "q"}), 0x1000, 0x100, -1, 0, 0, {}},
    };
}

INSTANTIATE_TEST_SUITE_P(TiTxt, ReaderCase, ::testing::ValuesIn(TiTxtCases()), CaseName);

std::vector<FileCase> IarSimCases()
{
    const auto R = ReadIarSimFile;
    // The window start shared by most rows, placing records at and around it.
    const std::uint32_t S = 0x08000000;
    // RecordEndingAtWindowEnd's two bytes end at S+0xFFF, the last window byte, giving result
    // 0xFFF. The same record one byte later needs S+0x1000 and fails, though the byte at S stays.
    // DataReachingIntoEndRecord claims one byte more than it has, which swallows the end type. An
    // early end type 3 stops the read, yet the file checksum still covers everything after it.
    return {
        {"LoadsKindOneRecordsOnly", R,
         IarImage()
             .Data(1, S, {1, 2, 3})
             .Reserved()
             .Data(2, S + 0x10, {9, 9})
             .Data(2, 0, {9})
             .Data(1, S + 0x100, {4})
             .Finish(),
         S, 0x1000, 0x100, S, S + 0x100, {{S, {1, 2, 3}}, {S + 0x100, {4}}}},
        {"RecordBelowWindow", R, IarImage().Data(1, S - 1, {1, 2}).Finish(), S, 0x1000, -1, 0, 0,
         {}},
        {"RecordPastWindowKeepsEarlierRecords", R,
         IarImage().Data(1, S, {7}).Data(1, S + 0xFFF, {1, 2}).Finish(), S, 0x1000, -1, 0, 0,
         {{S, {7}}}},
        {"RecordEndingAtWindowEnd", R, IarImage().Data(1, S + 0xFFE, {1, 2}).Finish(), S, 0x1000,
         0xFFF, S + 0xFFE, S + 0xFFF, {{S + 0xFFE, {1, 2}}}},
        {"WindowEndingAt4GiB", R, IarImage().Data(1, 0xFFFFFFF0, Bytes(16, 0x33)).Finish(),
         0xFFFFF000, 0x1000, 0xFFF, 0xFFFFFFF0, 0xFFFFFFFF, {{0xFFFFFFF0, Bytes(16, 0x33)}}},
        {"RecordRunningPast4GiB", R, IarImage().Data(1, 0xFFFFFFF8, Bytes(16, 0x33)).Finish(),
         0xFFFFF000, 0x1000, -1, 0, 0, {}},
        // In 32 bits the record's end would wrap to 8, inside the window.
        {"RecordWrappingPast4GiB", R, IarImage().Data(1, 0xFFFFFFF8, Bytes(16, 0x33)).Finish(), 0,
         0x1000, -1, 0, 0, {}},
        {"EmptyRecordStoresNothing", R,
         IarImage().Data(1, S, {}).Data(1, S + 0x10, {5}).Finish(), S, 0x1000, 0x10, S + 0x10,
         S + 0x10, {{S + 0x10, {5}}}},
        {"OnlyEmptyRecord", R, IarImage().Data(1, S, {}).Finish(), S, 0x1000, -1, 0, 0, {}},
        {"OnlyEndRecord", R, IarImage().Finish(), S, 0x1000, -1, 0, 0, {}},
        {"UnknownRecordType", R, IarImage().Data(1, S, {1}).Byte(4).Byte(0).Finish(), S, 0x1000,
         -1, 0, 0, {{S, {1}}}},
        {"EndRecordBeforeTheLastEndsRead", R,
         IarImage().Data(1, S, {1}).Byte(3).Data(1, S + 1, {2}).Finish(), S, 0x1000, 0, S, S,
         {{S, {1}}}},
        {"BadMagic", R, IarImage().SetHeaderByte(3, 'X').Data(1, S, {1}).Finish(), S, 0x1000,
         -102, 0, 0, {}},
        {"LastRecordNotEnd", R, IarImage().Data(1, S, {1}).Finish(2), S, 0x1000, -102, 0, 0, {}},
        {"TooShortForHeaderAndEnd", R, IarImage().Finish().substr(1), S, 0x1000, -102, 0, 0, {}},
        {"EmptyFile", R, "", S, 0x1000, -102, 0, 0, {}},
        {"DataLongerThanFile", R, IarImage().Data(1, S, {1, 2}, 100).Finish(), S, 0x1000, -102, 0,
         0, {}},
        {"DataReachingIntoEndRecord", R, IarImage().Data(1, S, {1, 2}, 3).Finish(), S, 0x1000,
         -102, 0, 0, {}},
        {"DataRecordHeaderCutShort", R, IarImage().Byte(1).Byte(1).U32(S).Finish(), S, 0x1000,
         -102, 0, 0, {}},
        {"ReservedRecordCutShort", R, IarImage().Byte(2).Byte(0).Finish(), S, 0x1000, -102, 0, 0,
         {}},
    };
}

INSTANTIATE_TEST_SUITE_P(IarSim, ReaderCase, ::testing::ValuesIn(IarSimCases()), CaseName);

TEST(IarSimFile, AnySingleChangedByteFailsTheFileChecks)
{
    const TempFolder dir;
    const std::string file = dir.File("image.sim");
    const std::string good =
        IarImage().Data(1, 0x1000, {1, 2, 3, 4}).Reserved().Data(1, 0x1010, {5}).Finish();
    // XOR with 0x10 moves one byte by exactly 16, so neither the 32-bit sum nor the stored
    // checksum can come out unchanged. Every position must be caught, including the magic, record
    // fields, data, end type and checksum.
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string changed = good;
        changed[i] = static_cast<char>(changed[i] ^ 0x10);
        WriteFile(file, changed);
        EXPECT_EQ(Load(ReadIarSimFile, file, 0x1000, 0x100).result, ReadFormatError)
            << "byte " << i;
    }
    // The unflipped file still loads, so the failures come from the flips alone. The highest byte
    // is at 0x1010 against start 0x1000, giving 0x10.
    WriteFile(file, good);
    EXPECT_EQ(Load(ReadIarSimFile, file, 0x1000, 0x100).result, 0x10);
}

struct NamedReader {
    const char* name;
    ImageReader reader;
};

// All five readers, the binary one included, must handle file access the same way. Each therefore
// gets the FileAccess test.
const NamedReader AllReaders[] = {
    {"IntelHex", ReadIntelHexFile}, {"SRecord", ReadSRecordFile}, {"TiTxt", ReadTiTxtFile},
    {"IarSim", ReadIarSimFile},     {"Bin", ReadBinFile},
};

std::ostream& operator<<(std::ostream& out, const NamedReader& r)
{
    return out << r.name;
}

class FileAccess : public ::testing::TestWithParam<NamedReader> {};

// A pipe with no writer would block an open for ever, freezing the window.
TEST_P(FileAccess, MissingAndNonRegularFilesGiveNoSuchFile)
{
    const TempFolder dir;
    const std::string folder = dir.File("folder");
    std::filesystem::create_directory(folder);
    const std::string pipe = dir.File("pipe.hex");
    // Creates a pipe that nobody writes to. If it cannot be made, the test stops rather than
    // checking the other paths.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Covers a missing path, a folder, a pipe and the /dev/null device. Each must fail with first
    // and last left as they were passed in.
    for (const std::string& path : {dir.File("missing"), folder, pipe, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        const LoadResult r = Load(GetParam().reader, path, 0x1000, 0x100);
        EXPECT_EQ(r.result, ReadNoSuchFile);
        EXPECT_EQ(r.first, 0x1000u);
        EXPECT_EQ(r.last, UntouchedLast);
    }
}

std::string ReaderName(const ::testing::TestParamInfo<NamedReader>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(ImageReaders, FileAccess, ::testing::ValuesIn(AllReaders), ReaderName);

// A sparse file costs no disk; reading it whole would cost its size in memory.
TEST(TextReaders, FilesOver64MiBAreRefusedUnread)
{
    const TempFolder dir;
    const std::string file = dir.File("huge");
    // One Intel HEX end record, so the start of the file is valid text.
    WriteFile(file, ":00000001FF\n");
    // truncate extends the file with zero bytes to one byte past 64 MiB. Each of the three text
    // readers must refuse it.
    ASSERT_EQ(::truncate(file.c_str(), (64 << 20) + 1), 0);
    for (const ImageReader reader : {ReadIntelHexFile, ReadSRecordFile, ReadTiTxtFile})
        EXPECT_EQ(Load(reader, file, 0x1000, 0x100).result, ReadAccessError);
    // At the limit the file is read: its one record stores nothing.
    ASSERT_EQ(::truncate(file.c_str(), 64 << 20), 0);
    // At exactly 64 MiB the size check passes, so the result comes from parsing.
    EXPECT_EQ(Load(ReadIntelHexFile, file, 0x1000, 0x100).result, ReadNothingInWindow);
}

// Each test gets its own temporary folder, with the image file path inside it.
class BinFile : public ::testing::Test {
protected:
    const TempFolder dir;
    const std::string file = dir.File("image.bin");
};

// 0x180 bytes go into a 0x100-byte window. Only the first 0x100 load, so last is start plus 0xFF
// and the result is 0xFF.
TEST_F(BinFile, LargerThanWindowLoadsItsFirstBytes)
{
    const Bytes data = RandomBytes(0x180, 1);
    WriteFile(file, data);
    const LoadResult loaded = Load(ReadBinFile, file, 0x08000000, 0x100);
    EXPECT_EQ(loaded.result, 0xFF);
    EXPECT_EQ(loaded.first, 0x08000000u);
    EXPECT_EQ(loaded.last, 0x080000FFu);
    // std::equal runs over the buffer's length, so only the first 0x100 source bytes are compared.
    EXPECT_TRUE(std::equal(loaded.buffer.begin(), loaded.buffer.end(), data.begin()));
}

// Of 0x20 bytes starting at 0xFFFFFFF0, only 16 fit below 2^32. Last is 0xFFFFFFFF and the result
// is 0xF.
TEST_F(BinFile, AWindowEndingAt4GiBLoadsNoFurther)
{
    WriteFile(file, RandomBytes(0x20, 3));
    const LoadResult loaded = Load(ReadBinFile, file, 0xFFFFFFF0, 0x100);
    EXPECT_EQ(loaded.result, 0xF);
    EXPECT_EQ(loaded.first, 0xFFFFFFF0u);
    EXPECT_EQ(loaded.last, 0xFFFFFFFFu);
}

// 0x41 bytes fill indices 0..0x40, so last is 0x4840 and the result is 0x40. The remaining 0xBF
// bytes keep Fill.
TEST_F(BinFile, SmallerThanWindowLeavesTheRestAlone)
{
    const Bytes data = RandomBytes(0x41, 2);
    WriteFile(file, data);
    const LoadResult loaded = Load(ReadBinFile, file, 0x4800, 0x100);
    EXPECT_EQ(loaded.result, 0x40);
    EXPECT_EQ(loaded.first, 0x4800u);
    EXPECT_EQ(loaded.last, 0x4840u);
    Bytes expected(0x100, Fill);
    std::copy(data.begin(), data.end(), expected.begin());
    EXPECT_TRUE(loaded.buffer == expected);
}

// An empty file stores nothing. The result is ReadNothingInWindow and last keeps its preset.
TEST_F(BinFile, EmptyFileLoadsNothing)
{
    WriteFile(file, "");
    const LoadResult loaded = Load(ReadBinFile, file, 0x4800, 0x100);
    EXPECT_EQ(loaded.result, ReadNothingInWindow);
    EXPECT_EQ(loaded.first, 0x4800u);
    EXPECT_EQ(loaded.last, UntouchedLast);
}

}  // namespace
}  // namespace brimvo::test
