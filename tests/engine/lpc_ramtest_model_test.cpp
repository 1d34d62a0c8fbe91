// The kept LPC RAM test program executed instruction by instruction on an
// ARM7 model of the part behind the simulated boot ROM, started by the
// engine's RAM test: a good RAM and a RAM with a stuck bit end differently.

#include "EngineFakes.h"
#include "LpcTargetPort.h"
#include "rscom.h"

#include "Lpc2000Model.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace brimvo::test {
namespace {

using chipmodel::StuckBit;

struct RamCase {
    const char* part;
    std::optional<StuckBit> stuck;
    int result;
    std::string report;
};

class LpcRamTestModelTest : public ::testing::TestWithParam<RamCase> {
protected:
    void Use(const RamCase& c)
    {
        chip = std::make_unique<lpc2000sim::IspTarget>(*lpc2000sim::FindPart(c.part));
        chip->SetProgramRunner(chipmodel::ModelProgramRunner(c.stuck, &fault));
        port = std::make_unique<LpcTargetPort>(*chip, clock);
        engine = std::make_unique<rscom>(*port, clock);
        engine->SetHost(&host);
        engine->PortName = "ttyS9";
        engine->LpcBaud = 115200;
        engine->LpcCrystalKHz = 12000;
        host.controls.LanguageIndex = 1;
    }

    FakeClock clock;
    RecordingHost host;
    std::string fault;
    std::unique_ptr<lpc2000sim::IspTarget> chip;
    std::unique_ptr<LpcTargetPort> port;
    std::unique_ptr<rscom> engine;
};

TEST_P(LpcRamTestModelTest, TheProgramsReportEndsTheMission)
{
    const RamCase& c = GetParam();
    Use(c);
    ASSERT_TRUE(engine->StartMission(missions::LpcTestRamIsp));
    engine->RunPendingMission();
    EXPECT_TRUE(fault.empty()) << fault;
    const auto& lines = host.resultList;
    const auto go = std::find(lines.begin(), lines.end(), "Go Ok:G 1073743104 A\r\n0\r\n");
    ASSERT_NE(go, lines.end()) << ::testing::PrintToString(lines);
    ASSERT_NE(go + 1, lines.end());
    EXPECT_EQ(go[1], c.report);
    if (c.result == 0)
        EXPECT_EQ(lines.back(), c.report) << "no line of the mission's own";
    else
        EXPECT_EQ(lines.back(), "Error!!!Operation Failed");
}

// Stuck bits beyond the program's own 4 KiB block and up to the last words
// of each part's RAM, so the window follows the part.
INSTANTIATE_TEST_SUITE_P(
    Rams, LpcRamTestModelTest,
    ::testing::Values(RamCase{"LPC2129", std::nullopt, 0, "RAM OK"},
                      RamCase{"LPC2388", std::nullopt, 0, "RAM OK"},
                      RamCase{"LPC2103", StuckBit{0x40001ABC, 3, true}, -2, "RAM ERR"},
                      RamCase{"LPC2129", StuckBit{0x40003FFE, 0, false}, -2, "RAM ERR"},
                      RamCase{"LPC2388", StuckBit{0x4000F000, 7, true}, -2, "RAM ERR"},
                      RamCase{"LPC2388", StuckBit{0x40000800, 5, false}, -2, "RAM ERR"}),
    [](const ::testing::TestParamInfo<RamCase>& p) {
        return std::string(p.param.part) + (p.param.stuck ? "_stuck_" + std::to_string(p.index) : "_good");
    });

}  // namespace
}  // namespace brimvo::test
