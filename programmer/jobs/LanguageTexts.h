#pragma once

// The main window's texts in its two languages (0 Simplified Chinese,
// 1 English), kept apart from the widgets so that tests can reach them.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brimvo {

// The maker's web address, shown in menus and the window title and used for
// the help pages.
extern const std::string SiteAddress;

// One text of a named control, menu item or tab. Item -1 is the text of the
// control itself, 0 and up an item of a list control. A missing text is left
// as it is by the switch.
struct LanguageText {
    std::string Name;
    int Item = -1;
    std::optional<std::string> Chinese;
    std::optional<std::string> English;
};

// Captions of menu items, group boxes, buttons, labels, check boxes and tabs.
const std::vector<LanguageText>& CaptionTexts();
// Hints (tool tips).
const std::vector<LanguageText>& HintTexts();

// The text of entry for the language, or nothing (language other than 0 and
// 1, or a text the switch leaves alone).
std::optional<std::string> TextFor(const LanguageText& entry, int language);

inline constexpr int WiringCount = 13;
// The items of the reset-wiring list in the language; empty for any
// language other than 0 and 1.
std::vector<std::string> WiringItems(int language);

inline constexpr const char* BrimvoVersion = "0.993";

// "Brimvo" + edition + version + subtitle in the language + site address.
std::string WindowTitle(const std::string& edition, int language);

// 0 when the system language is Simplified Chinese (PRC), otherwise 1,
// judged from the locale variables in their order of precedence.
int SystemLanguageIndex(const char* lcAll, const char* lcMessages, const char* lang);

}  // namespace brimvo
