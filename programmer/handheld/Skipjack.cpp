/*
 * Implements the Skipjack block cipher on one 8-byte block at a time. A block is loaded as four
 * big-endian 16-bit words, run through 32 rounds that switch between rule A and rule B every eight
 * rounds, and stored back in the same byte order. Each round's G permutation is a four-step byte
 * Feistel network keyed by four consecutive key bytes, taken cyclically from the 10-byte key, so
 * no key schedule is built. Decryption runs the counter from 32 down to 1 and undoes each round
 * with the inverse G.
 */
#include "Skipjack.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace brimvo {

namespace {

// The F table, as the published algorithm gives it.
constexpr std::array<std::uint8_t, 256> FTable = {
    0xa3, 0xd7, 0x09, 0x83, 0xf8, 0x48, 0xf6, 0xf4, 0xb3, 0x21, 0x15, 0x78, 0x99, 0xb1, 0xaf, 0xf9,
    0xe7, 0x2d, 0x4d, 0x8a, 0xce, 0x4c, 0xca, 0x2e, 0x52, 0x95, 0xd9, 0x1e, 0x4e, 0x38, 0x44, 0x28,
    0x0a, 0xdf, 0x02, 0xa0, 0x17, 0xf1, 0x60, 0x68, 0x12, 0xb7, 0x7a, 0xc3, 0xe9, 0xfa, 0x3d, 0x53,
    0x96, 0x84, 0x6b, 0xba, 0xf2, 0x63, 0x9a, 0x19, 0x7c, 0xae, 0xe5, 0xf5, 0xf7, 0x16, 0x6a, 0xa2,
    0x39, 0xb6, 0x7b, 0x0f, 0xc1, 0x93, 0x81, 0x1b, 0xee, 0xb4, 0x1a, 0xea, 0xd0, 0x91, 0x2f, 0xb8,
    0x55, 0xb9, 0xda, 0x85, 0x3f, 0x41, 0xbf, 0xe0, 0x5a, 0x58, 0x80, 0x5f, 0x66, 0x0b, 0xd8, 0x90,
    0x35, 0xd5, 0xc0, 0xa7, 0x33, 0x06, 0x65, 0x69, 0x45, 0x00, 0x94, 0x56, 0x6d, 0x98, 0x9b, 0x76,
    0x97, 0xfc, 0xb2, 0xc2, 0xb0, 0xfe, 0xdb, 0x20, 0xe1, 0xeb, 0xd6, 0xe4, 0xdd, 0x47, 0x4a, 0x1d,
    0x42, 0xed, 0x9e, 0x6e, 0x49, 0x3c, 0xcd, 0x43, 0x27, 0xd2, 0x07, 0xd4, 0xde, 0xc7, 0x67, 0x18,
    0x89, 0xcb, 0x30, 0x1f, 0x8d, 0xc6, 0x8f, 0xaa, 0xc8, 0x74, 0xdc, 0xc9, 0x5d, 0x5c, 0x31, 0xa4,
    0x70, 0x88, 0x61, 0x2c, 0x9f, 0x0d, 0x2b, 0x87, 0x50, 0x82, 0x54, 0x64, 0x26, 0x7d, 0x03, 0x40,
    0x34, 0x4b, 0x1c, 0x73, 0xd1, 0xc4, 0xfd, 0x3b, 0xcc, 0xfb, 0x7f, 0xab, 0xe6, 0x3e, 0x5b, 0xa5,
    0xad, 0x04, 0x23, 0x9c, 0x14, 0x51, 0x22, 0xf0, 0x29, 0x79, 0x71, 0x7e, 0xff, 0x8c, 0x0e, 0xe2,
    0x0c, 0xef, 0xbc, 0x72, 0x75, 0x6f, 0x37, 0xa1, 0xec, 0xd3, 0x8e, 0x62, 0x8b, 0x86, 0x10, 0xe8,
    0x08, 0x77, 0x11, 0xbe, 0x92, 0x4f, 0x24, 0xc5, 0x32, 0x36, 0x9d, 0xcf, 0xf3, 0xa6, 0xbb, 0xac,
    0x5e, 0x6c, 0xa9, 0x13, 0x57, 0x25, 0xb5, 0xe3, 0xbd, 0xa8, 0x3a, 0x01, 0x05, 0x59, 0x2a, 0x46};

// Round counters run 1..32, and the step handed to G is the counter minus one, 0..31.
constexpr unsigned Rounds = 32;

std::uint8_t F(std::uint8_t value, const std::uint8_t* key, unsigned position)
{
    // Key positions wrap modulo the key length: G at step 2 asks for positions 8, 9, 10 and 11 and
    // gets key bytes 8, 9, 0 and 1.
    return FTable[static_cast<std::uint8_t>(value ^ key[position % SkipjackKeyBytes])];
}

struct Words {
    std::uint16_t w[4];
};

Words LoadBlock(const std::uint8_t* bytes)
{
    Words words{};
    for (int i = 0; i < 4; ++i)
        words.w[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return words;
}

void StoreBlock(const Words& words, std::uint8_t* bytes)
{
    for (int i = 0; i < 4; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(words.w[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(words.w[i]);
    }
}

// Rounds 1-8 and 17-24 follow rule A, the others rule B.
bool IsRuleA(unsigned counter)
{
    // Both callers pass 1..32; a counter of 0 would wrap the unsigned subtraction.
    return ((counter - 1) / 8) % 2 == 0;
}

}  // namespace

void SkipjackSetKey(std::uint8_t* destination, const std::uint8_t* key)
{
    // The key is used as given, because F indexes these bytes directly and needs no expanded
    // schedule.
    std::memcpy(destination, key, SkipjackKeyBytes);
}

std::uint16_t SkipjackG(std::uint16_t word, const std::uint8_t* key, unsigned step)
{
    // First of the four key positions this step uses; each byte step takes the next one.
    const unsigned k = 4 * step;
    const auto g1 = static_cast<std::uint8_t>(word >> 8);
    const auto g2 = static_cast<std::uint8_t>(word);
    // Each step XORs F of the newest byte into the byte two back, so g5 and g6 can be walked back
    // to g1 and g2 with the same key bytes.
    const auto g3 = static_cast<std::uint8_t>(F(g2, key, k) ^ g1);
    const auto g4 = static_cast<std::uint8_t>(F(g3, key, k + 1) ^ g2);
    const auto g5 = static_cast<std::uint8_t>(F(g4, key, k + 2) ^ g3);
    const auto g6 = static_cast<std::uint8_t>(F(g5, key, k + 3) ^ g4);
    return static_cast<std::uint16_t>(g5 << 8 | g6);
}

std::uint16_t SkipjackGInverse(std::uint16_t word, const std::uint8_t* key, unsigned step)
{
    const unsigned k = 4 * step;
    const auto g5 = static_cast<std::uint8_t>(word >> 8);
    const auto g6 = static_cast<std::uint8_t>(word);
    // Undoes the forward steps in reverse order: g6 = F(g5) ^ g4 gives g4, and so on down to g1,
    // with key positions k+3 down to k.
    const auto g4 = static_cast<std::uint8_t>(F(g5, key, k + 3) ^ g6);
    const auto g3 = static_cast<std::uint8_t>(F(g4, key, k + 2) ^ g5);
    const auto g2 = static_cast<std::uint8_t>(F(g3, key, k + 1) ^ g4);
    const auto g1 = static_cast<std::uint8_t>(F(g2, key, k) ^ g3);
    return static_cast<std::uint16_t>(g1 << 8 | g2);
}

int SkipjackEncrypt(const std::uint8_t* input, std::uint8_t* output, const std::uint8_t* key)
{
    // The block is copied into local words first, so output may alias input.
    Words b = LoadBlock(input);
    std::uint16_t& w1 = b.w[0];
    std::uint16_t& w2 = b.w[1];
    std::uint16_t& w3 = b.w[2];
    std::uint16_t& w4 = b.w[3];
    for (unsigned counter = 1; counter <= Rounds; ++counter) {
        const std::uint16_t g = SkipjackG(w1, key, counter - 1);
        const auto count = static_cast<std::uint16_t>(counter);
        if (IsRuleA(counter)) {
            // Rule A: w1 becomes G(w1) ^ w4 ^ counter, w2 takes G(w1), and w3 and w4 take the old
            // w2 and w3. next1 is computed first because w4 is overwritten.
            const auto next1 = static_cast<std::uint16_t>(g ^ w4 ^ count);
            w4 = w3;
            w3 = w2;
            w2 = g;
            w1 = next1;
        } else {
            // Rule B: w3 becomes old w1 ^ old w2 ^ counter, w1 takes old w4, and w4 takes old w3.
            // next3 must read w1 and w2 before they change.
            const auto next3 = static_cast<std::uint16_t>(w1 ^ w2 ^ count);
            w1 = w4;
            w4 = w3;
            w3 = next3;
            w2 = g;
        }
    }
    StoreBlock(b, output);
    return 0;
}

int SkipjackDecrypt(const std::uint8_t* input, std::uint8_t* output, const std::uint8_t* key)
{
    Words b = LoadBlock(input);
    std::uint16_t& w1 = b.w[0];
    std::uint16_t& w2 = b.w[1];
    std::uint16_t& w3 = b.w[2];
    std::uint16_t& w4 = b.w[3];
    // The loop stops when the unsigned counter reaches 0, so round 1 still runs and nothing wraps.
    for (unsigned counter = Rounds; counter >= 1; --counter) {
        // After either rule, w2 holds G of the round's input w1, so the inverse G of w2 gets that
        // w1 back.
        const std::uint16_t g = SkipjackGInverse(w2, key, counter - 1);
        const auto count = static_cast<std::uint16_t>(counter);
        if (IsRuleA(counter)) {
            // Undoing rule A: the new w1 was G ^ old w4 ^ counter and w2 is G, so old w4 = w1 ^ w2
            // ^ counter.
            const auto next4 = static_cast<std::uint16_t>(w1 ^ w2 ^ count);
            w1 = g;
            w2 = w3;
            w3 = w4;
            w4 = next4;
        } else {
            // Undoing rule B: old w2 = new w3 ^ old w1 ^ counter. old1 keeps the new w1, which was
            // the old w4, before w1 is overwritten.
            const auto next2 = static_cast<std::uint16_t>(g ^ w3 ^ count);
            const std::uint16_t old1 = w1;
            w1 = g;
            w2 = next2;
            w3 = w4;
            w4 = old1;
        }
    }
    StoreBlock(b, output);
    return 0;
}

int SkipjackSelfTest()
{
    const std::uint8_t key[SkipjackKeyBytes] = {0x00, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    const std::uint8_t plain[8] = {0x33, 0x22, 0x11, 0x00, 0xdd, 0xcc, 0xbb, 0xaa};
    const std::uint8_t cipher[8] = {0x25, 0x87, 0xca, 0xe2, 0x7a, 0x12, 0xd3, 0x00};
    std::uint8_t block[8];
    SkipjackEncrypt(plain, block, key);
    if (std::memcmp(block, cipher, 8) != 0)
        return 5;
    SkipjackDecrypt(block, block, key);
    if (std::memcmp(block, plain, 8) != 0)
        return 5;

    std::uint8_t zero[8] = {};
    // The in-place calls also check that aliased input and output buffers work.
    for (int i = 0; i < 1000; ++i)
        SkipjackEncrypt(zero, zero, key);
    for (int i = 0; i < 1000; ++i)
        SkipjackDecrypt(zero, zero, key);
    return std::all_of(zero, zero + 8, [](std::uint8_t b) { return b == 0; }) ? 0 : 5;
}

}  // namespace brimvo
