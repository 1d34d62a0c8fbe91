#pragma once

// The digests that bind a project's code, its programming-count limit and
// the limit password to one handheld: CodeDigest, CodeCrc and the
// programming-count block. The handheld computes the same values.

#include "ProjectHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brimvo {

// The first 20 characters of the built-in pass phrase that keys the
// programming-count digests; the handheld uses the same.
inline constexpr char DefaultCountKeyText[] = "Pocklar count limit ";
inline constexpr std::size_t CountKeyTextLength = 20;

// SHA-1 compressions over the 64-byte blocks at code offsets 128, 192, ...
// below length, then 0, then 64; no padding. code must hold at least
// max(128, length rounded up to 64) bytes.
Digest20 CodeDigest(std::span<const std::uint8_t> code, std::uint32_t length);

// The CRC of the code fed in 128-byte blocks from offset 0 while the offset
// is below length, as the read-back check takes it. code must hold length
// rounded up to 128 bytes.
std::uint32_t BlockwiseCodeCrc(std::span<const std::uint8_t> code, std::uint32_t length);

// The count text in decimal, each character that is no digit read as "0",
// empty as "0"; 0 gives UnlimitedCount. Nothing when the value is above
// 0xFFFFFFFE (it would read as unlimited or not fit).
std::optional<std::uint32_t> CountLimitOfText(const std::string& text);

// The limit password: each character that is no hex digit read as "f",
// "f" appended up to 40 characters, the first 40 as 20 bytes.
std::array<std::uint8_t, 20> LimitPasswordBytes(const std::string& text);

// Exactly 24 hexadecimal digits: an id the user typed in full.
bool IsHandheldIdText(const std::string& text);

struct CountBlock {
    std::uint32_t CountLimit = UnlimitedCount;
    Digest20 CountCheck{};
    Digest20 PasswordProof{};
    Digest20 CodeProof{};
};

// countKeyText: at least CountKeyTextLength characters (the first 20 are used).
Digest20 PasswordProofOf(const std::array<std::uint8_t, 20>& password, const std::array<std::uint8_t, 12>& id,
                         const std::string& countKeyText);
Digest20 CodeProofOf(const Digest20& passwordProof, const Digest20& codeDigest,
                     const std::array<std::uint8_t, 12>& id, const std::string& countKeyText);
Digest20 CountCheckOf(std::uint32_t countLimit, const Digest20& passwordProof);

CountBlock BuildCountBlock(std::uint32_t countLimit, const std::array<std::uint8_t, 20>& password,
                           const std::array<std::uint8_t, 12>& id, const Digest20& codeDigest,
                           const std::string& countKeyText);

}  // namespace brimvo
