/*
 * Gives the format readers a shared open step, a whole-file text read, line splitting and hex
 * parsing, plus the stored-range bookkeeping behind their results. OpenImageFile checks the path
 * with stat before opening and again with fstat after, so only regular files are read.
 * ReadTextFile builds on it: it refuses files over MaxTextFileSize, reads everything into one
 * string and drops a UTF-8 byte-order mark. TextLines and the line helpers return views into that
 * string, so the string must outlive them. A reader feeds each stored address to StoredRange::Add
 * and ends with Report.
 */
#include "ImageReaderSupport.h"

#include "Helpers.h"
#include "ImageReaders.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvo::image_reading {

namespace {

// Reads straight into text, sized from the file's size but not trusting it:
// false when the file grows past MaxTextFileSize meanwhile.
bool ReadWholeFile(int fd, std::size_t expectedSize, std::string& text)
{
    // The one byte beyond the expected size lets an unchanged file reach end of file without
    // growing the buffer: a 10-byte file reads 10 bytes into 11, then read returns 0.
    text.resize(expectedSize + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            // A full buffer only grows while no more than the limit is used, so a file that keeps
            // growing stops here; ReadTextFile checks the final size again.
            if (used > MaxTextFileSize)
                return false;
            // Doubling may throw std::bad_alloc, which ReadTextFile catches and turns into
            // ReadAccessError.
            text.resize(text.size() * 2);
        }
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n == 0)
            break;
        if (n < 0) {
            // A read cut short by a signal is retried rather than taken as a failure.
            if (errno == EINTR)
                continue;
            return false;
        }
        used += static_cast<std::size_t>(n);
    }
    // Trims the unused tail, so text holds exactly the bytes read.
    text.resize(used);
    return true;
}

}  // namespace

FileHandle::~FileHandle()
{
    Reset(-1);
}

void FileHandle::Reset(int fd)
{
    // Closes only a valid descriptor, so resetting an empty handle or destroying one is harmless.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

void StoredRange::Add(std::uint32_t lowest, std::uint32_t highest)
{
    // The first stored address sets both ends; later ones can only widen the range.
    if (!any_) {
        lowest_ = lowest;
        highest_ = highest;
        any_ = true;
        return;
    }
    lowest_ = std::min(lowest_, lowest);
    highest_ = std::max(highest_, highest);
}

std::int32_t StoredRange::Report(std::uint32_t& first, std::uint32_t& last) const
{
    if (!any_)
        return ReadNothingInWindow;
    first = lowest_;
    last = highest_;
    // Window start 0x08000000 and highest 0x080000FF give 255, meaning 256 bytes from the window
    // start.
    return static_cast<std::int32_t>(highest_ - window_.start);
}


std::int32_t OpenImageFile(const std::string& fileName, FileHandle& file, std::size_t& size,
                           std::int32_t openFailed)
{
    // Looked at before opening: opening a pipe with no writer would block.
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return ReadNoSuchFile;
    // Not blocking either, should the name have been swapped meanwhile.
    file.Reset(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // The caller chooses the code for a failed open, so each reader can report it its own way.
    if (file.Get() < 0)
        return openFailed;
    // The second check is on the opened descriptor itself, in case the name was replaced between
    // stat and open.
    if (::fstat(file.Get(), &info) != 0)
        return ReadAccessError;
    if (!S_ISREG(info.st_mode))
        return ReadNoSuchFile;
    size = static_cast<std::size_t>(info.st_size);
    return 0;
}

std::int32_t ReadTextFile(const std::string& fileName, std::string& text)
{
    FileHandle file;
    std::size_t size = 0;
    if (const std::int32_t result = OpenImageFile(fileName, file, size, ReadAccessError); result != 0)
        return result;
    // Refused from the reported size before any memory is taken.
    if (size > MaxTextFileSize)
        return ReadAccessError;
    try {
        if (!ReadWholeFile(file.Get(), size, text) || text.size() > MaxTextFileSize)
            return ReadAccessError;
    } catch (const std::bad_alloc&) {
        return ReadAccessError;
    }
    // Only a mark at the very start is dropped, as three bytes.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    return 0;
}

bool TextLines::Next(std::string_view& line)
{
    // After a final line break pos_ equals the size, so no empty last line is returned.
    if (pos_ >= text_.size())
        return false;
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n')
        ++end;
    line = text_.substr(pos_, end - pos_);
    pos_ = end;
    if (pos_ < text_.size())
        pos_ += text_.compare(pos_, 2, "\r\n") == 0 ? 2 : 1;
    return true;
}

std::string_view LastNonEmptyLine(std::string_view text)
{
    const std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string_view::npos)
        return {};
    // With "x\nq\r\n\n", end is the 'q', the break before it is at 1, and "q" is returned.
    const std::size_t lineBreak = text.find_last_of("\r\n", end);
    const std::size_t begin = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
    return text.substr(begin, end + 1 - begin);
}

std::string_view WithoutTrailingBlanks(std::string_view line)
{
    const std::size_t end = line.find_last_not_of(" \t");
    return end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool ParseHexByte(std::string_view text, std::size_t pos, std::uint8_t& value)
{
    // pos is checked first so that size minus pos cannot wrap below zero.
    if (pos >= text.size() || text.size() - pos < 2 || !IsHexDigit(text[pos]) ||
        !IsHexDigit(text[pos + 1]))
        return false;
    value = static_cast<std::uint8_t>(HexDigitValue(text[pos]) << 4 | HexDigitValue(text[pos + 1]));
    return true;
}

}  // namespace brimvo::image_reading
