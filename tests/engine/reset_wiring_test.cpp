// The 13 DTR/RTS wirings: line operations in order, the step lines in both
// languages, WatchdogLine, and the watchdog toggles around reads and writes.

#include "EngineFakes.h"
#include "rscom.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace brimvo::test {
namespace {

// One row per wiring index. It gives the line that pulses reset and whether setting that line
// asserts reset, the optional boot-select line and whether setting it selects the boot loader, the
// expected WatchdogLine, and the step text shown when the application is chosen.
struct WiringCase {
    int index;
    std::string reset;   // "DTR", "RTS" or "" (no line used)
    bool assertSets;     // reset asserted by setting the line
    std::string select;  // boot-select line or ""
    bool bootSets;       // boot loader selected by setting it
    // Expected engine->WatchdogLine after any reset on this wiring. The watchdog test reads 1 as
    // toggling RTS (with DTR written again after each move), 2 as toggling DTR, and anything else
    // as no toggling.
    int watchdog;
    // Shown in place of the select step line when the application is chosen; empty, and never
    // looked at, when there is no select line.
    std::string applicationChinese;
    std::string applicationEnglish;
};

// Each row's index equals its position and is used directly as cbRtsDtrUsage, so rows 0 to 12
// cover every valid wiring; -1 and 13 are tried in AnIndexOutsideTheListMovesNothing.
const WiringCase kCases[] = {
    {0, "", false, "", false, 0, "", ""},
    {1, "DTR", false, "", false, 1, "", ""},
    {2, "DTR", false, "RTS", false, 0, "RTS置高,选择启动用户程序", "RTS be High,Start Application"},
    {3, "DTR", false, "RTS", true, 1, "RTS置低,启动用户程序", "RTS be Low,Start Application"},
    {4, "DTR", true, "", false, 0, "", ""},
    {5, "DTR", true, "RTS", false, 1, "RTS置高,启动用户程序", "RTS be High,Start Application"},
    {6, "DTR", true, "RTS", true, 1, "RTS置低,启动用户程序", "RTS be Low,Start Application"},
    {7, "RTS", false, "", false, 0, "", ""},
    {8, "RTS", false, "DTR", false, 2, "DTR置高,启动用户程序", "DTR be High,Start Application"},
    {9, "RTS", false, "DTR", true, 2, "DTR置低，启动用户程序", "DTR be Low,Start Application"},
    {10, "RTS", true, "", false, 0, "", ""},
    {11, "RTS", true, "DTR", false, 2, "DTR置高,启动用户程序", "DTR be High,Start Application"},
    {12, "RTS", true, "DTR", true, 2, "DTR置低,启动用户程序", "DTR be Low,Start Application"},
};

// Step lines keyed by line and level ("DTR+" = DTR set), [0] Chinese, [1] English.
const std::map<std::string, std::array<std::string, 2>> kAssertLines = {
    {"DTR-", {"DTR电平置低(-3--12V),复位", "DTR be Low(-3--12V),Reset"}},
    {"DTR+", {"DTR电平置高(+3-+12V),复位", "DTR be High(+3-+12V),Reset"}},
    {"RTS-", {"RTS电平置低(-3--12V),复位", "RTS be Low(-3--12V),Reset"}},
    {"RTS+", {"RTS电平置高(+3-+12V),复位", "RTS be High(+3-+12V),Reset"}},
};
// Keyed by the level the select line is driven to, and only used when the boot loader is chosen;
// the application uses the row's own text instead.
const std::map<std::string, std::array<std::string, 2>> kSelectLines = {
    {"RTS-", {"RTS置低(-3--12V),选择进入BootLoader", "RTS be Low(-3--12V),enter ISP"}},
    {"RTS+", {"RTS置高(+3-+12V),选择进入BootLoader", "RTS be High(+3-+12V),enter ISP"}},
    {"DTR-", {"DTR置低(-3--12V),选择进入BootLoader", "DTR be Low(-3--12V),enter ISP"}},
    {"DTR+", {"DTR置高(+3-+12V),选择进入BootLoader", "DTR be High(+3-+12V),enter ISP"}},
};
// Keyed by the reset line's level after release, which is the opposite of assertSets. For example,
// wiring 4 asserts with "DTR+" and looks up "DTR-" here.
const std::map<std::string, std::array<std::string, 2>> kReleaseLines = {
    {"DTR+", {"DTR电平变高(+3-+12V)释放复位", "DTR be High(+3-+12V),Reset Released"}},
    {"DTR-", {"DTR电平变低(-3--12V)释放复位", "DTR be Low(-3--12V),Reset Released"}},
    {"RTS+", {"RTS电平变高(+3-+12V)释放复位", "RTS be High(+3-+12V),Reset Released"}},
    {"RTS-", {"RTS电平变低(-3--12V)释放复位", "RTS be Low(-3--12V),Reset Released"}},
};
// Printed last and keyed by the same select level used earlier, so it names the level the select
// line is left at.
const std::map<std::string, std::array<std::string, 2>> kHoldLines = {
    {"RTS-", {"RTS维持低", "RTS keep Low"}},
    {"RTS+", {"RTS维持高", "RTS keep High"}},
    {"DTR-", {"DTR维持低", "DTR keep Low"}},
    {"DTR+", {"DTR维持高", "DTR keep High"}},
};

// The same "LINE+" / "LINE-" text serves as the map key and as the event the fake port logs for a
// line move. This lets expected logs and step-line lookups share one format.
std::string Level(const std::string& line, bool set)
{
    return line + (set ? "+" : "-");
}

// What the port sees when a line moves: moving RTS writes DTR again with its
// last level.
struct LineModel {
    // Starts low to match OpenWith: opening writes both lines low, and that part of the log is
    // then cleared.
    bool dtr = false;
    // Mirrors the port: a DTR move logs one event and remembers its level, while an RTS move logs
    // itself and then DTR again. For example, Drive(out, "RTS", true) with dtr false appends
    // "RTS+", "DTR-".
    void Drive(std::vector<std::string>& out, const std::string& line, bool set)
    {
        out.push_back(Level(line, set));
        if (line == "DTR")
            dtr = set;
        else
            out.push_back(Level("DTR", dtr));
    }
};

// Builds the exact event order for one reset: the assert move and its step line, then the optional
// select move and its line, the delay line, the fake clock's "sleep 100", the release move and its
// line, and finally the hold line. A wiring without a reset line expects nothing, not even the
// delay.
std::vector<std::string> ExpectedReset(const WiringCase& c, bool application, int language)
{
    std::vector<std::string> out;
    if (c.reset.empty())
        return out;
    LineModel lines;
    lines.Drive(out, c.reset, c.assertSets);
    out.push_back("line:" + kAssertLines.at(Level(c.reset, c.assertSets))[language]);
    // Choosing the application inverts the boot-select level. On wiring 3 (bootSets true) the boot
    // loader gives "RTS+", while the application gives "RTS-" followed by the row's application
    // text.
    const bool selectSets = application ? !c.bootSets : c.bootSets;
    if (!c.select.empty()) {
        lines.Drive(out, c.select, selectSets);
        if (application)
            out.push_back("line:" + (language == 0 ? c.applicationChinese : c.applicationEnglish));
        else
            out.push_back("line:" + kSelectLines.at(Level(c.select, selectSets))[language]);
    }
    // The delay step line is shown before the sleep, so the order of these two entries matters.
    out.push_back(language == 0 ? "line:...延时100毫秒" : "line:...Delay 100ms");
    out.push_back("sleep 100");
    // Releasing drives the reset line to the opposite level. When that line is RTS, LineModel
    // appends DTR at whatever level the select step left it.
    lines.Drive(out, c.reset, !c.assertSets);
    out.push_back("line:" + kReleaseLines.at(Level(c.reset, !c.assertSets))[language]);
    // The hold line is looked up with the same level used for the select move, not recomputed.
    if (!c.select.empty())
        out.push_back("line:" + kHoldLines.at(Level(c.select, selectSets))[language]);
    return out;
}

// The clock, host and port all write into one EventLog. Line moves, reads, writes, sleeps and
// shown step lines ("line:" entries) therefore land in a single ordered vector that can be
// compared as a whole.
class ResetWiringTest : public ::testing::Test {
protected:
    // Also called by hand after the engine is replaced inside loops, because a fresh rscom needs
    // its host and port name again.
    void SetUp() override
    {
        clock.log = &log;
        host.log = &log;
        engine->SetHost(&host);
        engine->PortName = "ttyUSB0";
    }
    // Opens the port (which writes the recorded levels, both low) and
    // forgets what that logged.
    void OpenWith(int wiring, int language, bool watchdog)
    {
        // The controls must be set before OpenPort. The ASSERT only leaves this helper, so the
        // calling test carries on after a failed open.
        engine->Controls.cbRtsDtrUsage = wiring;
        engine->Controls.LanguageIndex = language;
        engine->Controls.cbISPEN_WDT = watchdog;
        ASSERT_EQ(engine->Link().OpenPort(115200), 0);
        // Cleared so the first logged event belongs to the step under test, not to the open.
        log.events.clear();
    }

