#pragma once

// Skipjack block cipher (64-bit block as four big-endian 16-bit words, 80-bit
// key, 32 rounds). The handheld deciphers code enciphered with it, so every
// byte order here is part of the project file format.

#include <cstdint>

namespace brimvo {

constexpr unsigned SkipjackKeyBytes = 10;
constexpr unsigned SkipjackBlockBytes = 8;

// Copies a 10-byte key.
void SkipjackSetKey(std::uint8_t* destination, const std::uint8_t* key);

// The G permutation of round step (0-31): key bytes 4 * step ... 4 * step + 3,
// taken cyclically. The inverse walks the same bytes backwards.
std::uint16_t SkipjackG(std::uint16_t word, const std::uint8_t* key, unsigned step);
std::uint16_t SkipjackGInverse(std::uint16_t word, const std::uint8_t* key, unsigned step);

// One 8-byte block; input and output may be the same buffer. Always 0.
int SkipjackEncrypt(const std::uint8_t* input, std::uint8_t* output, const std::uint8_t* key);
int SkipjackDecrypt(const std::uint8_t* input, std::uint8_t* output, const std::uint8_t* key);

// 0 when the cipher reproduces the published test vector and survives 1000
// encryptions and decryptions of a zero block; 5 otherwise.
int SkipjackSelfTest();

}  // namespace brimvo
