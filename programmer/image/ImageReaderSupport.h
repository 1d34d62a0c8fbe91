#pragma once

// Pieces the image readers share: the address window, the range of stored
// addresses, the one open step, and text access for the line-based formats.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brimvo::image_reading {

struct ImageWindow {
    std::uint32_t start = 0;
    std::uint32_t size = 0;

    // Written without start + size so that a window reaching 4 GiB cannot wrap.
    bool Contains(std::uint32_t address) const
    {
        return address >= start && address - start < size;
    }
    // Whether all count bytes from address lie in the window.
    bool ContainsRange(std::uint32_t address, std::uint64_t count) const
    {
        return address >= start &&
               std::uint64_t{address} + count <= std::uint64_t{start} + size;
    }
};

// Lowest and highest address stored so far in one read.
class StoredRange {
public:
    explicit StoredRange(const ImageWindow& window) : window_(window) {}

    void Add(std::uint32_t lowest, std::uint32_t highest);
    // Sets first and last and returns highest minus the window start; returns
    // -1 and leaves both alone when nothing was stored, since callers take
    // 0 or more to mean that something loaded.
    std::int32_t Report(std::uint32_t& first, std::uint32_t& last) const;

private:
    ImageWindow window_;
    std::uint32_t lowest_ = 0;
    std::uint32_t highest_ = 0;
    bool any_ = false;
};

// Closes a descriptor on every path out of a reader.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd);

private:
    int fd_;
};

// Text files larger than this are refused before they are read.
inline constexpr std::size_t MaxTextFileSize = 64u << 20;

// Opens an image file for reading into file and gives its size. Returns 0;
// -100 when the file does not exist or is not a regular file (a pipe or a
// device could block the reader for ever); openFailed when it cannot be
// opened; -101 when its size cannot be taken.
std::int32_t OpenImageFile(const std::string& fileName, FileHandle& file, std::size_t& size,
                           std::int32_t openFailed);

// Reads a whole text file of at most MaxTextFileSize bytes into text, without
// a UTF-8 byte-order mark at its start. Returns 0, -100 when the file does
// not exist or is not a regular file, or -101 when it cannot be read or is
// too large.
std::int32_t ReadTextFile(const std::string& fileName, std::string& text);

// The lines of a text, one at a time: split at CR, LF or CR LF, and a final
// line break ends the last line without adding an empty one.
class TextLines {
public:
    explicit TextLines(std::string_view text) : text_(text) {}
    // False when no line is left.
    bool Next(std::string_view& line);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The last line that is not empty; empty when there is none.
std::string_view LastNonEmptyLine(std::string_view text);

// The line without the blanks and tabs at its end.
std::string_view WithoutTrailingBlanks(std::string_view line);

bool IsHexDigit(char c);
// The byte of the two hex digits at text[pos]; false when there are not two.
bool ParseHexByte(std::string_view text, std::size_t pos, std::uint8_t& value);

}  // namespace brimvo::image_reading
