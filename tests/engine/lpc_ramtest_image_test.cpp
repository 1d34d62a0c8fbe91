// The kept RAM test program: laid out as the ISP client loads it, and equal
// to what the ARM toolchain makes of ramtest.s today.

#include "LpcRamTestImage.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace brimvo {
namespace {

std::uint32_t WordAt(std::size_t at)
{
    return std::uint32_t{LpcRamTestImage[at]} | std::uint32_t{LpcRamTestImage[at + 1]} << 8
           | std::uint32_t{LpcRamTestImage[at + 2]} << 16 | std::uint32_t{LpcRamTestImage[at + 3]} << 24;
}

TEST(LpcRamTestImage, StartsWith256BytesOfFFAndArmCodeAtTheEntry)
{
    EXPECT_TRUE(std::all_of(LpcRamTestImage.begin(), LpcRamTestImage.begin() + 256,
                            [](std::uint8_t b) { return b == 0xFF; }));
    // ARM state: 32-bit words, the first one an unconditional load.
    EXPECT_EQ(WordAt(256) >> 28, 0xEu);
    EXPECT_EQ(WordAt(256) & 0x0F7F0000u, 0x051F0000u);  // ldr rX, [pc, #imm]
}

TEST(LpcRamTestImage, EqualsAFreshBuildOfItsSource)
{
    const std::string fresh = FRESH_LPC_RAMTEST_BIN;
    if (fresh.empty())
        GTEST_SKIP() << "no arm-none-eabi toolchain: the kept image was not rebuilt";
    const testsupport::Bytes built = testsupport::ReadFile(fresh);
    EXPECT_EQ(built, testsupport::Bytes(LpcRamTestImage.begin(), LpcRamTestImage.end()))
        << "ramtest.s changed: build the target update_lpc_ramtest_image";
}

}  // namespace
}  // namespace brimvo
