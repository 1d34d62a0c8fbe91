// Resetting the target through DTR and RTS in the wiring the user chose
// (cbRtsDtrUsage), with the boot-select line at its boot-loader or
// application level.

#include "SerialChipLink.h"

namespace brimvo {

namespace {

struct Wiring {
    bool hasReset;
    ModemLine reset;
    bool assertSets;  // reset is asserted by setting the line (released by clearing)
    bool hasSelect;
    ModemLine select;
    bool bootSets;    // the boot loader is selected by setting the line
    std::int32_t watchdogLine;
    const char* applicationChinese;
    const char* applicationEnglish;
};

constexpr ModemLine D = ModemLine::Dtr;
constexpr ModemLine R = ModemLine::Rts;

// Index = item of cbRtsDtrUsage. The watchdog column is as the wiring was
// delivered: wiring 1 toggles its free RTS line, 4, 7 and 10 leave theirs
// alone; wiring 2 leaves its RTS select line alone, 3, 5 and 6 toggle it.
constexpr Wiring kWirings[] = {
    {false, D, false, false, D, false, 0, "", ""},
    {true, D, false, false, D, false, 1, "", ""},
    {true, D, false, true, R, false, 0, "RTS置高,选择启动用户程序", "RTS be High,Start Application"},
    {true, D, false, true, R, true, 1, "RTS置低,启动用户程序", "RTS be Low,Start Application"},
    {true, D, true, false, D, false, 0, "", ""},
    {true, D, true, true, R, false, 1, "RTS置高,启动用户程序", "RTS be High,Start Application"},
    {true, D, true, true, R, true, 1, "RTS置低,启动用户程序", "RTS be Low,Start Application"},
    {true, R, false, false, D, false, 0, "", ""},
    {true, R, false, true, D, false, 2, "DTR置高,启动用户程序", "DTR be High,Start Application"},
    {true, R, false, true, D, true, 2, "DTR置低，启动用户程序", "DTR be Low,Start Application"},
    {true, R, true, false, D, false, 0, "", ""},
    {true, R, true, true, D, false, 2, "DTR置高,启动用户程序", "DTR be High,Start Application"},
    {true, R, true, true, D, true, 2, "DTR置低,启动用户程序", "DTR be Low,Start Application"},
};

struct LinePair {
    const char* chinese;
    const char* english;
};

// [line][set]: line 0 DTR, 1 RTS; set 0 clear, 1 set.
constexpr LinePair kAssertLines[2][2] = {
    {{"DTR电平置低(-3--12V),复位", "DTR be Low(-3--12V),Reset"},
     {"DTR电平置高(+3-+12V),复位", "DTR be High(+3-+12V),Reset"}},
    {{"RTS电平置低(-3--12V),复位", "RTS be Low(-3--12V),Reset"},
     {"RTS电平置高(+3-+12V),复位", "RTS be High(+3-+12V),Reset"}},
};
constexpr LinePair kSelectLines[2][2] = {
    {{"DTR置低(-3--12V),选择进入BootLoader", "DTR be Low(-3--12V),enter ISP"},
     {"DTR置高(+3-+12V),选择进入BootLoader", "DTR be High(+3-+12V),enter ISP"}},
    {{"RTS置低(-3--12V),选择进入BootLoader", "RTS be Low(-3--12V),enter ISP"},
     {"RTS置高(+3-+12V),选择进入BootLoader", "RTS be High(+3-+12V),enter ISP"}},
};
constexpr LinePair kReleaseLines[2][2] = {
    {{"DTR电平变低(-3--12V)释放复位", "DTR be Low(-3--12V),Reset Released"},
     {"DTR电平变高(+3-+12V)释放复位", "DTR be High(+3-+12V),Reset Released"}},
    {{"RTS电平变低(-3--12V)释放复位", "RTS be Low(-3--12V),Reset Released"},
     {"RTS电平变高(+3-+12V)释放复位", "RTS be High(+3-+12V),Reset Released"}},
};
constexpr LinePair kHoldLines[2][2] = {
    {{"DTR维持低", "DTR keep Low"}, {"DTR维持高", "DTR keep High"}},
    {{"RTS维持低", "RTS keep Low"}, {"RTS维持高", "RTS keep High"}},
};

const LinePair& Pick(const LinePair (&table)[2][2], ModemLine line, bool set)
{
    return table[line == ModemLine::Dtr ? 0 : 1][set ? 1 : 0];
}

}  // namespace

void SerialChipLink::ResetIntoBootLoader(bool startApplication)
{
    fields_.WatchdogLine = 0;
    if (fields_.PortHandle == -1)
        return;
    const std::int32_t index = fields_.Controls.cbRtsDtrUsage;
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kWirings)))
        return;
    const Wiring& wiring = kWirings[index];
    fields_.WatchdogLine = wiring.watchdogLine;
    if (!wiring.hasReset)
        return;

    DriveLine(wiring.reset, wiring.assertSets);
    const LinePair& assertLine = Pick(kAssertLines, wiring.reset, wiring.assertSets);
    ShowLine(assertLine.chinese, assertLine.english);

    const bool selectSets = startApplication ? !wiring.bootSets : wiring.bootSets;
    if (wiring.hasSelect) {
        DriveLine(wiring.select, selectSets);
        if (startApplication) {
            ShowLine(wiring.applicationChinese, wiring.applicationEnglish);
        } else {
            const LinePair& selectLine = Pick(kSelectLines, wiring.select, selectSets);
            ShowLine(selectLine.chinese, selectLine.english);
        }
    }

    ShowLine("...延时100毫秒", "...Delay 100ms");
    Sleep(100);

    DriveLine(wiring.reset, !wiring.assertSets);
    const LinePair& releaseLine = Pick(kReleaseLines, wiring.reset, !wiring.assertSets);
    ShowLine(releaseLine.chinese, releaseLine.english);

    if (wiring.hasSelect) {
        const LinePair& holdLine = Pick(kHoldLines, wiring.select, selectSets);
        ShowLine(holdLine.chinese, holdLine.english);
    }
}

}  // namespace brimvo
