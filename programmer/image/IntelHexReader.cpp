#include "ImageReaderSupport.h"
#include "ImageReaders.h"

#include <array>

namespace brimvo {

using namespace image_reading;

namespace {

enum HexRecordType : std::uint8_t {
    HexData = 0,
    HexEndOfFile = 1,
    HexExtendedSegmentAddress = 2,
    HexStartSegmentAddress = 3,
    HexExtendedLinearAddress = 4,
    HexStartLinearAddress = 5,
};

// The bytes after the colon: count, address high, address low, type, data,
// checksum.
struct HexRecord {
    std::array<std::uint8_t, 255 + 5> bytes{};

    std::uint8_t Count() const { return bytes[0]; }
    std::uint16_t Offset() const { return static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]); }
    std::uint8_t Type() const { return bytes[3]; }
    const std::uint8_t* Data() const { return &bytes[4]; }
    std::uint32_t DataWord() const { return std::uint32_t{bytes[4]} << 8 | bytes[5]; }
};

// A line that starts with a colon: false when it is too short, its length
// does not match its count, a pair is no hex byte, or its checksum does not
// sum to zero.
bool ParseHexLine(std::string_view line, HexRecord& record)
{
    std::uint8_t count = 0;
    if (line.size() < 11 || !ParseHexByte(line, 1, count) || line.size() != 2u * count + 11u)
        return false;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count + 5u; ++i) {
        if (!ParseHexByte(line, 1 + 2 * i, record.bytes[i]))
            return false;
        sum = static_cast<std::uint8_t>(sum + record.bytes[i]);
    }
    return sum == 0;
}

struct HexAddressing {
    bool segmentMode = false;
    std::uint32_t upper = 0;        // extended linear address
    std::uint32_t segmentBase = 0;  // extended segment address

    std::uint32_t AddressOf(std::uint16_t offset, std::uint32_t k) const
    {
        // A segment wraps at 64 KiB; a linear address runs on across it.
        if (segmentMode)
            return segmentBase + ((offset + k) & 0xFFFFu);
        return upper + offset + k;
    }
};

}  // namespace

std::int32_t ReadIntelHexFile(const std::string& fileName, std::uint8_t* buffer,
                              std::uint32_t size, std::uint32_t& first, std::uint32_t& last)
{
    std::string text;
    if (const std::int32_t result = ReadTextFile(fileName, text); result != 0)
        return result;
    const ImageWindow window{first, size};
    StoredRange stored(window);
    HexAddressing addressing;
    HexRecord record;
    TextLines lines(text);
    for (std::string_view line; lines.Next(line);) {
        // Lines of other text pass; a broken record would leave a hole.
        line = WithoutTrailingBlanks(line);
        if (line.empty() || line[0] != ':')
            continue;
        if (!ParseHexLine(line, record))
            return ReadFormatError;
        switch (record.Type()) {
        case HexData:
            for (std::uint32_t k = 0; k < record.Count(); ++k) {
                const std::uint32_t address = addressing.AddressOf(record.Offset(), k);
                if (!window.Contains(address))
                    continue;
                buffer[address - window.start] = record.Data()[k];
                stored.Add(address, address);
            }
            break;
        case HexExtendedSegmentAddress:
            // An address record of another length is as bad as a broken line.
            if (record.Count() == 2) {
                addressing.segmentBase = record.DataWord() << 4;
                addressing.segmentMode = true;
            }
            break;
        case HexExtendedLinearAddress:
            if (record.Count() == 2) {
                addressing.upper = record.DataWord() << 16;
                addressing.segmentMode = false;
            }
            break;
        case HexEndOfFile:  // records after it still load
        case HexStartSegmentAddress:
        case HexStartLinearAddress:
            break;
        default:
            return ReadFormatError;
        }
    }
    return stored.Report(first, last);
}

}  // namespace brimvo
