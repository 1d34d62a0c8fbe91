/*
 * Checks the Sha1Kit SHA-1 pieces against OpenSSL: the initial context and round functions, full
 * digests built by padding a message and running Sha1Transform on each block, raw unpadded
 * compression compared word by word with OpenSSL's SHA_CTX chain, and KeyedDoubleCompress compared
 * with a two-pass reference. The tests expect Sha1Final to write each chain word least significant
 * byte first. The kit's digest is therefore the standard digest with every 4-byte group reversed,
 * and the helpers put OpenSSL's results into that layout before comparing. Random inputs come from
 * fixed-seed mt19937 generators, so a failing length or round repeats exactly.
 */
#include "Sha1Kit.h"

// The raw compression (SHA1_Init/SHA1_Transform on a SHA_CTX) is deprecated in
// OpenSSL 3 but is the only independent reference for an unpadded compression.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace brimvo;

using Block = std::array<std::uint8_t, 64>;
using Digest = std::array<std::uint8_t, 20>;

// Lower-case hex, high nibble first: 0x3A becomes "3a".
std::string Hex(const std::uint8_t* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// Each draw keeps only its low 8 bits. One generator feeds successive calls, so every length gets
// different bytes from the same fixed-seed stream.
std::vector<std::uint8_t> RandomBytes(std::mt19937& rng, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Standard SHA-1 padding: 0x80, zeros, 64-bit big-endian bit length.
std::vector<std::uint8_t> Pad(std::vector<std::uint8_t> message)
{
    // The bit length is taken before padding: 3 bytes give 24. A 3-byte message gets 0x80 at index
    // 3 and zeros up to 56 bytes, one block in all. A 55-byte message needs no zeros and fills one
    // block, while 56 bytes spill into a second block, 128 in all.
    const std::uint64_t bits = std::uint64_t{message.size()} * 8;
    message.push_back(0x80);
    while (message.size() % 64 != 56)
        message.push_back(0);
    for (int i = 7; i >= 0; --i)
        message.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return message;
}

Digest KitDigestOfPadded(const std::vector<std::uint8_t>& message)
{
    // Builds the digest from the kit's pieces alone: padding here, then Init, Transform on each
    // 64-byte block, then Final.
    const std::vector<std::uint8_t> padded = Pad(message);
    Sha1Context context;
    Sha1Init(context);
    for (std::size_t offset = 0; offset < padded.size(); offset += 64)
        Sha1Transform(context, padded.data() + offset);
    Digest out{};
    Sha1Final(context, out.data());
    return out;
}

// OpenSSL's digest with the bytes of every 4-byte group reversed.
Digest OpenSslDigestWordsReversed(const std::vector<std::uint8_t>& message)
{
    Digest standard{};
    SHA1(message.data(), message.size(), standard.data());
    Digest out{};
    for (int i = 0; i < 20; ++i)
        out[i] = standard[(i / 4) * 4 + 3 - i % 4];
    return out;
}

// OpenSSL's compression state written out least significant byte first.
Digest ChainBytes(const SHA_CTX& c)
{
    const std::uint32_t words[5] = {c.h0, c.h1, c.h2, c.h3, c.h4};
    Digest out{};
    for (int w = 0; w < 5; ++w)
        for (int b = 0; b < 4; ++b)
            out[4 * w + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
    return out;
}

// The keyed double compression built independently on OpenSSL's raw
// compression: inner pass with innerKey, outer pass with outerKey, each
// writing its result over the start of the block.
void ReferenceDoubleCompress(const Block& innerKey, const Block& outerKey, Block& block)
{
    // The outer pass compresses the block as the inner pass left it: the first 20 bytes are
    // replaced and the rest are untouched.
    for (const Block* key : {&innerKey, &outerKey}) {
        SHA_CTX c;
        SHA1_Init(&c);
        SHA1_Transform(&c, key->data());
        SHA1_Transform(&c, block.data());
        const Digest result = ChainBytes(c);
        std::memcpy(block.data(), result.data(), result.size());
    }
}

Block XorAll(Block bytes, std::uint8_t mask)
{
    for (auto& b : bytes)
        b ^= mask;
    return bytes;
}

Block RandomBlock(std::mt19937& rng)
{
    Block block{};
    for (auto& b : block)
        b = static_cast<std::uint8_t>(rng());
    return block;
}

TEST(Sha1Kit, InitialContext)
{
    Sha1Context context;
    Sha1Init(context);
    // These are the standard SHA-1 initial chain values and four round constants; the last group
    // of rounds reuses the parity function.
    const std::uint32_t chain[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                    0xC3D2E1F0u};
    const std::uint32_t constants[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
    const Sha1RoundFunction functions[4] = {Sha1Choose, Sha1Parity, Sha1Majority, Sha1Parity};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(context.chain[i], chain[i]) << "H" << i;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(context.roundConstant[i], constants[i]) << "group " << i;
        EXPECT_EQ(context.roundFunction[i], functions[i]) << "group " << i;
    }
}

TEST(Sha1Kit, RoundFunctions)
{
    // Per byte, Choose gives (F0 & CC) | (0F & AA) = C0 | 0A = CA, Parity gives F0 ^ CC ^ AA = 96,
    // and Majority gives C0 | A0 | 88 = E8.
    const std::uint32_t b = 0xF0F0F0F0u, c = 0xCCCCCCCCu, d = 0xAAAAAAAAu;
    EXPECT_EQ(Sha1Choose(b, c, d), 0xCACACACAu);
    EXPECT_EQ(Sha1Parity(b, c, d), 0x96969696u);
    EXPECT_EQ(Sha1Majority(b, c, d), 0xE8E8E8E8u);
}

TEST(Sha1Kit, AbcGivesWordReversedDigest)
{
    const Digest out = KitDigestOfPadded({'a', 'b', 'c'});
    // This is the standard SHA-1 of "abc" with each 4-byte group's bytes reversed.
    EXPECT_EQ(Hex(out.data(), out.size()), "363e99a96a81064771253eba6cc250789dd8d09c");
}

// Lengths around the padding boundaries and a few blocks long.
TEST(Sha1Kit, PaddedMessagesMatchOpenSsl)
{
    std::mt19937 rng(7);
    // Lengths 0 to 300 cross the 55/56-byte padding boundary of every block count from one to
    // five.
    for (std::size_t length = 0; length <= 300; ++length) {
        const std::vector<std::uint8_t> message = RandomBytes(rng, length);
        const Digest ours = KitDigestOfPadded(message);
        const Digest reference = OpenSslDigestWordsReversed(message);
        ASSERT_EQ(Hex(ours.data(), 20), Hex(reference.data(), 20)) << "length " << length;
    }
}

TEST(Sha1Kit, RawCompressionMatchesOpenSsl)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 40; ++round) {
        Sha1Context ours;
        Sha1Init(ours);
        SHA_CTX reference;
        SHA1_Init(&reference);
        // Round r compresses 1 + r % 5 random blocks with no padding, so the chains are compared
        // directly.
        const int blocks = 1 + round % 5;
        for (int i = 0; i < blocks; ++i) {
            const Block block = RandomBlock(rng);
            Sha1Transform(ours, block.data());
            SHA1_Transform(&reference, block.data());
        }
        const std::uint32_t h[5] = {reference.h0, reference.h1, reference.h2, reference.h3,
                                    reference.h4};
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(ours.chain[i], h[i]) << "round " << round << " H" << i;
        Digest out{};
        Sha1Final(ours, out.data());
        ASSERT_EQ(out, ChainBytes(reference));
    }
}

TEST(KeyedDoubleCompress, MatchesReferenceAndLeavesOuterKey)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        const Block key = RandomBlock(rng);
        const Block data = RandomBlock(rng);

        Block expected = data;
        ReferenceDoubleCompress(XorAll(key, 0x36), XorAll(key, 0x5C), expected);

        Block keyBuffer = key;
        Block block = data;
        KeyedDoubleCompress(keyBuffer.data(), block.data());
        ASSERT_EQ(block, expected) << "round " << round;
        // Only the first 20 bytes of the block may change.
        ASSERT_TRUE(std::equal(block.begin() + 20, block.end(), data.begin() + 20));
        // The key buffer is left holding the outer-masked key.
        ASSERT_EQ(keyBuffer, XorAll(key, 0x5C));
    }
}

// Callers that forget to restore the key get K ^ 0x6A inside and K outside,
// and the buffer returns to K.
TEST(KeyedDoubleCompress, SecondCallOnUnrestoredKey)
{
    std::mt19937 rng(5678);
    const Block key = RandomBlock(rng);
    const Block data = RandomBlock(rng);

    Block keyBuffer = key;
    Block first = data;
    KeyedDoubleCompress(keyBuffer.data(), first.data());

    Block second = data;
    KeyedDoubleCompress(keyBuffer.data(), second.data());

    Block expected = data;
    // 0x5C ^ 0x36 = 0x6A. Starting from K ^ 0x5C, the second call's inner key therefore comes out
    // as K ^ 0x6A and its outer key as K, which is what this reference uses.
    ReferenceDoubleCompress(XorAll(key, 0x6A), key, expected);
    EXPECT_EQ(second, expected);
    EXPECT_NE(second, first);
    EXPECT_EQ(keyBuffer, key);
}

}  // namespace
