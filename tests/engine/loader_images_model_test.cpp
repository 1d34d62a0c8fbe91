// The kept loader images executed instruction by instruction on an STM32F1
// model, driven by the engine's own missions: the RAM-loader job, option
// bytes, a 4 KiB SRAM part, burning the IAP loader and downloading through
// it, all with the hardware watchdog on where it matters.

#include "ChipModelPort.h"
#include "EngineFakes.h"
#include "LoaderImages.h"
#include "TestFiles.h"
#include "rscom.h"

#include "Stm32F1Model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace brimvo::test {
namespace {

using chipmodel::ChipModelClock;
using chipmodel::ChipModelPort;
using chipmodel::Stm32F1Model;

constexpr std::uint32_t kFlash = 0x08000000;
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
const std::string kComplete = "Brimvo:Mission Complete,Anything Ok!!!";
// Factory option bytes but USER 0xFE: WDG_SW clear, the hardware watchdog
// runs from reset.
const Bytes kHardwareWatchdogOptions = {0xA5, 0x5A, 0xFE, 0x01, 0xFF, 0x00, 0xFF, 0x00,
                                        0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};

// The smallest F1 parts: 16 KiB flash, 4 KiB SRAM.
stm32sim::PartInfo SmallPart()
{
    stm32sim::PartInfo part = stm32sim::MediumDensityPart();
    part.pid = 0x412;
    part.name = "STM32F101x4";
    part.flashKiB = 16;
    part.sramKiB = 4;
    return part;
}

// Bytes no block of which is blank, except one blank block in the middle.
Bytes Program(std::size_t size)
{
    Bytes bytes = testsupport::RandomBytes(size, 1);
    std::fill_n(bytes.begin() + static_cast<long>(size / 2 / 128 * 128), 128, 0xFF);
    return bytes;
}

class LoaderImagesModelTest : public ::testing::Test {
protected:
    explicit LoaderImagesModelTest(const stm32sim::PartInfo& part = stm32sim::MediumDensityPart()) : model(part)
    {
        engine->SetHost(&host);
        engine->PortName = "model";
        host.controls.LanguageIndex = 1;
        engine->FirmwareImage.fill(0xFF);
    }

    void Load(std::uint32_t address, const Bytes& data)
    {
        std::copy(data.begin(), data.end(), engine->FirmwareImage.begin() + (address - kFlash));
        engine->ImageBase = kFlash;
        engine->ImageStart = address;
        engine->ImageEnd = address + static_cast<std::uint32_t>(data.size()) - 1;
        engine->ImageLength = static_cast<std::int32_t>(data.size());
    }

    // Runs a mission on this thread; true when it ended with the completion line.
    bool Run(std::string_view mission, std::int32_t baud)
    {
        host.shown.clear();
        engine->Baud = baud;
        EXPECT_TRUE(engine->StartMission(mission));
        engine->RunPendingMission();
        return !host.shown.empty() && host.shown.back() == kComplete;
    }

    std::string Shown() const
    {
        std::string text;
        for (const auto& line : host.shown)
            text += line + "\n";
        return text + "model: " + (model.Fault().empty() ? "no fault" : model.Fault());
    }

    void ExpectFlash(std::uint32_t address, const Bytes& data)
    {
        const auto flash = model.Read(address, data.size());
        const auto diff = std::mismatch(flash.begin(), flash.end(), data.begin());
        EXPECT_TRUE(diff.first == flash.end()) << "first difference at offset " << (diff.first - flash.begin());
    }

    // The option bytes as stored: each value followed by its complement.
    Bytes OptionPairs(const Bytes& values)
    {
        Bytes pairs;
        for (const std::uint8_t v : values) {
            pairs.push_back(v);
            pairs.push_back(static_cast<std::uint8_t>(~v));
        }
        return pairs;
    }

