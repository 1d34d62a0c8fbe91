/*
 * Loads one program file into an image buffer and records where it landed, the file's time and its
 * names. LoadProgramFileInto picks a reader by extension, then ReadIntoImage either calls a raw
 * binary reader once or tries each candidate window start in order. On a failed read only length
 * and hasReader are set. On success, and for an unknown extension, the file's UTC modification
 * time and its cut name and full path are added.
 */
#include "ProgramFileLoad.h"

#include "Helpers.h"
#include "ImageReaders.h"

#include <ctime>
#include <stdexcept>
#include <sys/stat.h>

namespace brimvo {

namespace {

std::string NamePart(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The last-write time in seconds since 2000. Looked up without opening the
// file: opening a pipe with no writer would block.
std::optional<std::uint32_t> ReadFileTime(const std::string& path)
{
    struct stat status {};
    std::tm utc{};
    // The time comes from stat; gmtime_r turns it into UTC fields, and failure of either gives no
    // time.
    if (::stat(path.c_str(), &status) != 0 || ::gmtime_r(&status.st_mtime, &utc) == nullptr)
        return std::nullopt;
    // tm_year counts from 1900 and tm_mon from zero, hence the additions.
    return EncodeSeconds2000(static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
                             static_cast<unsigned>(utc.tm_mday), static_cast<unsigned>(utc.tm_hour),
                             static_cast<unsigned>(utc.tm_min), static_cast<unsigned>(utc.tm_sec));
}

void ReadIntoImage(std::span<std::uint8_t> image, ImageReader reader, const std::string& path,
                   std::span<const std::uint32_t> candidates, ProgramFileLoad& load)
{
    if (image.size() < ProgramFileWindow)
        throw std::invalid_argument("image buffer smaller than a program file's window");
    std::int32_t result = -1;
    // The binary reader gets one try, with start and end as the load had them.
    if (reader == ReadBinFile) {
        result = reader(path, image.data(), ProgramFileWindow, load.start, load.end);
    } else {
        for (const std::uint32_t candidate : candidates) {
            // Base and start are set on each try because the reader takes first as its window
            // start and changes it only on success.
            load.base = candidate;
            load.start = candidate;
            result = reader(path, image.data(), ProgramFileWindow, load.start, load.end);
            // -1 to -100: nothing fits this window (or no file); worse ends at once.
            if (result >= 0 || result <= ReadAccessError)
                break;
        }
    }
    // A result of 255 means 256 bytes loaded. An empty candidate list leaves result at -1.
    load.length = result < 0 ? -1 : result + 1;
}

}  // namespace

std::string FileNamePart(const std::string& path)
{
    const std::string name = NamePart(path);
    if (name.size() <= FileNameLimit)
        return name;
    // A name of 70 bytes starts at byte 6. UTF-8 continuation bytes (10xxxxxx) are then skipped
    // forward, so the kept part starts on a whole character and may be shorter than the limit.
    std::size_t from = name.size() - FileNameLimit;
    while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80)
        ++from;
    return name.substr(from);
}

ProgramFileLoad LoadProgramFileInto(std::span<std::uint8_t> image, const std::string& path,
                                    std::span<const std::uint32_t> candidates)
{
    ProgramFileLoad load;
    // With no reader the file is not read, yet its time and names are still taken. A failed read
    // returns before they are.
    if (const ImageReader reader = ReaderForFileName(path)) {
        load.hasReader = true;
        ReadIntoImage(image, reader, path, candidates, load);
        if (load.length < 0)
            return load;
    }
    load.fileTime = ReadFileTime(path);
    load.fileName = FileNamePart(path);
    load.filePath = path;
    return load;
}

}  // namespace brimvo
