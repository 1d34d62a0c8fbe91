/*
 * Packs data so that every byte on the link has bit 7 set, unpacks it again, and computes the two
 * block checksums the loaders check. The decoder expects the same grouping as the encoder, seven
 * bytes and a shorter last group, so both ends must agree on the data byte count. Both checksums
 * are taken over raw data before it is encoded.
 */
#include "LoaderFrame.h"

#include "Helpers.h"

#include <algorithm>

namespace brimvo {

namespace {
constexpr std::uint32_t GroupSize = 7;
constexpr std::uint8_t HighBit = 0x80;
constexpr std::uint32_t AdlerModulus = 65521;
// The most bytes before the sums must be folded to stay within 32 bits.
constexpr std::uint32_t AdlerRun = 5552;
}  // namespace

std::uint32_t EncodedLength(std::uint32_t count)
{
    return count + (count + GroupSize - 1) / GroupSize;
}

std::uint32_t EncodeFrame(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count)
{
    std::uint8_t* out = destination;
    for (std::uint32_t first = 0; first < count; first += GroupSize) {
        const std::uint32_t n = std::min(GroupSize, count - first);
        // Worked: source {0x01, 0x85} gives the header 0x80 | 0x02 = 0x82, then 0x81 and 0x85. Bit
        // k of the header is set only when source byte k had bit 7.
        std::uint8_t& header = *out++;
        header = HighBit;
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint8_t byte = source[first + k];
            if (byte & HighBit)
                header = static_cast<std::uint8_t>(header | (1u << k));
            *out++ = static_cast<std::uint8_t>(byte | HighBit);
        }
    }
    return static_cast<std::uint32_t>(out - destination);
}

std::uint32_t DecodeFrame(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count)
{
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint8_t header = *source++;
        // A byte without bit 7 cannot belong to a frame, so the count still missing is returned,
        // and destination holds only the bytes decoded so far.
        if (!(header & HighBit))
            return count - done;
        for (std::uint32_t k = 0; k < GroupSize && done < count; ++k, ++done) {
            const std::uint8_t byte = *source++;
            if (!(byte & HighBit))
                return count - done;
            // Decoding {0x82, 0x81, 0x85}: header bit 0 is clear, so 0x81 becomes 0x01; bit 1 is
            // set, so 0x85 stays as it is.
            destination[done] = (header & (1u << k)) ? byte : static_cast<std::uint8_t>(byte & ~HighBit);
        }
    }
    return 0;
}

std::uint32_t XorWords(const std::uint8_t* words, std::uint32_t count)
{
    std::uint32_t result = 0;
    // count is in words, so the caller must provide 4 × count bytes.
    for (std::uint32_t i = 0; i < count; ++i)
        result ^= ReadU32LE(words + 4 * i);
    return result;
}

std::uint32_t Adler32(const std::uint8_t* bytes, std::uint32_t count)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    while (count > 0) {
        const std::uint32_t run = std::min(count, AdlerRun);
        for (std::uint32_t i = 0; i < run; ++i) {
            a += *bytes++;
            b += a;
        }
        a %= AdlerModulus;
        b %= AdlerModulus;
        count -= run;
    }
    // Example: the single byte 0x61 gives a = 98 and b = 98, so the result is 0x00620062.
    return (b << 16) | a;
}

}  // namespace brimvo
