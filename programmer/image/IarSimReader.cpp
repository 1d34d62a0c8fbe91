#include "ImageReaderSupport.h"
#include "ImageReaders.h"

#include <cstring>
#include <sys/mman.h>

namespace brimvo {

using namespace image_reading;

namespace {

constexpr std::size_t HeaderSize = 14;
constexpr std::size_t EndRecordSize = 5;  // type byte and the file's checksum
constexpr std::size_t DataRecordHeaderSize = 12;
constexpr std::size_t ReservedRecordSize = 6;

enum IarRecordType : std::uint8_t {
    IarData = 1,
    IarReserved = 2,
    IarEnd = 3,
};
constexpr std::uint8_t LoadedDataKind = 1;

// A whole file mapped read-only; unmapped on every path out.
class MappedFile {
public:
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(int fd, std::size_t size)
        : size_(size), data_(::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0))
    {
    }
    ~MappedFile()
    {
        if (data_ != MAP_FAILED)
            ::munmap(data_, size_);
    }
    bool IsValid() const { return data_ != MAP_FAILED; }
    const std::uint8_t* Bytes() const { return static_cast<const std::uint8_t*>(data_); }

private:
    std::size_t size_;
    void* data_;
};

std::uint32_t ReadU32BE(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Magic, closing end record and checksum: all bytes but the last four plus
// the value in the last four must sum to zero.
bool HasValidFrame(const std::uint8_t* bytes, std::size_t size)
{
    static constexpr std::uint8_t Magic[4] = {0x7F, 'I', 'A', 'R'};
    if (std::memcmp(bytes, Magic, sizeof Magic) != 0 || bytes[size - EndRecordSize] != IarEnd)
        return false;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size - 4; ++i)
        sum += bytes[i];
    return static_cast<std::uint32_t>(sum + ReadU32BE(bytes + size - 4)) == 0;
}

// Walks the records between the header and the closing end record. No record
// may reach into the end record, so nothing is read outside the file.
std::int32_t LoadRecords(const std::uint8_t* bytes, std::size_t size, const ImageWindow& window,
                         std::uint8_t* buffer, std::uint32_t& first, std::uint32_t& last)
{
    const std::size_t recordsEnd = size - EndRecordSize;
    StoredRange stored(window);
    std::size_t pos = HeaderSize;
    for (;;) {
        const std::uint8_t* record = bytes + pos;
        switch (record[0]) {
        case IarData: {
            if (recordsEnd - pos < DataRecordHeaderSize)
                return ReadFormatError;
            const std::uint32_t address = ReadU32BE(record + 4);
            const std::uint32_t length = ReadU32BE(record + 8);
            if (recordsEnd - pos - DataRecordHeaderSize < length)
                return ReadFormatError;
            if (record[1] == LoadedDataKind) {
                if (!window.ContainsRange(address, length))
                    return ReadNothingInWindow;
                // An empty record stores no byte and so widens nothing.
                if (length != 0) {
                    std::memcpy(buffer + (address - window.start),
                                record + DataRecordHeaderSize, length);
                    stored.Add(address, address + (length - 1));
                }
            }
            pos += DataRecordHeaderSize + length;
            break;
        }
        case IarReserved:
            if (recordsEnd - pos < ReservedRecordSize)
                return ReadFormatError;
            pos += ReservedRecordSize;
            break;
        case IarEnd:
            return stored.Report(first, last);
        default:
            return ReadNothingInWindow;
        }
    }
}

}  // namespace

std::int32_t ReadIarSimFile(const std::string& fileName, std::uint8_t* buffer,
                            std::uint32_t size, std::uint32_t& first, std::uint32_t& last)
{
    FileHandle file;
    std::size_t fileSize = 0;
    if (const std::int32_t result = OpenImageFile(fileName, file, fileSize, ReadAccessError); result != 0)
        return result;
    if (fileSize < HeaderSize + EndRecordSize)
        return ReadFormatError;
    const MappedFile map(file.Get(), fileSize);
    if (!map.IsValid())
        return ReadAccessError;
    if (!HasValidFrame(map.Bytes(), fileSize))
        return ReadFormatError;
    return LoadRecords(map.Bytes(), fileSize, ImageWindow{first, size}, buffer, first, last);
}

}  // namespace brimvo
