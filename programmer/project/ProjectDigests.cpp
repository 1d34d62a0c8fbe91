/*
 * Computes the integrity values stored in a project header. CodeDigest and BlockwiseCodeCrc cover
 * the code, and CountLimitOfText, LimitPasswordBytes and IsHandheldIdText parse the count dialog's
 * texts. BuildCountBlock derives the password proof from the limit password, the handheld's id and
 * the count key text. It then derives the code proof and the count check from that proof, so the
 * proof must be computed first.
 */
#include "ProjectDigests.h"

#include "Helpers.h"
#include "Sha1Kit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace brimvo {

namespace {

using Block64 = std::array<std::uint8_t, 64>;

Digest20 StateWords(const Sha1Context& context)
{
    Digest20 out{};
    Sha1Final(context, out.data());
    return out;
}

std::uint8_t HexPair(char high, char low)
{
    return static_cast<std::uint8_t>(HexDigitValue(high) << 4 | HexDigitValue(low));
}

// The key block is the first CountKeyTextLength characters of the key text, the 12 id bytes at
// offset 20, and zeros after.
Block64 CountKey(const std::array<std::uint8_t, 12>& id, const std::string& countKeyText)
{
    if (countKeyText.size() < CountKeyTextLength)
        throw std::invalid_argument("the count key text has fewer than 20 characters");
    Block64 key{};
    std::memcpy(key.data(), countKeyText.data(), CountKeyTextLength);
    std::memcpy(key.data() + 20, id.data(), id.size());
    return key;
}

}  // namespace

Digest20 CodeDigest(std::span<const std::uint8_t> code, std::uint32_t length)
{
    // Blocks from offset 128 onwards are fed first and the first two blocks last. For length 384,
    // the order is 128, 256, 0, 64. The buffer must still hold at least 128 bytes even when length
    // is shorter.
    const std::size_t needed = std::max<std::size_t>(128, (std::size_t{length} + 63) / 64 * 64);
    if (code.size() < needed)
        throw std::invalid_argument("code buffer shorter than the digest reads");
    Sha1Context context;
    Sha1Init(context);
    for (std::size_t offset = 128; offset < length; offset += 64)
        Sha1Transform(context, code.data() + offset);
    Sha1Transform(context, code.data());
    Sha1Transform(context, code.data() + 64);
    return StateWords(context);
}

std::uint32_t BlockwiseCodeCrc(std::span<const std::uint8_t> code, std::uint32_t length)
{
    // Consecutive 128-byte blocks fed to one CRC are the CRC of all of them.
    const std::size_t fed = (std::size_t{length} + 127) / 128 * 128;
    if (code.size() < fed)
        throw std::invalid_argument("code buffer shorter than the CRC reads");
    return Crc32(code.data(), fed);
}

std::optional<std::uint32_t> CountLimitOfText(const std::string& text)
{
    std::uint64_t value = 0;
    for (const char c : text) {
        // A non-digit counts as a 0 digit, so "1a" gives 10. Checking after every character keeps
        // the 64-bit value far from overflow.
        value = value * 10 + (std::isdigit(static_cast<unsigned char>(c)) ? static_cast<std::uint64_t>(c - '0') : 0);
        if (value > 0xFFFFFFFE)
            return std::nullopt;
    }
    // An empty text or "0" means no limit. "4294967295" exceeds the maximum and returns nothing.
    return value == 0 ? UnlimitedCount : static_cast<std::uint32_t>(value);
}

std::array<std::uint8_t, 20> LimitPasswordBytes(const std::string& text)
{
    // A non-hex character becomes 'f' and the text is padded to 40 digits with 'f'. For example,
    // "12" gives 0x12 followed by nineteen 0xFF bytes, and an empty text gives all 0xFF. Only the
    // first 40 digits are used.
    std::string digits = text;
    for (char& c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            c = 'f';
    if (digits.size() < 40)
        digits.append(40 - digits.size(), 'f');
    std::array<std::uint8_t, 20> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = HexPair(digits[2 * i], digits[2 * i + 1]);
    return bytes;
}

bool IsHandheldIdText(const std::string& text)
{
    if (text.size() != 24)
        return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

Digest20 PasswordProofOf(const std::array<std::uint8_t, 20>& password, const std::array<std::uint8_t, 12>& id,
                         const std::string& countKeyText)
{
    Block64 p;
    // The 20 password bytes are followed by 0xFF padding. The block is compressed in place, and
    // its first 20 bytes are the proof.
    p.fill(0xFF);
    std::memcpy(p.data(), password.data(), password.size());
    Block64 k = CountKey(id, countKeyText);
    KeyedDoubleCompress(k.data(), p.data());
    Digest20 proof{};
    std::memcpy(proof.data(), p.data(), proof.size());
    return proof;
}

Digest20 CodeProofOf(const Digest20& passwordProof, const Digest20& codeDigest,
                     const std::array<std::uint8_t, 12>& id, const std::string& countKeyText)
{
    Block64 p{};
    // The password proof goes at offset 0 and the code digest at 32, with zeros elsewhere, before
    // the keyed compression.
    std::memcpy(p.data(), passwordProof.data(), 20);
    std::memcpy(p.data() + 32, codeDigest.data(), 20);
    Block64 k = CountKey(id, countKeyText);
    KeyedDoubleCompress(k.data(), p.data());
    Digest20 proof{};
    std::memcpy(proof.data(), p.data(), proof.size());
    return proof;
}

Digest20 CountCheckOf(std::uint32_t countLimit, const Digest20& passwordProof)
{
    Block64 p{};
    // The limit is written little-endian at offset 0 and the password proof at 32. A single
    // transform of this block gives the check.
    WriteU32LE(p.data(), countLimit);
    std::memcpy(p.data() + 32, passwordProof.data(), 20);
    Sha1Context context;
    Sha1Init(context);
    Sha1Transform(context, p.data());
    return StateWords(context);
}

CountBlock BuildCountBlock(std::uint32_t countLimit, const std::array<std::uint8_t, 20>& password,
                           const std::array<std::uint8_t, 12>& id, const Digest20& codeDigest,
                           const std::string& countKeyText)
{
    CountBlock block;
    block.CountLimit = countLimit;
    block.PasswordProof = PasswordProofOf(password, id, countKeyText);
    block.CodeProof = CodeProofOf(block.PasswordProof, codeDigest, id, countKeyText);
    block.CountCheck = CountCheckOf(countLimit, block.PasswordProof);
    return block;
}

}  // namespace brimvo
