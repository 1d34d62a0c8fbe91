/*
 * Reads a raw binary image into the caller's buffer, with file byte 0 at address first, and
 * reports the last address filled.
 */
#include "ImageReaderSupport.h"
#include "ImageReaders.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace brimvo {

using namespace image_reading;

namespace {

// Reads up to count bytes, fewer only at the end of the file; -1 on error.
std::int64_t ReadUpTo(int fd, std::uint8_t* buffer, std::size_t count)
{
    std::size_t done = 0;
    // read may return fewer bytes than asked. 0 means end of file, and EINTR is retried.
    while (done < count) {
        const ssize_t n = ::read(fd, buffer + done, count - done);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

}  // namespace

std::int32_t ReadBinFile(const std::string& fileName, std::uint8_t* buffer,
                         std::uint32_t size, std::uint32_t& first, std::uint32_t& last)
{
    FileHandle file;
    std::size_t fileSize = 0;
    if (const std::int32_t result = OpenImageFile(fileName, file, fileSize, ReadNoSuchFile); result != 0)
        return result;
    // Nothing past 4 GiB: last must not wrap.
    const std::uint64_t room = std::min<std::uint64_t>(size, (std::uint64_t{1} << 32) - first);
    // Example: first 0xFFFFFF00 with size 0x1000 leaves room 0x100, so last is at most 0xFFFFFFFF.
    // A shorter file reads only its own length.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, room));
    const std::int64_t got = ReadUpTo(file.Get(), buffer, wanted);
    if (got < 0)
        return ReadFormatError;
    if (got == 0)
        return ReadNothingInWindow;
    last = first + static_cast<std::uint32_t>(got - 1);
    // Returns the number of bytes read minus one, which equals last - first.
    return static_cast<std::int32_t>(got - 1);
}

}  // namespace brimvo