    EventLog log;
    FakeClock clock;
    RecordingHost host;
    // Declared before engine because rscom is built from references to port and clock. Members are
    // constructed in declaration order and destroyed in reverse, so engine goes first.
    ScriptedPort port{clock, &log};
    std::unique_ptr<rscom> engine = std::make_unique<rscom>(port, clock);
};

TEST_F(ResetWiringTest, EveryWiringMovesItsLinesAndShowsItsStepsInBothLanguages)
{
    // 13 wirings × 2 targets × 2 languages gives 52 runs. Each run builds a new engine so that
    // WatchdogLine and the recorded line levels from the previous run cannot carry over.
    for (const WiringCase& c : kCases) {
        for (const bool application : {false, true}) {
            for (const int language : {0, 1}) {
                SCOPED_TRACE("wiring " + std::to_string(c.index) + (application ? " application" : " boot loader")
                             + " language " + std::to_string(language));
                engine = std::make_unique<rscom>(port, clock);
                SetUp();
                OpenWith(c.index, language, false);
                engine->Link().ResetIntoBootLoader(application);
                EXPECT_EQ(log.events, ExpectedReset(c, application, language));
                // WatchdogLine follows the wiring whether the boot loader or the application was
                // chosen.
                EXPECT_EQ(engine->WatchdogLine, c.watchdog);
            }
        }
    }
}

// Runs with cbISPEN_WDT on. After a boot-loader reset, every write and read is preceded by one
// flip of the watchdog line, starting from the level the reset left.
TEST_F(ResetWiringTest, WatchdogTogglesItsLineBeforeEveryReadAndWrite)
{
    for (const WiringCase& c : kCases) {
        SCOPED_TRACE("wiring " + std::to_string(c.index));
        engine = std::make_unique<rscom>(port, clock);
        SetUp();
        OpenWith(c.index, 0, true);
        engine->Link().ResetIntoBootLoader(false);
        // Captured after the reset because the toggling starts from these levels.
        const std::uint8_t dtr = engine->DtrLevel;
        const std::uint8_t rts = engine->RtsLevel;
        log.events.clear();

        // Scripts the two written bytes. The read between them is only checked as the "read"
        // event.
        port.Expect({0x55, 0x55});
        std::uint8_t byte = 0;
        engine->Link().WriteByte(0x55);
        engine->Link().ReadByte(byte, 5);
        engine->Link().WriteByte(0x55);

        std::vector<std::string> expected;
        // The first flip goes to the inverse of the recorded level, the next flip back, and so on.
        // With rts 0 the pattern is "RTS+", DTR, write, "RTS-", DTR, read, "RTS+", DTR, write,
        // where DTR keeps its level each time.
        if (c.watchdog == 1) {
            const std::string dtrLevel = Level("DTR", dtr != 0);
            expected = {Level("RTS", rts == 0), dtrLevel, "write 55", Level("RTS", rts != 0), dtrLevel, "read",
                        Level("RTS", rts == 0), dtrLevel, "write 55"};
        } else if (c.watchdog == 2) {
            // DTR flips alone, so no second line event is logged.
            expected = {Level("DTR", dtr == 0), "write 55", Level("DTR", dtr != 0), "read", Level("DTR", dtr == 0),
                        "write 55"};
        } else {
            expected = {"write 55", "read", "write 55"};
        }
        EXPECT_EQ(log.events, expected);
    }
}

TEST_F(ResetWiringTest, WatchdogStaysStillWhenTheOptionIsOff)
{
    OpenWith(3, 0, false);
    engine->Link().ResetIntoBootLoader(false);
    ASSERT_EQ(engine->WatchdogLine, 1);
    log.events.clear();
    std::uint8_t byte = 0;
    engine->Link().WriteByte(0x7F);
    engine->Link().ReadByte(byte, 5);
    EXPECT_EQ(log.events, (std::vector<std::string>{"write 7F", "read"}));
}

TEST_F(ResetWiringTest, StartingTheApplicationOnWiringSix)
{
    OpenWith(6, 0, false);
    engine->Link().ResetIntoBootLoader(true);
    // host.shown holds the step lines without the "line:" prefix used in the event log.
    EXPECT_EQ(host.shown, (std::vector<std::string>{"DTR电平置高(+3-+12V),复位", "RTS置低,启动用户程序",
                                                     "...延时100毫秒", "DTR电平变低(-3--12V)释放复位", "RTS维持低"}));
    // Both lines end low. DTR releases to low because setting it asserts reset on wiring 6, and
    // RTS is cleared for the application because bootSets is true and the application inverts it.
    EXPECT_EQ(engine->DtrLevel, 0);
    EXPECT_EQ(engine->RtsLevel, 0);
}

TEST_F(ResetWiringTest, WithoutAnOpenPortOnlyTheWatchdogLineIsCleared)
{
    // A valid wiring with a select line, set without opening the port, so only the missing handle
    // stops the line moves.
    engine->Controls.cbRtsDtrUsage = 9;
    engine->WatchdogLine = 2;
    engine->Link().ResetIntoBootLoader(false);
    EXPECT_EQ(engine->WatchdogLine, 0);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(ResetWiringTest, AnIndexOutsideTheListMovesNothing)
{
    // The two values just outside rows 0 to 12. WatchdogLine is forced to 1 first to show that the
    // reset clears it even when no lines move.
    for (const int index : {-1, 13}) {
        OpenWith(index, 0, false);
        engine->WatchdogLine = 1;
        engine->Link().ResetIntoBootLoader(false);
        EXPECT_EQ(engine->WatchdogLine, 0);
        EXPECT_TRUE(log.events.empty());
    }
}

TEST_F(ResetWiringTest, OpeningAPortPutsTheLinesBackAtTheirRecordedLevels)
{
    OpenWith(12, 0, false);
    // Wiring 12 sets RTS to assert reset, then clears it to release; DTR is set to select the boot
    // loader. That leaves DtrLevel 1 and RtsLevel 0.
    engine->Link().ResetIntoBootLoader(false);  // leaves RTS cleared and DTR set
    engine->Link().ClosePort();
    log.events.clear();
    ASSERT_EQ(engine->Link().OpenPort(115200), 0);
    // Reopening writes the recorded levels right after the open: DTR first, then RTS.
    EXPECT_EQ(log.events, (std::vector<std::string>{"open", "DTR+", "RTS-"}));
}

}  // namespace
}  // namespace brimvo::test
