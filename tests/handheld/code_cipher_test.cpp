// The code cipher: Skipjack against the published test vector, and every
// cipher mode deciphered by the simulated handheld's own code.

#include "CodeCipher.h"
#include "DeviceCipher.h"
#include "Skipjack.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using namespace brimvo;
using testsupport::Bytes;
using testsupport::RandomBytes;

// A ten-byte key with one eight-byte plain block and its cipher block. The test runs them in both
// directions and through both decryptions.
const std::uint8_t VectorKey[10] = {0x00, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
const std::uint8_t VectorPlain[8] = {0x33, 0x22, 0x11, 0x00, 0xdd, 0xcc, 0xbb, 0xaa};
const std::uint8_t VectorCipher[8] = {0x25, 0x87, 0xca, 0xe2, 0x7a, 0x12, 0xd3, 0x00};

TEST(Skipjack, PublishedVectorBothWaysAndSelfTest)
{
    std::uint8_t block[8];
    SkipjackEncrypt(VectorPlain, block, VectorKey);
    EXPECT_EQ(0, std::memcmp(block, VectorCipher, 8));
    // Decrypts in place: the same buffer is both input and output, so this also checks that
    // in-place use works.
    SkipjackDecrypt(block, block, VectorKey);
    EXPECT_EQ(0, std::memcmp(block, VectorPlain, 8));
    EXPECT_EQ(0, SkipjackSelfTest());

    // The handheld's own decryption meets the same vector.
    std::memcpy(block, VectorCipher, 8);
    // The simulated handheld's decryption takes one buffer and overwrites it. The block is
    // reloaded with the cipher text first, because the previous step left plain text in it.
    handheldsim::SkipjackDecryptBlock(block, VectorKey);
    EXPECT_EQ(0, std::memcmp(block, VectorPlain, 8));
}

TEST(Skipjack, RandomBlocksRoundTripThroughTheHandheldsDecryption)
{
    // One buffer holds 64 plain blocks (512 bytes) followed by 64 ten-byte keys (640 bytes). Block
    // i takes the key at 512 + 10 * i, so block 3 uses bytes 542 to 551.
    const Bytes data = RandomBytes(8 * 64 + 10 * 64, 7);
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t* key = data.data() + 8 * 64 + 10 * i;
        std::uint8_t block[8];
        SkipjackEncrypt(data.data() + 8 * i, block, key);
        // A block equal to its input would make the round trip prove nothing, so every encryption
        // must change its block.
        EXPECT_NE(0, std::memcmp(block, data.data() + 8 * i, 8));
        handheldsim::SkipjackDecryptBlock(block, key);
        ASSERT_EQ(0, std::memcmp(block, data.data() + 8 * i, 8)) << "block " << i;
    }
}

TEST(Skipjack, GInverseUndoesGForEveryWord)
{
    // Checks three step values over all 65536 words. w is unsigned, not 16-bit, so the loop can
    // reach 0xFFFF and then stop instead of wrapping forever.
    for (unsigned step : {0u, 7u, 31u})
        for (unsigned w = 0; w <= 0xFFFF; ++w) {
            const auto word = static_cast<std::uint16_t>(w);
            ASSERT_EQ(word, SkipjackGInverse(SkipjackG(word, VectorKey, step), VectorKey, step));
        }
}

TEST(CodeCipher, KeyTextIsTheStartOfThePhrase)
{
    // Only the first 24 characters of the phrase have to match the default key text.
    EXPECT_EQ(std::string("kp.drumvolte.ux_ReedBanKite").substr(0, 24), DefaultCipherKeyText);
}

// Turns the 24-character hex id text into its 12 bytes, two characters per byte, so "4E21" gives
// 0x4E, 0x21. Text shorter than 24 characters makes substr or stoul throw.
std::array<std::uint8_t, 12> IdBytes(const std::string& idText)
{
    std::array<std::uint8_t, 12> id{};
    for (std::size_t i = 0; i < 12; ++i)
        id[i] = static_cast<std::uint8_t>(std::stoul(idText.substr(2 * i, 2), nullptr, 16));
    return id;
}

// The expected effect of one password: whether the code changes at all, and how many bytes at the
// end stay plain.
struct ModeCase {
    std::string password;
    std::size_t plainTail;  // bytes after the last whole word or block
    bool changes;
};

