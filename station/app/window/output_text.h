#pragma once

// How the output pane cleans a console line before it shows it.

#include <string>

namespace ostrevan {

// Whole text is one or more TAB and line-feed characters.
bool IsBlankLine(const std::string& text);
// Every terminal control sequence (cursor moves, save and restore, clear
// screen, erase line, colours) removed, with the line feeds after it.
std::string StripEscapes(const std::string& text);
// The first bytes of text up to limit, whole UTF-8 characters only.
std::string CutToBytes(const std::string& text, std::size_t limit);

// What the serial list gets for a queued line: the line itself when it is
// blank, else the line without its control sequences unless that leaves it
// blank (then nothing, false).
bool SerialListText(const std::string& line, std::string& shown);

}  // namespace ostrevan
