/*
 * Loads a program file into the engine's FirmwareImage with the reader chosen by the file's name,
 * trying window starts in turn. It then stores the range, the file's time in seconds since 2000,
 * and its name and path on the engine. It also parses crystal text and builds case-blind dialog
 * patterns.
 */
#include "ProgramFile.h"

#include "Helpers.h"
#include "rscom.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo {

namespace {

std::string NamePart(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // Only '/' separates, so '/a/b.hex' gives 'b.hex', and a path with no slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The last-write time in seconds since 2000, taken from the open file.
bool ReadFileTime(const std::string& path, std::uint32_t& seconds)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    const bool statted = ::fstat(fd, &status) == 0;
    ::close(fd);
    std::tm utc{};
    if (!statted || ::gmtime_r(&status.st_mtime, &utc) == nullptr)
        return false;
    // gmtime_r yields UTC fields with years since 1900 and zero-based months, hence the +1900 and
    // +1.
    seconds = EncodeSeconds2000(static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
                                static_cast<unsigned>(utc.tm_mday), static_cast<unsigned>(utc.tm_hour),
                                static_cast<unsigned>(utc.tm_min), static_cast<unsigned>(utc.tm_sec));
    return true;
}

// Holds one read's outcome. result is -1 until a reader succeeds, base is the window start tried,
// and first is seeded with that start before each read.
struct ReaderResult {
    std::int32_t result = -1;
    std::uint32_t base = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

ReaderResult ReadIntoImage(rscom& engine, ImageReader reader, const std::string& path,
                           std::span<const std::uint32_t> candidates)
{
    ReaderResult read;
    // A raw binary gets one read with base and first left at 0, whatever the candidates are.
    if (reader == ReadBinFile) {
        read.result = reader(path, engine.FirmwareImage.data(), ProgramFileWindow, read.first, read.last);
        return read;
    }
    for (const std::uint32_t candidate : candidates) {
        read.base = candidate;
        read.first = candidate;
        read.result = reader(path, engine.FirmwareImage.data(), ProgramFileWindow, read.first, read.last);
        // -1 to -100: nothing fits this window (or no file); worse ends at once.
        if (read.result >= 0 || read.result <= ReadAccessError)
            return read;
    }
    // Either all candidates missed or none were given. base holds the last start tried, but -1
    // makes the caller ignore it.
    read.result = -1;
    return read;
}

}  // namespace

std::string FileNamePart(const std::string& path)
{
    const std::string name = NamePart(path);
    if (name.size() <= FileNameLimit)
        return name;
    std::size_t from = name.size() - FileNameLimit;
    // When the cut lands on a UTF-8 continuation byte (10xxxxxx), it moves forward to the next
    // lead byte, so a 70-byte name keeps at most its last 64 bytes.
    while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80)
        ++from;
    return name.substr(from);
}

std::int32_t LoadProgramImage(rscom& engine, const std::string& path, std::span<const std::uint32_t> candidates)
{
    std::int32_t length = -1;
    // With no reader for the name, length stays -1, but the time and names below are still set.
    if (const ImageReader reader = ReaderForFileName(path)) {
        const ReaderResult read = ReadIntoImage(engine, reader, path, candidates);
        if (read.result < 0)
            return -1;
        length = read.result + 1;
        engine.ImageLength = length;
        engine.ImageBase = read.base;
        engine.ImageStart = read.first;
        engine.ImageEnd = read.last;
    }
    if (std::uint32_t seconds = 0; ReadFileTime(path, seconds)) {
        engine.FileTime1 = seconds;
        engine.FileTime2 = seconds;
    }
    engine.FileName = FileNamePart(path);
    engine.FilePath = path;
    return length;
}

std::int32_t CrystalValue(const std::string& text)
{
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    const auto begin = std::find_if_not(text.begin(), text.end(), blank);
    const auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
    const std::string digits(begin, end);
    if (digits.empty())
        return DefaultCrystalKHz;
    const bool decimal = std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })
        || (digits.size() > 1 && (digits[0] == '-' || digits[0] == '+')
            && std::all_of(digits.begin() + 1, digits.end(), [](unsigned char c) { return std::isdigit(c); }));
    // Eleven characters fit a sign and ten digits, so stoll cannot overflow. '+2147483648' passes
    // this test but fails the range check and throws.
    if (decimal && digits.size() <= 11) {
        const long long value = std::stoll(digits);
        if (value >= INT32_MIN && value <= INT32_MAX)
            return static_cast<std::int32_t>(value);
    }
    throw std::invalid_argument("'" + digits + "' is not a valid integer value");
}

std::string CaseBlindPattern(const std::string& extension)
{
    std::string pattern = "*";
    for (const char c : extension) {
        const auto u = static_cast<unsigned char>(c);
        // u < 128 keeps locale letters above ASCII as they are, and '.s19' becomes '*.[sS]19'.
        if (std::isalpha(u) && u < 128)
            pattern += std::string("[") + static_cast<char>(std::tolower(u)) + static_cast<char>(std::toupper(u)) + "]";
        else
            pattern += c;
    }
    return pattern;
}

}  // namespace brimvo
