#include "DeviceCipher.h"

// The raw compression is deprecated in OpenSSL 3 but is exactly what the
// device computes (no padding, no length block).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace handheldsim {

namespace {

const std::uint8_t F[256] = {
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

const char KeyPhrase[] = "kp.drumvolte.ux_ReedBanKite";

}  // namespace

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Digest Compress(const std::uint8_t* const* blocks, std::size_t count)
{
    SHA_CTX context;
    SHA1_Init(&context);
    for (std::size_t i = 0; i < count; ++i)
        SHA1_Transform(&context, blocks[i]);
    const std::uint32_t words[5] = {context.h0, context.h1, context.h2, context.h3, context.h4};
    Digest out{};
    for (int i = 0; i < 5; ++i)
        PutLe32(out.data() + 4 * i, words[i]);
    return out;
}

Digest CompressOne(const std::uint8_t* block64)
{
    return Compress(&block64, 1);
}

void KeyedCompress(const std::uint8_t* key64, std::uint8_t* block64)
{
    std::uint8_t pad[64];
    for (const int xorValue : {0x36, 0x5C}) {
        for (int i = 0; i < 64; ++i)
            pad[i] = static_cast<std::uint8_t>(key64[i] ^ xorValue);
        const std::uint8_t* blocks[2] = {pad, block64};
        const Digest d = Compress(blocks, 2);
        std::memcpy(block64, d.data(), d.size());
    }
}

std::uint32_t Crc32Of(const std::uint8_t* bytes, std::size_t count)
{
    return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes, count));
}

void SkipjackDecryptBlock(std::uint8_t* block8, const std::uint8_t* key10)
{
    std::uint16_t w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = static_cast<std::uint16_t>(block8[2 * i] << 8 | block8[2 * i + 1]);
    for (int step = 31; step >= 0; --step) {
        // G inverse of w2 with key bytes 4*step+3 down to 4*step.
        std::uint8_t high = static_cast<std::uint8_t>(w[1] >> 8), low = static_cast<std::uint8_t>(w[1]);
        for (int j = 3; j >= 0; --j) {
            const std::uint8_t next = static_cast<std::uint8_t>(F[high ^ key10[(4 * step + j) % 10]] ^ low);
            low = high;
            high = next;
        }
        const auto g = static_cast<std::uint16_t>(high << 8 | low);
        const auto counter = static_cast<std::uint16_t>(step + 1);
        const bool ruleA = (step / 8) % 2 == 0;
        const std::uint16_t w1 = w[0], w2 = w[1], w3 = w[2], w4 = w[3];
        if (ruleA) {
            w[0] = g;
            w[1] = w3;
            w[2] = w4;
            w[3] = static_cast<std::uint16_t>(w1 ^ w2 ^ counter);
        } else {
            w[0] = g;
            w[1] = static_cast<std::uint16_t>(g ^ w3 ^ counter);
            w[2] = w4;
            w[3] = w1;
        }
    }
    for (int i = 0; i < 4; ++i) {
        block8[2 * i] = static_cast<std::uint8_t>(w[i] >> 8);
        block8[2 * i + 1] = static_cast<std::uint8_t>(w[i]);
    }
}

void DecipherCode(const std::string& password, const std::array<std::uint8_t, 12>& id,
                  std::uint8_t* code, std::size_t length)
{
    if (password.empty())
        return;
    int mode = password[0] >= '0' && password[0] <= '9' ? password[0] - '0' : 0;
    if (mode > 3)
        return;
    std::uint8_t p[64];
    std::memset(p, 0xFF, sizeof p);
    std::memcpy(p, password.data(), std::min<std::size_t>(password.size(), 20));
    if (mode >= 2)
        std::memset(p + 20, 0, 12);
    else
        std::memcpy(p + 20, id.data(), 12);

    if (mode % 2 == 0) {
        const std::uint32_t seed = Crc32Of(p, 32);
        for (std::size_t w = 0; w < length / 4; ++w) {
            std::uint8_t block[8];
            PutLe32(block, static_cast<std::uint32_t>(4 * w));
            PutLe32(block + 4, seed);
            PutLe32(code + 4 * w, Le32(code + 4 * w) ^ Crc32Of(block, 8));
        }
        return;
    }
    std::uint8_t k[64] = {};
    std::memcpy(k, p + 20, 12);
    std::memcpy(k + 20, KeyPhrase, 24);
    KeyedCompress(k, p);
    std::uint8_t key[10];
    for (int i = 0; i < 10; ++i)
        key[i] = static_cast<std::uint8_t>(p[i] ^ p[i + 10]);
    for (std::size_t b = 0; b + 8 <= length; b += 8)
        SkipjackDecryptBlock(code + b, key);
}

void DeviceCipher(const std::string& decoPassword, const std::array<std::uint8_t, 12>& id, std::uint8_t* code,
                  std::size_t length)
{
    std::uint8_t block[64] = {};
    std::memset(block, 0xFF, 20);
    std::memcpy(block, decoPassword.data(), std::min<std::size_t>(decoPassword.size(), 20));
    std::memcpy(block + 20, id.data(), id.size());
    for (std::size_t offset = 0, counter = 0; offset < length; offset += 20, ++counter) {
        PutLe32(block + 32, static_cast<std::uint32_t>(counter));
        const Digest stream = CompressOne(block);
        for (std::size_t i = 0; i < stream.size() && offset + i < length; ++i)
            code[offset + i] ^= stream[i];
    }
}

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 15;
}

void CountKey(const std::array<std::uint8_t, 12>& id, const std::string& countKeyText, std::uint8_t* key64)
{
    std::memset(key64, 0, 64);
    std::memcpy(key64, countKeyText.data(), std::min<std::size_t>(countKeyText.size(), 20));
    std::memcpy(key64 + 20, id.data(), id.size());
}

}  // namespace

Digest ToDigest(const std::uint8_t* bytes20)
{
    Digest d{};
    std::memcpy(d.data(), bytes20, d.size());
    return d;
}

Digest LimitPasswordProof(const std::string& limitPassword, const std::array<std::uint8_t, 12>& id,
                          const std::string& countKeyText)
{
    std::uint8_t block[64];
    std::memset(block, 0xFF, sizeof block);
    for (std::size_t i = 0; i < 40 && i < limitPassword.size(); ++i) {
        const int v = HexValue(limitPassword[i]);
        block[i / 2] = static_cast<std::uint8_t>(i % 2 == 0 ? (v << 4) | 0x0F : (block[i / 2] & 0xF0) | v);
    }
    std::uint8_t key[64];
    CountKey(id, countKeyText, key);
    KeyedCompress(key, block);
    return ToDigest(block);
}

Digest CodeProof(const Digest& passwordProof, const Digest& codeDigest, const std::array<std::uint8_t, 12>& id,
                 const std::string& countKeyText)
{
    std::uint8_t block[64] = {};
    std::memcpy(block, passwordProof.data(), 20);
    std::memcpy(block + 32, codeDigest.data(), 20);
    std::uint8_t key[64];
    CountKey(id, countKeyText, key);
    KeyedCompress(key, block);
    return ToDigest(block);
}

Digest CodeDigest(const std::uint8_t* code, std::size_t length)
{
    std::vector<const std::uint8_t*> blocks;
    for (std::size_t offset = 128; offset < length; offset += 64)
        blocks.push_back(code + offset);
    blocks.push_back(code);
    blocks.push_back(code + 64);
    return Compress(blocks.data(), blocks.size());
}

}  // namespace handheldsim
