/*
 * Copies a program file into the engine's image through LoadProgramFileInto, then writes the image
 * range, the file's time and an absolute, normalized path into the engine. It also turns the
 * crystal edit's text into kHz and builds file dialog filters whose patterns match an extension in
 * either case. The three parts share no state.
 */
#include "ProgramFile.h"

#include "rscom.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace brimvo {

std::int32_t LoadProgramImage(rscom& engine, const std::string& path, std::span<const std::uint32_t> candidates)
{
    const ProgramFileLoad load = LoadProgramFileInto(engine.FirmwareImage, path, candidates);
    // Only a file with a reader changes the image range. A failed read returns -1 before the time
    // and names are taken, while an unknown extension skips this block and still takes them.
    if (load.hasReader) {
        if (load.length < 0)
            return -1;
        engine.ImageLength = load.length;
        engine.ImageBase = load.base;
        engine.ImageStart = load.start;
        engine.ImageEnd = load.end;
    }
    if (load.fileTime) {
        engine.FileTime1 = *load.fileTime;
        engine.FileTime2 = *load.fileTime;
    }
    engine.FileName = load.fileName;
    // The program log and the record name the file the same way whichever
    // program loaded it and from whichever folder.
    std::error_code noWorkingFolder;
    const std::filesystem::path absolute = std::filesystem::absolute(load.filePath, noWorkingFolder);
    // If the working folder cannot be found, absolute reports it through the error code and the
    // path is kept as the loader gave it.
    engine.FilePath = load.filePath.empty() || noWorkingFolder ? load.filePath : absolute.lexically_normal().string();
    return load.length;
}

std::int32_t CrystalValue(const std::string& text)
{
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    const auto begin = std::find_if_not(text.begin(), text.end(), blank);
    // The scan from the back stops at begin, so an all-blank text gives begin == end and an empty
    // string.
    const auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
    const std::string digits(begin, end);
    if (digits.empty())
        return DefaultCrystalKHz;
    const bool decimal = std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })
        || (digits.size() > 1 && (digits[0] == '-' || digits[0] == '+')
            && std::all_of(digits.begin() + 1, digits.end(), [](unsigned char c) { return std::isdigit(c); }));
    // Eleven characters hold a sign and ten digits, which is enough for any int32 and cannot
    // overflow stoll. For example, "+20000" gives 20000, while "4294967296" parses but fails the
    // range check and is refused.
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
        // Only ASCII letters become a bracket pair, so ".s19" gives "*.[sS]19".
        if (std::isalpha(u) && u < 128)
            pattern += std::string("[") + static_cast<char>(std::tolower(u)) + static_cast<char>(std::toupper(u)) + "]";
        else
            pattern += c;
    }
    return pattern;
}

std::string FileFilterText(const std::string& description, std::initializer_list<const char*> extensions)
{
    std::string patterns;
    // A space separates the patterns, so {".hex", ".ihx"} gives "(*.[hH][eE][xX] *.[iI][hH][xX])".
    for (const char* extension : extensions)
        patterns += (patterns.empty() ? "" : " ") + CaseBlindPattern(extension);
    return description + " (" + patterns + ")";
}

}  // namespace brimvo
