#pragma once

// Pieces the image readers share: the address window, the range of stored
// addresses, and text access for the line-based formats.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Opens an image file for reading into file and gives its size. Returns 0,
// -100 when the file does not exist, or -101 when it is no regular file or
// cannot be opened.
std::int32_t OpenImageFile(const std::string& fileName, FileHandle& file, std::size_t& size);

// Reads a whole text file into text and splits it at CR, LF or CR LF into
// lines that view text (a final line break ends the last line and adds no
// empty one). Returns 0, -100 when the file does not exist, or -101 when it
// is no regular file or cannot be read.
std::int32_t ReadTextLines(const std::string& fileName, std::string& text,
                           std::vector<std::string_view>& lines);

bool IsHexDigit(char c);
// The byte of the two hex digits at text[pos]; false when there are not two.
bool ParseHexByte(std::string_view text, std::size_t pos, std::uint8_t& value);

}  // namespace brimvo::image_reading
