// The STM32F1 model keeps the reference manual's rules: flash takes a
// half-word only on an erased cell and only unlocked with PG set, a wrong key
// and an access to nothing stop the chip with a fault; its time passes as the
// code sees it.

#include "Stm32F1Model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFlash = 0x08000000;
constexpr std::uint32_t kProgram = 0x40, kLocked = 0x100, kWrongKey = 0x140, kUnmapped = 0x180, kSpin = 0x1C0;
constexpr std::uint32_t kPgErr = 1u << 2, kEop = 1u << 5;

Bytes Probe()
{
    std::ifstream file(PROBE_BIN, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Boots the probe at entry from flash, with cell 0x08000400 as given, and
// runs it for a millisecond.
void RunProbe(chipmodel::Stm32F1Model& model, std::uint32_t entry, Bytes cell)
{
    Bytes image = Probe();
    const std::uint32_t reset = kFlash + entry + 1;  // Thumb
    for (int i = 0; i < 4; ++i)
        image[4 + i] = static_cast<std::uint8_t>(reset >> (8 * i));
    model.Write(kFlash, image);
    model.Write(kFlash + 0x400, cell);
    model.Reset(false);
    model.RunUntil(model.Now() + 1'000'000);
}

std::uint32_t WordAt(const chipmodel::Stm32F1Model& model, std::uint32_t address)
{
    const Bytes b = model.Read(address, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
}

TEST(Stm32F1Model, FlashTakesAHalfWordOnlyOnAnErasedCell)
{
    chipmodel::Stm32F1Model erased(stm32sim::MediumDensityPart());
    RunProbe(erased, kProgram, {0xFF, 0xFF});
    EXPECT_TRUE(erased.Fault().empty()) << erased.Fault();
    EXPECT_EQ(erased.Read(kFlash + 0x400, 2), (Bytes{0x34, 0x12}));
    EXPECT_EQ(WordAt(erased, 0x20000000) & (kPgErr | kEop), kEop);

    chipmodel::Stm32F1Model programmed(stm32sim::MediumDensityPart());
    RunProbe(programmed, kProgram, {0x55, 0x55});
    EXPECT_TRUE(programmed.Fault().empty()) << programmed.Fault();
    EXPECT_EQ(programmed.Read(kFlash + 0x400, 2), (Bytes{0x55, 0x55}));
    EXPECT_EQ(WordAt(programmed, 0x20000000) & kPgErr, kPgErr);
}

TEST(Stm32F1Model, StraysStopTheChipWithAFault)
{
    const struct {
        std::uint32_t entry;
        const char* fault;
    } cases[] = {
        {kLocked, "flash store without programming enabled at 0x08000400"},
        {kWrongKey, "wrong flash key sequence (0x12345678)"},
        {kUnmapped, "read of unmapped 0x60000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        chipmodel::Stm32F1Model model(stm32sim::MediumDensityPart());
        RunProbe(model, c.entry, {0xFF, 0xFF});
        EXPECT_TRUE(model.Fault().starts_with(c.fault)) << model.Fault();
        EXPECT_EQ(model.Read(kFlash + 0x400, 2), (Bytes{0xFF, 0xFF}));
    }
}

// Code waiting on the line is not emulated turn by turn, yet every SysTick
// wrap still comes to it: 800-cycle wraps at 8 MHz, five to a slice.
TEST(Stm32F1Model, AWaitForTheLineSeesEveryTick)
{
    chipmodel::Stm32F1Model model(stm32sim::MediumDensityPart());
    RunProbe(model, kSpin, {0xFF, 0xFF});
    model.RunUntil(model.Now() + 9'500'000);
    EXPECT_TRUE(model.Fault().empty()) << model.Fault();
    EXPECT_NEAR(WordAt(model, 0x20000000), 105, 1);
}

}  // namespace
