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

// Reads straight into text, sized from the file's size but not trusting it.
bool ReadWholeFile(int fd, std::size_t expectedSize, std::string& text)
{
    text.resize(expectedSize + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == text.size())
            text.resize(text.size() * 2);
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        used += static_cast<std::size_t>(n);
    }
    text.resize(used);
    return true;
}

void SplitLines(std::string_view text, std::vector<std::string_view>& lines)
{
    std::size_t begin = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.push_back(text.substr(begin, i - begin));
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        begin = i;
    }
    if (begin < text.size())
        lines.push_back(text.substr(begin));
}

// False only when the path is plainly absent; anything else that stat cannot
// look at is taken to exist, so that it is reported as unreadable.
bool FileExists(const std::string& fileName)
{
    struct stat info {};
    if (::stat(fileName.c_str(), &info) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace

FileHandle::~FileHandle()
{
    Reset(-1);
}

void FileHandle::Reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

void StoredRange::Add(std::uint32_t lowest, std::uint32_t highest)
{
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
    return static_cast<std::int32_t>(highest_ - window_.start);
}


std::int32_t OpenImageFile(const std::string& fileName, FileHandle& file, std::size_t& size)
{
    if (!FileExists(fileName))
        return ReadNoSuchFile;
    file.Reset(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return ReadAccessError;
    // A directory, pipe or device is no image file; reading one could also block.
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return ReadAccessError;
    size = static_cast<std::size_t>(info.st_size);
    return 0;
}

std::int32_t ReadTextLines(const std::string& fileName, std::string& text,
                           std::vector<std::string_view>& lines)
{
    FileHandle file;
    std::size_t size = 0;
    if (const std::int32_t result = OpenImageFile(fileName, file, size); result != 0)
        return result;
    try {
        if (!ReadWholeFile(file.Get(), size, text))
            return ReadAccessError;
        lines.clear();
        SplitLines(text, lines);
    } catch (const std::bad_alloc&) {
        // A file too large to hold is as unreadable as one that fails to read.
        return ReadAccessError;
    }
    return 0;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool ParseHexByte(std::string_view text, std::size_t pos, std::uint8_t& value)
{
    if (pos >= text.size() || text.size() - pos < 2 || !IsHexDigit(text[pos]) ||
        !IsHexDigit(text[pos + 1]))
        return false;
    value = static_cast<std::uint8_t>(HexDigitValue(text[pos]) << 4 | HexDigitValue(text[pos + 1]));
    return true;
}

}  // namespace brimvo::image_reading
