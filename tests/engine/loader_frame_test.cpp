// The loader link's frame coding and checksums: the fixed vectors, zlib's
// Adler-32, OpenSSL's SHA-1 for the loaders' digest, and the loaders' own C
// codec, which must agree with the programmer's in both directions.

#include "LoaderFrame.h"
#include "LoaderLink.h"
#include "Sha1Kit.h"
#include "TestFiles.h"

extern "C" {
#include "loader_link.h"
}

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace brimvo {
namespace {

using testsupport::Bytes;
using testsupport::RandomBytes;

Bytes Encode(const Bytes& data)
{
    Bytes out(EncodedLength(static_cast<std::uint32_t>(data.size())) + 8, 0xEE);
    out.resize(EncodeFrame(data.data(), out.data(), static_cast<std::uint32_t>(data.size())));
    return out;
}

TEST(LoaderFrame, EncodesTheFixedVectors)
{
    struct Case {
        Bytes data;
        Bytes frame;
    };
    const Case cases[] = {
        {{}, {}},
        {{0x00, 0xFF}, {0x82, 0x80, 0xFF}},
        {Bytes(7, 0x80), {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88},
         {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x81, 0x88}},
        {{0x7F}, {0x80, 0xFF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.data), c.frame);
        Bytes back(c.data.size(), 0x55);
        EXPECT_EQ(DecodeFrame(c.frame.data(), back.data(), static_cast<std::uint32_t>(back.size())), 0u);
        EXPECT_EQ(back, c.data);
    }
}

TEST(LoaderFrame, EncodedLengthCountsOneHeaderPerSevenBytes)
{
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0}, {1, 2}, {7, 8}, {8, 10}, {14, 16}, {16, 19}, {28, 32}, {56, 64}, {132, 151}};
    for (auto [count, length] : cases)
        EXPECT_EQ(EncodedLength(count), length) << count;
}

TEST(LoaderFrame, DecodeReportsWhatIsMissingWhenABitSevenIsClear)
{
    const Bytes data = RandomBytes(20, 3);
    const Bytes frame = Encode(data);  // groups at 0, 8 and 16
    struct Case {
        std::size_t cleared;
        std::uint32_t missing;
    };
    // A header stops before its group; a data byte stops at itself.
    const Case cases[] = {{0, 20}, {1, 20}, {7, 14}, {8, 13}, {9, 13}, {16, 6}, {19, 4}, {22, 1}};
    for (const Case& c : cases) {
        Bytes broken = frame;
        broken[c.cleared] &= 0x7F;
        Bytes out(data.size());
        EXPECT_EQ(DecodeFrame(broken.data(), out.data(), 20), c.missing) << "byte " << c.cleared;
    }
}

TEST(LoaderFrame, ProgrammerAndLoaderCodecsAgreeBothWays)
{
    for (std::uint32_t n = 0; n <= 140; ++n) {
        const Bytes data = RandomBytes(n, n + 11);
        const Bytes ours = Encode(data);
        Bytes theirs(link_encoded_length(n) + 1);
        ASSERT_EQ(link_encode(data.data(), theirs.data(), n), ours.size());
        theirs.resize(ours.size());
        EXPECT_EQ(theirs, ours) << n;
        Bytes decoded(n);
        EXPECT_EQ(link_decode(ours.data(), decoded.data(), n), 0u);
        EXPECT_EQ(decoded, data);
    }
}

TEST(LoaderFrame, XorWordsTakesLittleEndianWords)
{
    const Bytes words = {0x01, 0x02, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x00, 0x80};
    EXPECT_EQ(XorWords(words.data(), 0), 0u);
    EXPECT_EQ(XorWords(words.data(), 1), 0x04030201u);
    EXPECT_EQ(XorWords(words.data(), 3), 0x04030201u ^ 0x40302010u ^ 0x800000FFu);
    const Bytes block = RandomBytes(128, 9);
    EXPECT_EQ(XorWords(block.data(), 32), link_xor_words(block.data(), 32));
}

