/*
 * Converts ProjectHeader to and from its 0x3000-byte form. The struct is copied raw, then each
 * listed 32-bit field is rewritten little-endian at its own offset, so the layout held by the
 * header's static_asserts is the same on any host. It also sets and tests magics and reads fixed
 * text fields.
 */
#include "ProjectHeader.h"

#include "Helpers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace brimvo {

namespace {

// The numeric fields, which travel little-endian whatever this machine is.
constexpr std::uint32_t ProjectHeader::*Words[] = {
    &ProjectHeader::Reserved1, &ProjectHeader::Reserved2, &ProjectHeader::CodeStart,
    &ProjectHeader::CodeLength, &ProjectHeader::CodeCrc,  &ProjectHeader::FormatVersion,
    &ProjectHeader::FileTime1, &ProjectHeader::FileTime2, &ProjectHeader::CountLimit,
};

// Measures the member's offset on a static probe object, since offsetof cannot take a member
// pointer.
std::size_t OffsetOf(std::uint32_t ProjectHeader::*word)
{
    static const ProjectHeader probe;
    return static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(&(probe.*word)) -
                                    reinterpret_cast<const std::uint8_t*>(&probe));
}

}  // namespace

ProjectHeaderBytes SerialiseProjectHeader(const ProjectHeader& header)
{
    ProjectHeaderBytes bytes;
    // Arrays and text fields pass through unchanged; only the Words fields need byte order fixed.
    std::memcpy(bytes.data(), &header, bytes.size());
    for (const auto word : Words)
        WriteU32LE(bytes.data() + OffsetOf(word), header.*word);
    return bytes;
}

ProjectHeader ParseProjectHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < ProjectHeaderSize)
        throw std::invalid_argument("a project header has 0x3000 bytes");
    ProjectHeader header;
    std::memcpy(&header, bytes.data(), ProjectHeaderSize);
    for (const auto word : Words)
        header.*word = ReadU32LE(bytes.data() + OffsetOf(word));
    return header;
}

void SetMagic(ProjectHeader& header, const char* magic)
{
    // Copies 8 bytes, so a magic's terminator is never stored.
    std::memcpy(header.Magic.data(), magic, header.Magic.size());
}

bool HasMagic(const ProjectHeader& header, const char* magic)
{
    return std::memcmp(header.Magic.data(), magic, header.Magic.size()) == 0;
}

bool IsProject(const ProjectHeader& header)
{
    return HasMagic(header, PlainProjectMagic) || HasMagic(header, EncipheredProjectMagic);
}

std::string FieldText(const char* field, std::size_t size)
{
    // A field with no zero yields all size bytes.
    return std::string(field, std::find(field, field + size, '\0'));
}

}  // namespace brimvo
