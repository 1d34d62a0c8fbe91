#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "frame_codec.h"
#include "machine_frames.h"

namespace ostrevan {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Frame(std::uint16_t code, std::uint32_t length, const void* source, int* result = nullptr)
{
    Bytes out(0x10000, 0xEE);
    FRAME_HEADER header;
    header.sequence = 0x1234;
    header.code = code;
    header.length = length;
    const int built = BuildCommandFrame(source, out, header);
    if (result != nullptr)
        *result = built;
    return out;
}

Bytes Pattern(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return bytes;
}

TEST(FrameCodec, HeaderBytesAreLittleEndianWithTheMagicFirst)
{
    const Bytes out = Frame(0x0F07, 0, nullptr);
    const Bytes expected{0x1D, 0xFC, 0xCF, 0x1A, 0, 0, 0, 0, 0x34, 0x12, 0x07, 0x0F, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), expected);
}

// What the codec lays out behind the header, by code: how many source bytes
// it copies (the length field decides how much goes out, not the codec).
struct CopyCase {
    std::uint16_t code;
    std::uint32_t length;
    std::size_t copied;
};

TEST(FrameCodec, CopiesEachCodesPayloadFromTheSource)
{
    SetCaptureSelector(-1);
    const Bytes source = Pattern(0x5000);
    const CopyCase cases[] = {
        {0x0300, 4, 4}, {0x0316, 4, 4}, {0x0317, 0, 4}, {0x0320, 4, 4}, {0x0F02, 4, 4},
        {0x0311, 16576, 16576}, {0x0312, 16576, 16576}, {0x0502, 152, 152}, {0x0701, 128, 128},
        {0x0704, 12, 12}, {0x0F00, 104, 104}, {0x0504, 192, 192}, {0x0913, 1000, 1000},
        {0x0917, 7, 7}, {0x0918, 4116, 4116}, {0x091A, 1040, 1040}, {0x0921, 33, 33},
        {0x0922, 17, 17}, {0x0923, 18, 18}, {0x0D00, 5, 5}, {0x070B, 160, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        int result = 1;
        const Bytes out = Frame(c.code, c.length, source.data(), &result);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(std::equal(source.begin(), source.begin() + static_cast<long>(c.copied), out.begin() + 16));
        EXPECT_EQ(out[16 + c.copied], 0xEE) << "nothing laid out beyond the payload";
    }
}

TEST(FrameCodec, CodesWithoutPayloadAndUnknownCodes)
{
    const Bytes source = Pattern(64);
    const struct {
        std::uint16_t code;
        int result;
    } cases[] = {
        {0x0101, 0}, {0x0313, 0}, {0x0321, 0}, {0x0702, 0}, {0x0703, 0}, {0x0707, 0}, {0x0901, 0},
        {0x0D01, 0}, {0x0F01, 0}, {0x0F05, 0}, {0x0F06, 0}, {0x0F07, 0},
        {0x0314, -1}, {0x0315, -1}, {0x0503, -1}, {0x0914, -1}, {0x0916, -1}, {0x0919, -1},
        {0x0924, -1}, {0x0925, -1}, {0x0F03, -1}, {0x0F04, -1}, {0x1234, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        int result = 1;
        const Bytes out = Frame(c.code, 0, source.data(), &result);
        EXPECT_EQ(result, c.result);
        std::uint16_t code = 0;
        std::memcpy(&code, out.data() + 10, 2);
        EXPECT_EQ(code, c.code) << "the header is written whatever the code";
        EXPECT_EQ(out[16], 0xEE);
    }
}

TEST(FrameCodec, SettingsBlockGetsTheDigestOfItsBody)
{
    MACHINE_SETTINGS settings;
    settings.digest.fill(0x99);  // whatever the caller left there
    const Bytes body = Pattern(kSettingsBodySize);
    std::memcpy(settings.body.data(), body.data(), body.size());
    const Bytes out = Frame(0x0708, 1176, &settings);

    std::array<unsigned char, 16> expected{};
    unsigned size = 0;
    EVP_Digest(body.data(), body.size(), expected.data(), &size, EVP_md5(), nullptr);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 16));
    EXPECT_TRUE(std::equal(body.begin(), body.end(), out.begin() + 32));
}

