/*
 * Builds the fixed request blocks the frame starts from and holds small helpers without state:
 * comparing schemes, mapping learning results to flags, formatting numbers and laying out
 * serial-number text.
 */
#include "frame_blocks.h"

#include <algorithm>
#include <cstdio>

namespace ostrevan {

namespace {

// A scheme's bytes are the half-open range from 36 up to 136 of a settings body.
constexpr std::size_t kSchemeFirstByte = 36;
constexpr std::size_t kSchemeEndByte = 136;

}  // namespace

POTENTIOMETER_BLOCK InitPotentiometerBlock()
{
    POTENTIOMETER_BLOCK block;
    block.word0 = 0;
    block.word1 = 1050;
    block.channels = {};
    block.values = {};
    return block;
}

MACHINE_STATE InitMachineState()
{
    MACHINE_STATE state;
    state.values = {};
    state.potentiometers = InitPotentiometerBlock();
    for (auto& channel : state.potentiometers.channels)
        channel.state = 2;
    return state;
}

DEVICE_STATUS ClearedDeviceStatus()
{
    DEVICE_STATUS status;
    status.words = {};
    status.words[1] = -1;
    status.words[7] = -1;
    return status;
}

bool SchemeBytesEqual(std::span<const std::uint8_t, kSettingsBodySize> a,
                      std::span<const std::uint8_t, kSettingsBodySize> b)
{
    // Only b's start is given; both spans have the same fixed size, so the range fits in both.
    return std::equal(a.begin() + kSchemeFirstByte, a.begin() + kSchemeEndByte, b.begin() + kSchemeFirstByte);
}

std::int32_t LearningFlag(std::int32_t result, std::int32_t count)
{
    switch (result) {
    case 0:
        return count > 0 ? 1 : 2;
    case 1:
        return count > 0 ? 1 : 3;
    default:
        return 1;
    }
}

std::string FormatNumber(const char* format, int value)
{
    char text[128];
    // Output longer than 127 characters is cut off, and snprintf always ends the buffer with a
    // terminator.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string SerialNumberText(const std::string& number)
{
    // Counted in characters: a byte that continues a UTF-8 character
    // belongs to the one before it.
    constexpr int kGroups = 3;
    constexpr int kGroupLength = 4;
    std::string text = "SN:";
    int characters = 0;
    for (const char byte : number) {
        // A UTF-8 continuation byte has the bit pattern 10xxxxxx and starts no new character.
        const bool continues = (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
        // A space goes before characters 0, 4, 8 and so on: "ABCDEFGH" gives "SN: ABCD EFGH".
        if (!continues && characters++ % kGroupLength == 0)
            text += ' ';
        text += byte;
    }
    // Adds one space for each group short of three. Eight characters fill two groups, so one space
    // is added; an empty number gets three.
    for (int group = (characters + kGroupLength - 1) / kGroupLength; group < kGroups; ++group)
        text += ' ';
    return text;
}

}  // namespace ostrevan