TEST(LoaderFrame, Adler32MatchesZlib)
{
    EXPECT_EQ(Adler32(nullptr, 0), 1u);
    const Bytes abc = {'a', 'b', 'c'};
    EXPECT_EQ(Adler32(abc.data(), 3), 0x024D0127u);
    // Long runs of 0xFF reach the folding limit of the sums.
    const Bytes ones(70000, 0xFF);
    for (std::uint32_t n : {1u, 128u, 5551u, 5552u, 5553u, 11104u, 70000u}) {
        const Bytes random = RandomBytes(n, n);
        for (const Bytes* data : {&ones, static_cast<const Bytes*>(&random)}) {
            const auto expected = static_cast<std::uint32_t>(adler32(1, data->data(), n));
            EXPECT_EQ(Adler32(data->data(), n), expected) << n;
            EXPECT_EQ(link_adler32(1, data->data(), n), expected) << n;
        }
    }
}

// The RAM loader checks the programmer's digest over flash: both must run
// the same compression with the same byte order.
TEST(LoaderFrame, LoaderDigestMatchesTheProgrammersKit)
{
    const Bytes image = RandomBytes(64 * 9, 21);
    Sha1Context kit;
    Sha1Init(kit);
    link_sha1 loader;
    link_sha1_init(&loader);
    for (std::size_t at = 0; at < image.size(); at += 64) {
        Sha1Transform(kit, image.data() + at);
        link_sha1_block(&loader, image.data() + at);
    }
    std::uint8_t ours[20];
    std::uint8_t theirs[20];
    Sha1Final(kit, ours);
    link_sha1_result(&loader, theirs);
    EXPECT_EQ(Bytes(ours, ours + 20), Bytes(theirs, theirs + 20));

    // One padded block is the standard SHA-1, each word byte-reversed.
    Bytes block(64, 0);
    block[0] = 'a';
    block[1] = 'b';
    block[2] = 'c';
    block[3] = 0x80;
    block[63] = 24;
    link_sha1_init(&loader);
    link_sha1_block(&loader, block.data());
    link_sha1_result(&loader, theirs);
    std::uint8_t standard[20];
    SHA1(reinterpret_cast<const unsigned char*>("abc"), 3, standard);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(theirs[i], standard[(i / 4) * 4 + 3 - i % 4]) << i;
}

// The write-enable answer is the standard SHA-1 of chip information,
// password (cut or blank-padded to 20) and suffix, most significant byte
// first: OpenSSL computes the same from the message built independently.
TEST(WriteEnableDigest, IsTheStandardSha1OfInfoPasswordAndSuffix)
{
    const Bytes info = RandomBytes(28, 4);
    struct Case {
        std::string password;
        std::string message;  // the 20 password bytes
    };
    const Case cases[] = {
        {"zz.tarnvolk.qe", "zz.tarnvolk.qe      "},
        {"abc", "abc                 "},
        {"", std::string(20, ' ')},
        {"0123456789abcdefghijKLMNO", "0123456789abcdefghij"},
    };
    for (const Case& c : cases) {
        Bytes buffer(64, 0xEE);
        std::copy(info.begin(), info.end(), buffer.begin());
        WriteEnableDigest(buffer.data(), c.password, "Vk7#q2M");
        Bytes message = info;
        message.insert(message.end(), c.message.begin(), c.message.end());
        message.insert(message.end(), {'V', 'k', '7', '#', 'q', '2', 'M'});
        ASSERT_EQ(message.size(), 55u);
        std::uint8_t expected[20];
        SHA1(message.data(), message.size(), expected);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 20), Bytes(expected, expected + 20)) << c.password;
        EXPECT_EQ(Bytes(buffer.begin() + 20, buffer.end()), Bytes(44, 0)) << "nothing of the password stays";
    }
    // A suffix shorter than 7 is padded with blanks; another suffix, another answer.
    Bytes a(64, 0), b(64, 0), c(64, 0);
    WriteEnableDigest(a.data(), "pw", "ab");
    WriteEnableDigest(b.data(), "pw", "ab     ");
    WriteEnableDigest(c.data(), "pw", "ab    x");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

}  // namespace
}  // namespace brimvo
