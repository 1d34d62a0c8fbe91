#include "ImageReaderSupport.h"
#include "ImageReaders.h"

#include <array>

namespace brimvo {

using namespace image_reading;

namespace {

// The bytes from the third character on: count, address, data, checksum.
struct SRecord {
    char type = '0';
    std::array<std::uint8_t, 255 + 1> bytes{};

    std::uint8_t Count() const { return bytes[0]; }
    // Big-endian value of n bytes from the address field on.
    std::uint64_t Value(std::size_t n) const
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < n; ++i)
            value = value << 8 | bytes[1 + i];
        return value;
    }
};

// Whether the line is meant as a record: 'S' and a decimal type digit.
bool IsRecordLine(std::string_view line)
{
    return line.size() >= 2 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9';
}

// A record line: false when it is too short, its length does not match its
// count, a pair is no hex byte, or its checksum does not sum to 0xFF.
bool ParseSRecordLine(std::string_view line, SRecord& record)
{
    std::uint8_t count = 0;
    if (line.size() < 10 || !ParseHexByte(line, 2, count) || line.size() != 2u * count + 4u)
        return false;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count + 1u; ++i) {
        if (!ParseHexByte(line, 2 + 2 * i, record.bytes[i]))
            return false;
        sum = static_cast<std::uint8_t>(sum + record.bytes[i]);
    }
    record.type = line[1];
    return sum == 0xFF;
}

// The S5 and S6 count is the value of all its address bytes, however many
// there are.
bool CountMatches(const SRecord& record, std::uint32_t dataRecords)
{
    std::uint64_t value = 0;
    for (std::size_t i = 1; i < record.Count(); ++i) {
        value = value << 8 | record.bytes[i];
        if (value > dataRecords)
            return false;
    }
    return value == dataRecords;
}

}  // namespace

std::int32_t ReadSRecordFile(const std::string& fileName, std::uint8_t* buffer,
                             std::uint32_t size, std::uint32_t& first, std::uint32_t& last)
{
    std::string text;
    if (const std::int32_t result = ReadTextFile(fileName, text); result != 0)
        return result;
    const ImageWindow window{first, size};
    StoredRange stored(window);
    std::uint32_t dataRecords = 0;
    SRecord record;
    TextLines lines(text);
    for (std::string_view line; lines.Next(line);) {
        // Lines of other text pass; a broken record would leave a hole.
        line = WithoutTrailingBlanks(line);
        if (!IsRecordLine(line))
            continue;
        if (!ParseSRecordLine(line, record))
            return ReadBadLineOrCount;
        switch (record.type) {
        case '1':
        case '2':
        case '3': {
            const std::size_t addressBytes = static_cast<std::size_t>(record.type - '0') + 1;
            // A count too small for the address and checksum is a broken line.
            if (record.Count() < addressBytes + 1)
                return ReadBadLineOrCount;
            const auto address = static_cast<std::uint32_t>(record.Value(addressBytes));
            const std::size_t dataBytes = record.Count() - addressBytes - 1;
            const std::uint8_t* data = &record.bytes[1 + addressBytes];
            for (std::size_t k = 0; k < dataBytes; ++k) {
                const std::uint32_t at = address + static_cast<std::uint32_t>(k);
                if (!window.Contains(at))
                    return ReadNothingInWindow;
                buffer[at - window.start] = data[k];
                stored.Add(at, at);
            }
            ++dataRecords;
            break;
        }
        case '5':
        case '6':  // the 24-bit count tools write past 65,535 records
            if (!CountMatches(record, dataRecords))
                return ReadBadLineOrCount;
            break;
        case '4':
            return ReadFormatError;
        default:  // S0 header, S7/S8/S9 start address
            break;
        }
    }
    return stored.Report(first, last);
}

}  // namespace brimvo
