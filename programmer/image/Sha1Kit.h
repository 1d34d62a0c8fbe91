#pragma once

// SHA-1 compression kit: no padding and no length block anywhere; a caller
// that wants the SHA-1 of a message pads it itself. The output holds each
// chaining word least significant byte first, which the loader link and the
// handheld files rely on.

#include <cstdint>

namespace brimvo {

using Sha1RoundFunction = std::uint32_t (*)(std::uint32_t b, std::uint32_t c, std::uint32_t d);

std::uint32_t Sha1Choose(std::uint32_t b, std::uint32_t c, std::uint32_t d);
std::uint32_t Sha1Parity(std::uint32_t b, std::uint32_t c, std::uint32_t d);
std::uint32_t Sha1Majority(std::uint32_t b, std::uint32_t c, std::uint32_t d);

// Chaining values H0-H4, then the constant and the function of each group of
// twenty rounds.
struct Sha1Context {
    std::uint32_t chain[5];
    std::uint32_t roundConstant[4];
    Sha1RoundFunction roundFunction[4];
};

void Sha1Init(Sha1Context& context);
// One compression of a 64-byte block (sixteen big-endian words).
void Sha1Transform(Sha1Context& context, const std::uint8_t* block);
// Copies H0-H4 into 20 bytes, each word least significant byte first.
void Sha1Final(const Sha1Context& context, std::uint8_t* output);

// Two-pad keyed compression over a 64-byte key and a 64-byte block: the result
// replaces block[0..19], block[20..63] stay as they were and the key is left
// XORed with 0x5C (callers that need it again restore it themselves).
void KeyedDoubleCompress(std::uint8_t* key, std::uint8_t* block);

}  // namespace brimvo