    Stm32F1Model model;
    ChipModelClock clock{model};
    ChipModelPort port{model};
    RecordingHost host;
    std::unique_ptr<rscom> engine = std::make_unique<rscom>(port, clock);
};

class SmallPartModelTest : public LoaderImagesModelTest {
protected:
    SmallPartModelTest() : LoaderImagesModelTest(SmallPart()) {}
};

// The RAM loader programs the image byte-exact and writes every option
// pair, the values left at 0xFF too, so the option loader finds no error.
TEST_F(LoaderImagesModelTest, RamLoaderJobProgramsTheImageAndEveryOptionPair)
{
    const Bytes image = Program(12 * 1024);
    Load(kFlash, image);
    const Bytes values = {0xA5, 0xFF, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes pairs = OptionPairs(values);
    std::copy(pairs.begin(), pairs.end(), engine->STM32OptionBytes.begin());
    host.controls.cbUseRamIsp = true;
    host.controls.cbSTMWriteOption = true;
    model.Reset(true);

    ASSERT_TRUE(Run(missions::StmProgram, 115200)) << Shown();
    EXPECT_NE(std::find(host.shown.begin(), host.shown.end(), "Success to Write OptionBytes"), host.shown.end());
    ExpectFlash(kFlash, image);
    EXPECT_EQ(model.Read(stm32sim::kOptionBytesAddress, 16), pairs);
    model.Reset(false);
    EXPECT_EQ(model.OptionByteRegister() & 1u, 0u) << "option byte error after reset";
    EXPECT_EQ((model.OptionByteRegister() >> 10) & 0xFFu, 0x12u) << "DATA0 as loaded";
}

// The RAM loader keeps up with the fastest job speed while it programs.
TEST_F(LoaderImagesModelTest, RamLoaderKeepsUpAt921600)
{
    const Bytes image = Program(4 * 1024);
    Load(kFlash, image);
    host.controls.cbUseRamIsp = true;
    model.Reset(true);

    ASSERT_TRUE(Run(missions::StmProgram, 921600)) << Shown();
    ExpectFlash(kFlash, image);
}

// A part with 4 KiB of SRAM runs the RAM loader, stack and all.
TEST_F(SmallPartModelTest, RamLoaderRunsInFourKibOfSram)
{
    const Bytes image = Program(16 * 1024);
    Load(kFlash, image);
    host.controls.cbUseRamIsp = true;
    // The stack's 512 bytes below the loader, painted to see how deep it went.
    model.Write(stm32sim::kSramBase, Bytes(512, 0xA5));
    model.Reset(true);

    ASSERT_TRUE(Run(missions::StmProgram, 115200)) << Shown();
    ExpectFlash(kFlash, image);
    const auto stack = model.Read(stm32sim::kSramBase, 512);
    const auto untouched = std::find_if(stack.begin(), stack.end(), [](std::uint8_t b) { return b != 0xA5; });
    EXPECT_GE(untouched - stack.begin(), 64) << "bytes of the stack never used";
}

// With the hardware watchdog on, the boot loader leaves it at its longest
// period (about 26 s); the RAM loader waiting for the next chip outlives it.
TEST_F(LoaderImagesModelTest, RamLoaderWithTheHardwareWatchdogWaitsBeyondItsPeriod)
{
    model.Write(stm32sim::kOptionBytesAddress, kHardwareWatchdogOptions);
    const Bytes image = Program(1024);
    Load(kFlash, image);
    host.controls.cbUseRamIsp = true;
    model.Reset(true);
    ASSERT_TRUE(Run(missions::StmProgram, 115200)) << Shown();

    model.RunUntil(model.Now() + 27 * kNsPerSecond);
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    EXPECT_EQ(engine->Loaders().WaitForNextChip(10), -1) << "the loader no longer answers";
    EXPECT_EQ(model.WatchdogResets(), 0);
    EXPECT_TRUE(model.Fault().empty()) << model.Fault();
}

// With the hardware watchdog on, the burnt IAP loader waits for the host,
// takes a whole download and writes the protection values.
TEST_F(LoaderImagesModelTest, IapLoaderWithTheHardwareWatchdogTakesADownload)
{
    model.Write(stm32sim::kOptionBytesAddress, kHardwareWatchdogOptions);
    host.controls.edUserPassword2EnWrite = "zz.tarnvolk.qe";  // stamped at the burn
    host.controls.medUserPassword2EnWrite = "zz.tarnvolk.qe";  // answered at the download
    Load(kFlash, Bytes(8, 0xFF));
    model.Reset(true);
    ASSERT_TRUE(Run(missions::StmBurnIap, 115200)) << Shown();
    const auto iap = IapLoaderImage();
    ExpectFlash(kFlash, Bytes(iap.begin(), iap.begin() + IapStampOffset));

    engine->FirmwareImage.fill(0xFF);
    const Bytes application = Program(8 * 1024);
    Load(kFlash + IapRegionSize, application);
    for (std::size_t i = 0; i < 8; ++i)
        engine->STM32OptionBytes[2 * i] = kHardwareWatchdogOptions[2 * i];
    model.Reset(false);
    model.RunUntil(model.Now() + kNsPerSecond);  // long enough for watchdog resets
    ASSERT_TRUE(Run(missions::IapDownload, 115200)) << Shown();
    ExpectFlash(kFlash + IapRegionSize, application);
    EXPECT_EQ(model.WatchdogResets(), 0);
    EXPECT_TRUE(model.Fault().empty()) << model.Fault();
}

}  // namespace
}  // namespace brimvo::test
