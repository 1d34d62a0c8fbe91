#pragma once

// The handheld's project: a 0x3000-byte ProjectHeader followed by exactly
// CodeLength bytes of code, the same in a slot and in a ".ppf" or ".pcf"
// file on the PC. Every number is little-endian; bytes no field names are 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brimvo {

inline constexpr std::size_t ProjectHeaderSize = 0x3000;
inline constexpr std::uint32_t MaxCodeLength = 0x80000;
inline constexpr std::uint32_t ProjectFormatVersion = 256;
inline constexpr std::uint32_t UnlimitedCount = 0xFFFFFFFF;
// Written by the programmer, and by the handheld once it has enciphered a slot.
inline constexpr char PlainProjectMagic[] = "Brimvopf";
inline constexpr char EncipheredProjectMagic[] = "Brimvocf";

using Digest20 = std::array<std::uint8_t, 20>;

struct ProjectHeader {
    std::array<char, 8> Magic{};
    std::uint32_t Reserved1 = 0;
    std::uint32_t Reserved2 = 0;
    std::uint32_t CodeStart = 0;
    std::uint32_t CodeLength = 0;
    std::uint32_t CodeCrc = 0;
    std::uint32_t FormatVersion = 0;
    std::array<std::uint8_t, 64> Unused32{};
    Digest20 CodeDigest{};
    std::array<std::uint8_t, 12> Unused116{};
    std::uint32_t FileTime1 = 0;
    std::uint32_t FileTime2 = 0;
    std::array<std::uint8_t, 8> Unused136{};
    std::array<char, 16> DeviceType{};
    std::array<char, 32> NameTail{};
    std::array<std::uint8_t, 64> SerialNo{};
    std::array<std::uint8_t, 64> OptionArea{};
    std::array<char, 64> NameHead{};
    std::uint32_t CountLimit = 0;
    std::array<std::uint8_t, 28> Unused388{};
    Digest20 CountCheck{};
    std::array<std::uint8_t, 12> Unused436{};
    Digest20 PasswordProof{};
    std::array<std::uint8_t, 12> Unused468{};
    Digest20 CodeProof{};
    std::array<std::uint8_t, 524> Unused500{};
    std::array<std::uint8_t, 8192> EepromData{};
    std::array<std::uint8_t, 3072> Unused9216{};
};

static_assert(sizeof(ProjectHeader) == ProjectHeaderSize);
static_assert(offsetof(ProjectHeader, CodeStart) == 16);
static_assert(offsetof(ProjectHeader, CodeLength) == 20);
static_assert(offsetof(ProjectHeader, CodeCrc) == 24);
static_assert(offsetof(ProjectHeader, FormatVersion) == 28);
static_assert(offsetof(ProjectHeader, CodeDigest) == 96);
static_assert(offsetof(ProjectHeader, FileTime1) == 128);
static_assert(offsetof(ProjectHeader, FileTime2) == 132);
static_assert(offsetof(ProjectHeader, DeviceType) == 144);
static_assert(offsetof(ProjectHeader, NameTail) == 160);
static_assert(offsetof(ProjectHeader, SerialNo) == 192);
static_assert(offsetof(ProjectHeader, OptionArea) == 256);
static_assert(offsetof(ProjectHeader, NameHead) == 320);
static_assert(offsetof(ProjectHeader, CountLimit) == 384);
static_assert(offsetof(ProjectHeader, CountCheck) == 416);
static_assert(offsetof(ProjectHeader, PasswordProof) == 448);
static_assert(offsetof(ProjectHeader, CodeProof) == 480);
static_assert(offsetof(ProjectHeader, EepromData) == 1024);

using ProjectHeaderBytes = std::array<std::uint8_t, ProjectHeaderSize>;

ProjectHeaderBytes SerialiseProjectHeader(const ProjectHeader& header);
// bytes: at least ProjectHeaderSize.
ProjectHeader ParseProjectHeader(std::span<const std::uint8_t> bytes);

void SetMagic(ProjectHeader& header, const char* magic);
bool HasMagic(const ProjectHeader& header, const char* magic);
// Either of the two magics.
bool IsProject(const ProjectHeader& header);

// A fixed text field: its bytes up to the first zero, or all of them.
std::string FieldText(const char* field, std::size_t size);
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field)
{
    return FieldText(field.data(), N);
}
// Zero-padded, cut at the field's end (no terminator when it is full).
template <std::size_t N>
void PutFieldText(std::array<char, N>& field, const std::string& text)
{
    field.fill(0);
    text.copy(field.data(), N);
}

}  // namespace brimvo
