#include "Helpers.h"
#include "ImageReaderSupport.h"
#include "ImageReaders.h"

namespace brimvo {

using namespace image_reading;

namespace {

constexpr std::size_t MaxDataLineLength = 96;
constexpr std::size_t MaxAddressDigits = 8;

// The address of an "@" line: one to eight hex digits after the '@'.
bool ParseAddressLine(std::string_view line, std::uint32_t& address)
{
    const std::size_t digits = line.size() - 1;
    if (digits == 0 || digits > MaxAddressDigits)
        return false;
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (!IsHexDigit(line[i]))
            return false;
        value = value << 4 | static_cast<std::uint32_t>(HexDigitValue(line[i]));
    }
    address = value;
    return true;
}

// Stores the pairs of one data line from the current address on. Returns 0,
// -103 for a line that breaks the pair-and-space layout, or -1 for a byte
// outside the window.
std::int32_t LoadDataLine(std::string_view line, const ImageWindow& window,
                          std::uint8_t* buffer, std::uint32_t& current, StoredRange& stored)
{
    if (line.size() > MaxDataLineLength)
        return ReadBadLineOrCount;
    // A single character left at the end of a line is ignored.
    for (std::size_t pos = 0; pos + 1 < line.size(); pos += 3) {
        std::uint8_t value = 0;
        if (!ParseHexByte(line, pos, value))
            return ReadBadLineOrCount;
        if (!window.Contains(current))
            return ReadNothingInWindow;
        buffer[current - window.start] = value;
        stored.Add(current, current);
        ++current;
        if (pos + 2 < line.size() && line[pos + 2] != ' ')
            return ReadBadLineOrCount;
    }
    return 0;
}

}  // namespace

std::int32_t ReadTiTxtFile(const std::string& fileName, std::uint8_t* buffer,
                           std::uint32_t size, std::uint32_t& first, std::uint32_t& last)
{
    std::string text;
    if (const std::int32_t result = ReadTextFile(fileName, text); result != 0)
        return result;
    // Empty lines after the "q" are what some editors leave behind.
    if (LastNonEmptyLine(text) != "q")
        return ReadFormatError;
    const ImageWindow window{first, size};
    StoredRange stored(window);
    std::uint32_t current = window.start;
    TextLines lines(text);
    for (std::string_view line; lines.Next(line);) {
        if (line.empty())
            continue;
        if (line[0] == '@') {
            if (!ParseAddressLine(line, current))
                return ReadNothingInWindow;
            continue;
        }
        if (line[0] == 'q')
            return stored.Report(first, last);
        if (const std::int32_t result = LoadDataLine(line, window, buffer, current, stored);
            result != 0)
            return result;
    }
    return ReadNothingInWindow;
}

}  // namespace brimvo

