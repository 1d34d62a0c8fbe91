#pragma once

// The handheld's firmware update file (".vkp"): a 128-byte header that starts
// with "vispcode" and holds the code length at byte 20, a 256-byte
// information block, then the code. Header and information travel to the
// handheld as they are; the code fills at most 480 sectors of an update slot.

#include <array>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimvo {

constexpr std::uint32_t UpdateCodeMaxBytes = 0x3C000;  // 480 sectors
constexpr std::uint32_t UpdateCodeSectors = UpdateCodeMaxBytes / 512;

struct UpdateHeader {
    std::array<std::uint8_t, 128> bytes{};
    std::uint32_t CodeLength() const;
    bool MagicValid() const;
};
static_assert(sizeof(UpdateHeader) == 128);

struct UpdateInfo {
    std::array<std::uint8_t, 256> bytes{};
};
static_assert(sizeof(UpdateInfo) == 256);

struct UpdateFile {
    UpdateHeader Header;
    UpdateInfo Info;
    // The code, zero-filled to whole sectors.
    std::vector<std::uint8_t> Code;

    // The slot's header sector: header, information, zeros.
    std::array<std::uint8_t, 512> HeaderSector() const;
    // Sectors written for the code: length / 512 + 1, at most 480.
    std::uint32_t CodeSectorCount() const;
};

// Why a file was refused; what() is an English text, Reason picks the
// line in the window's language.
class UpdateFileError : public std::runtime_error {
public:
    enum class Reason { Unreadable, Truncated, WrongMagic, NoCode, TooLong, SizeMismatch };
    UpdateFileError(Reason reason, const std::string& text) : std::runtime_error(text), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// Reads and checks the whole file before anything is written anywhere:
// the magic, a code length of 1 .. 0x3C000 bytes, and a file size of
// exactly 384 bytes plus that length (shorter: Truncated, longer:
// SizeMismatch). Throws UpdateFileError.
UpdateFile ReadUpdateFile(const std::string& path);
// The same on the bytes of a stream; path only names it in the texts.
UpdateFile ReadUpdateFile(std::istream& in, const std::string& path);

}  // namespace brimvo
