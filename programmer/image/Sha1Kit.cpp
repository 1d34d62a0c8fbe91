/*
 * Implements SHA-1 compression pieces and a two-pad keyed use of them. A caller runs Sha1Init,
 * then Sha1Transform once per 64-byte block, then Sha1Final to take the chaining words. The
 * context holds each round group's function and constant, so Sha1Transform picks them by index.
 * KeyedDoubleCompress pads the key two ways and runs a fresh two-block compression for each pad,
 * writing each result into the block.
 */
#include "Sha1Kit.h"

#include "Helpers.h"

namespace brimvo {

namespace {

std::uint32_t RotateLeft(std::uint32_t value, int bits)
{
    // Only valid for bits from 1 to 31, since a shift by 32 is undefined; the callers use 1, 5 and
    // 30.
    return (value << bits) | (value >> (32 - bits));
}

void XorBytes(std::uint8_t* bytes, std::uint8_t mask)
{
    // Key and block are always 64 bytes here.
    for (int i = 0; i < 64; ++i)
        bytes[i] ^= mask;
}

// Compresses key then block in a fresh context and writes the result over the
// start of the block.
void CompressKeyAndBlock(const std::uint8_t* key, std::uint8_t* block)
{
    Sha1Context context;
    Sha1Init(context);
    Sha1Transform(context, key);
    Sha1Transform(context, block);
    // The 20 output bytes replace the first 20 of the block, which the second pass of
    // KeyedDoubleCompress then compresses.
    Sha1Final(context, block);
}

}  // namespace

std::uint32_t Sha1Choose(std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return (b & c) | (~b & d);
}

std::uint32_t Sha1Parity(std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return b ^ c ^ d;
}

std::uint32_t Sha1Majority(std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return (b & c) | (b & d) | (c & d);
}

void Sha1Init(Sha1Context& context)
{
    // The standard SHA-1 initial chaining values and round constants, with the functions of rounds
    // 0-19, 20-39, 40-59 and 60-79.
    context = Sha1Context{
        {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u},
        {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u},
        {Sha1Choose, Sha1Parity, Sha1Majority, Sha1Parity},
    };
}

void Sha1Transform(Sha1Context& context, const std::uint8_t* block)
{
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = SwapBytes32(ReadU32LE(block + 4 * t));
    for (int t = 16; t < 80; ++t)
        w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = context.chain[0];
    std::uint32_t b = context.chain[1];
    std::uint32_t c = context.chain[2];
    std::uint32_t d = context.chain[3];
    std::uint32_t e = context.chain[4];
    for (int t = 0; t < 80; ++t) {
        // Rounds 0-19 use group 0, 20-39 group 1, and so on.
        const int group = t / 20;
        const std::uint32_t temp = RotateLeft(a, 5) + context.roundFunction[group](b, c, d) + e +
                                   w[t] + context.roundConstant[group];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    // The round results are added to the old chaining values, modulo 2^32.
    context.chain[0] += a;
    context.chain[1] += b;
    context.chain[2] += c;
    context.chain[3] += d;
    context.chain[4] += e;
}

void Sha1Final(const Sha1Context& context, std::uint8_t* output)
{
    for (int i = 0; i < 5; ++i)
        WriteU32LE(output + 4 * i, context.chain[i]);
}

void KeyedDoubleCompress(std::uint8_t* key, std::uint8_t* block)
{
    // The inner pass runs with the key XORed with 0x36, and its output overwrites the first 20
    // bytes of the block before the outer pass.
    XorBytes(key, 0x36);
    CompressKeyAndBlock(key, block);
    XorBytes(key, 0x6A);  // 0x36 ^ 0x6A = 0x5C: the outer pad
    CompressKeyAndBlock(key, block);
}

}  // namespace brimvo