TEST(FrameCodec, CaptureSelectorFollowsTheCisBlockWhenNotNegative)
{
    const Bytes block = Pattern(16576);
    SetCaptureSelector(0x01020304);
    const Bytes with = Frame(0x0312, 16580, block.data());
    EXPECT_EQ(Bytes(with.begin() + 16 + 16576, with.begin() + 16 + 16580), (Bytes{4, 3, 2, 1}));
    SetCaptureSelector(-1);
    const Bytes without = Frame(0x0312, 16576, block.data());
    EXPECT_EQ(without[16 + 16576], 0xEE);
}

TEST(FrameCodec, DottedAddressesBecomeBytesInTextOrder)
{
    std::array<char, 48> texts{};
    std::memcpy(texts.data(), "192.168.1.20", 12);
    std::memcpy(texts.data() + 16, "255.255.255.0", 13);
    std::memcpy(texts.data() + 32, "not an address", 14);
    const Bytes out = Frame(0x0501, 12, texts.data());
    EXPECT_EQ(Bytes(out.begin() + 16, out.begin() + 28),
              (Bytes{192, 168, 1, 20, 255, 255, 255, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(FrameCodec, ByteRunFollowsItsTwoWords)
{
    const Bytes run{9, 8, 7};
    const BYTE_RUN_SOURCE source{0x11223344, 5, run.data(), 3};
    const Bytes out = Frame(0x0D02, 11, &source);
    EXPECT_EQ(Bytes(out.begin() + 16, out.begin() + 28), (Bytes{0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0, 9, 8, 7, 0xEE}));
}

TEST(FrameCodec, RefusesAFrameLargerThanItsBuffer)
{
    const Bytes source = Pattern(64);
    Bytes out(16 + 63, 0xEE);
    FRAME_HEADER header;
    header.code = 0x0917;
    header.length = 64;
    EXPECT_EQ(BuildCommandFrame(source.data(), out, header), -1);
    EXPECT_EQ(out[16], 0xEE);
    header.length = 63;
    EXPECT_EQ(BuildCommandFrame(source.data(), out, header), 0);
    EXPECT_EQ(out.back(), source[62]);
}

// Offsets that the machine and the pages rely on, beyond the sizes the
// headers assert.
TEST(MachineRecords, FieldOffsets)
{
    MACHINE_STATE state;
    state.values[108 / 4] = 77;
    EXPECT_EQ(state.ValueAt(108), 77u);
    std::array<std::uint8_t, sizeof(MACHINE_STATE)> bytes{};
    state.potentiometers.values[5] = 0xA1B2C3D4;
    state.potentiometers.channels[2].state = 3;
    std::memcpy(bytes.data(), &state, sizeof state);
    EXPECT_EQ(bytes[516 + 4], 0x1A);  // 1050
    EXPECT_EQ(bytes[516 + 4 + 1], 0x04);
    EXPECT_EQ(bytes[516 + 8 + 2 * 12 + 8], 3);
    EXPECT_EQ(bytes[516 + 80 + 5 * 4], 0xD4);

    DATA_REQUEST request;
    request.count = 2;
    request.tail = {1, 1, 1, 1};
    std::array<std::uint8_t, sizeof request> raw{};
    std::memcpy(raw.data(), &request, sizeof request);
    EXPECT_EQ(raw[128], 2);
    EXPECT_EQ(raw[136], 1);
    EXPECT_EQ(raw[148], 1);

    NET_SETTINGS net;
    net.mac = {1, 2, 3, 4, 5, 6};
    net.eapNumber[0] = 'E';
    std::array<std::uint8_t, sizeof net> netRaw{};
    std::memcpy(netRaw.data(), &net, sizeof net);
    EXPECT_EQ(netRaw[26], 1);
    EXPECT_EQ(netRaw[31], 6);
    EXPECT_EQ(netRaw[160], 'E');

    SERIAL_LIST_HEAD head;
    std::array<std::uint8_t, sizeof head> headRaw{};
    std::memcpy(headRaw.data(), &head, sizeof head);
    EXPECT_EQ(headRaw[32], 128);
    EXPECT_EQ(headRaw[44], 3);
}

}  // namespace
}  // namespace ostrevan