// Code of 8 * 128 + 7 bytes: 4n + 3 as well, so both tails show.
TEST(CodeCipher, EveryModeIsUndoneByTheHandheld)
{
    const std::string idText = "4E21073319805AA50042C317";
    const ModeCase cases[] = {
        {"secret", 3, true},         // a letter first: mode 0
        {"0123", 3, true},           // CRC-32 stream with the id
        {"1abc", 7, true},           // Skipjack with the id
        {"2abc", 3, true},           // CRC-32 stream, id zero
        {"3abc", 7, true},           // Skipjack, id zero
        {"4abc", 0, false},          // modes 4-9: plain
        {"9", 0, false},
        {"", 0, false},              // no password
        {"1BCDEFGHIJKLMNOPQRST", 7, true},  // exactly 20 characters
    };
    // 1031 bytes: the block cipher modes leave 1031 mod 8 = 7 bytes plain, and the word stream
    // modes leave 1031 mod 4 = 3.
    const Bytes plain = RandomBytes(8 * 128 + 7, 11);
    for (const ModeCase& c : cases) {
        SCOPED_TRACE("password \"" + c.password + "\"");
        Bytes code = plain;
        std::string password = c.password;
        EncipherCodeForChip(password, idText, code.data(), code.size());
        // The password is passed by reference and can be cut. Every case here is at most 20
        // characters long, so it must come back unchanged.
        EXPECT_EQ(c.password, password);
        if (!c.changes) {
            EXPECT_EQ(plain, code);
            continue;
        }
        // body is the part the cipher covers: 1031 - 7 = 1024 for a Skipjack mode and 1031 - 3 =
        // 1028 for a CRC mode. Both are multiples of 4, so the word loop below ends exactly at the
        // tail.
        const std::size_t body = code.size() - c.plainTail;
        EXPECT_TRUE(std::equal(code.begin() + body, code.end(), plain.begin() + body)) << "tail changed";
        std::size_t changed = 0;
        // Every 4-byte word of the body must differ from the plain word, so a mode that skipped a
        // word or a block would show here.
        for (std::size_t i = 0; i < body; i += 4)
            changed += std::memcmp(code.data() + i, plain.data() + i, 4) != 0;
        EXPECT_EQ(body / 4, changed) << "a whole word stayed plain";

        // The handheld's decipher takes the id as bytes rather than text. It must restore the
        // whole buffer, tail included.
        handheldsim::DecipherCode(c.password, IdBytes(idText), code.data(), code.size());
        EXPECT_EQ(plain, code);
    }
}

TEST(CodeCipher, ZeroIdModesIgnoreTheHandheldAndTheOthersDoNot)
{
    const Bytes plain = RandomBytes(256, 3);
    auto encipher = [&](std::string password, const std::string& id) {
        Bytes code = plain;
        EncipherCodeForChip(password, id, code.data(), code.size());
        return code;
    };
    // Modes 2 and 3 encipher with a zero id, so two different id texts must give the same bytes.
    // Modes 0 and 1 mix the id in, so the same two ids must give different bytes.
    for (const char* password : {"2x", "3x"})
        EXPECT_EQ(encipher(password, "000000000000000000000001"), encipher(password, "FFEEDDCCBBAA998877665544"))
            << password;
    for (const char* password : {"0x", "1x"})
        EXPECT_NE(encipher(password, "000000000000000000000001"), encipher(password, "FFEEDDCCBBAA998877665544"))
            << password;
}

TEST(CodeCipher, IdTextIsPaddedAndRepairedAndPasswordCutToTwenty)
{
    const Bytes plain = RandomBytes(512, 5);
    auto encipher = [&](std::string password, const std::string& id) {
        Bytes code = plain;
        EncipherCodeForChip(password, id, code.data(), code.size());
        return code;
    };
    for (const char* password : {"0key", "1key"}) {
        // Lower-case hex reads like upper case, and a short id is filled out with zeros. A non-hex
        // character counts as 0, so "12GB" enciphers like "120B".
        EXPECT_EQ(encipher(password, "12AB00000000000000000000"), encipher(password, "12ab"));
        EXPECT_EQ(encipher(password, "120B00000000000000000000"), encipher(password, "12GB"));
        // Only the first 24 characters count.
        EXPECT_EQ(encipher(password, "12AB00000000000000000000"), encipher(password, "12AB00000000000000000000FF"));
    }

    // 26 characters: the call cuts the caller's string to its first 20. The code must match what
    // those 20 characters give.
    std::string longPassword = "1ABCDEFGHIJKLMNOPQRSTUVWXY";
    Bytes code = plain;
    EncipherCodeForChip(longPassword, "00", code.data(), code.size());
    EXPECT_EQ("1ABCDEFGHIJKLMNOPQRS", longPassword);
    EXPECT_EQ(encipher("1ABCDEFGHIJKLMNOPQRS", "00"), code);
}

// The key text is a setting: it keys the block cipher (passwords "1…"), not
// the CRC stream ("0…"); only its first 24 characters count.
TEST(CodeCipher, KeyTextKeysOnlyTheBlockCipher)
{
    const Bytes plain = RandomBytes(512, 6);
    auto encipher = [&](std::string password, const std::string& keyText) {
        Bytes code = plain;
        // The key text is an optional fifth argument; the lambda passes it explicitly to compare
        // two settings.
        EncipherCodeForChip(password, "00", code.data(), code.size(), keyText);
        return code;
    };
    const std::string other = "another key text of 24 c";
    EXPECT_NE(encipher("1key", DefaultCipherKeyText), encipher("1key", other));
    EXPECT_EQ(encipher("1key", other), encipher("1key", other + "ignored"));
    EXPECT_EQ(encipher("0key", DefaultCipherKeyText), encipher("0key", other));

    Bytes code = plain;
    std::string password = "1key";
    // A key text shorter than 24 characters throws invalid_argument before any byte is touched, so
    // the code still equals plain afterwards.
    EXPECT_THROW(EncipherCodeForChip(password, "00", code.data(), code.size(), "too short"), std::invalid_argument);
    EXPECT_EQ(code, plain);
}

}  // namespace
