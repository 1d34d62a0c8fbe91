/*
 * Maps a typed letter and the current page to the button it presses, by scanning a fixed table in
 * which each key and page pair occurs once.
 */
#include "HotKeys.h"

#include <array>
#include <cctype>

namespace brimvo {

namespace {

struct HotKey {
    char Key;
    int Page;
    std::string_view Button;
};

constexpr std::array<HotKey, 10> HotKeys = {{
    {'R', PageStm32BootLoader, "btnReadStm32Info"},
    {'R', PageStm32Iap, "btnConnectIAP"},
    {'R', PageLpc2000, "btnLPCReadChip"},
    {'P', PageHandheld, "btnDownAndProgAndRun"},
    {'P', PageStm32BootLoader, "btnStartSTM32ISP"},
    {'P', PageStm32Iap, "btnDownThroughIAP"},
    {'P', PageLpc2000, "btnLPCProgram"},
    {'Z', PageStm32BootLoader, "btnSTM32Erase"},
    {'Z', PageLpc2000, "btnLPCErase"},
    {'I', PageStm32Iap, "btnBurnIAP"},
}};

}  // namespace

std::string_view HotKeyButton(char key, int page, bool editHasFocus)
{
    if (editHasFocus)
        return {};
    // Casting to unsigned char keeps bytes above 127 valid for toupper, and 'p' on PageLpc2000
    // becomes 'P' and finds btnLPCProgram.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    for (const HotKey& hotKey : HotKeys) {
        if (hotKey.Key == upper && hotKey.Page == page)
            return hotKey.Button;
    }
    return {};
}

}  // namespace brimvo
