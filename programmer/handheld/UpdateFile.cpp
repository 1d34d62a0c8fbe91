/*
 * Loads and checks a firmware update file: a 384-byte preamble of header and information block,
 * then exactly as many code bytes as the header's little-endian length at byte 20 gives. Every
 * check runs before the code is read, and each refusal throws UpdateFileError with the path put in
 * front of the text. The code is kept zero-padded to whole sectors. HeaderSector and
 * CodeSectorCount decide what goes to the slot.
 */
#include "UpdateFile.h"

#include "Helpers.h"

#include <cstring>
#include <fstream>

namespace brimvo {

namespace {

constexpr char UpdateMagic[8] = {'v', 'i', 's', 'p', 'c', 'o', 'd', 'e'};
constexpr std::size_t PreambleBytes = sizeof(UpdateHeader) + sizeof(UpdateInfo);

[[noreturn]] void Refuse(UpdateFileError::Reason reason, const std::string& path, const std::string& why)
{
    throw UpdateFileError(reason, path + ": " + why);
}

}  // namespace

std::uint32_t UpdateHeader::CodeLength() const
{
    return ReadU32LE(bytes.data() + 20);
}

bool UpdateHeader::MagicValid() const
{
    return std::memcmp(bytes.data(), UpdateMagic, sizeof UpdateMagic) == 0;
}

std::array<std::uint8_t, 512> UpdateFile::HeaderSector() const
{
    std::array<std::uint8_t, 512> sector{};
    std::memcpy(sector.data(), Header.bytes.data(), Header.bytes.size());
    std::memcpy(sector.data() + Header.bytes.size(), Info.bytes.data(), Info.bytes.size());
    return sector;
}

std::uint32_t UpdateFile::CodeSectorCount() const
{
    // One sector more than the whole sectors of code, capped at 480. For example, 1000 bytes give
    // 2 sectors and 512 bytes also give 2. 0x3C000 bytes give 481, which is capped to 480.
    return std::min(Header.CodeLength() / 512 + 1, UpdateCodeSectors);
}

UpdateFile ReadUpdateFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Refuse(UpdateFileError::Reason::Unreadable, path, "cannot be opened");
    return ReadUpdateFile(in, path);
}

UpdateFile ReadUpdateFile(std::istream& in, const std::string& path)
{
    using Reason = UpdateFileError::Reason;
    in.seekg(0, std::ios::end);
    // The size comes from seeking to the end; tellg gives -1 when that fails.
    const std::streamoff size = in.tellg();
    in.seekg(0);
    if (size < 0)
        Refuse(Reason::Unreadable, path, "cannot be read");

    UpdateFile file;
    if (static_cast<std::uint64_t>(size) < PreambleBytes ||
        !in.read(reinterpret_cast<char*>(file.Header.bytes.data()), file.Header.bytes.size()) ||
        !in.read(reinterpret_cast<char*>(file.Info.bytes.data()), file.Info.bytes.size()))
        Refuse(Reason::Truncated, path, "shorter than the 384-byte header and information block");
    if (!file.Header.MagicValid())
        Refuse(Reason::WrongMagic, path, "does not begin with \"vispcode\"");
    const std::uint32_t length = file.Header.CodeLength();
    if (length == 0)
        Refuse(Reason::NoCode, path, "holds no code");
    if (length > UpdateCodeMaxBytes)
        Refuse(Reason::TooLong, path, "code of " + std::to_string(length) + " bytes is longer than 0x3C000");
    if (static_cast<std::uint64_t>(size) < PreambleBytes + length)
        Refuse(Reason::Truncated, path, "holds less code than its header's " + std::to_string(length) + " bytes");
    if (static_cast<std::uint64_t>(size) > PreambleBytes + length)
        Refuse(Reason::SizeMismatch, path, "holds more than its header's " + std::to_string(length) + " bytes of code");

    // The earlier TooLong check means the buffer always holds at least length bytes. At 0x3C000
    // the 480 capped sectors are exactly length. The read fills only the first length bytes and
    // leaves the rest zero.
    file.Code.assign(std::size_t{file.CodeSectorCount()} * 512, 0);
    if (!in.read(reinterpret_cast<char*>(file.Code.data()), length))
        Refuse(Reason::Unreadable, path, "cannot be read");
    return file;
}

}  // namespace brimvo
