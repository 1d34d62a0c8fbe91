/*
 * Cleans console lines for the serial list. A line is cut to kLineBytes on a UTF-8 boundary, then
 * its terminal escape sequences are removed. Each regex is built once, on first use, and reused
 * after that.
 */
#include "output_text.h"

#include <boost/regex.hpp>

namespace ostrevan {

namespace {

constexpr std::size_t kLineBytes = 1023;

const boost::regex& EscapePattern()
{
    static const boost::regex pattern(
        "\x1B\\[(A(\n)*|B(\n)*|C(\n)*|D(\n)*|s(\n)*|u(\n)*|2J(\n)*|K(\n)*|([0-9]+;)*[0-9]+m(\n)*)");
    return pattern;
}

const boost::regex& BlankPattern()
{
    static const boost::regex pattern("(\t|\n)+");
    return pattern;
}

}  // namespace

bool IsBlankLine(const std::string& text)
{
    return boost::regex_match(text, BlankPattern());
}

std::string StripEscapes(const std::string& text)
{
    return boost::regex_replace(text, EscapePattern(), "");
}

std::string CutToBytes(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // Backs up over UTF-8 continuation bytes so the cut falls before the character that crosses
    // the limit. With limit 4 on "ab" followed by a 3-byte character, text[4] and text[3] are
    // continuation bytes, so end stops at 2 and "ab" is kept.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

bool SerialListText(const std::string& line, std::string& shown)
{
    const std::string text = CutToBytes(line, kLineBytes);
    // Blank lines are kept as they came, before any stripping, so only lines that stripping
    // empties are dropped.
    if (IsBlankLine(text)) {
        shown = text;
        return true;
    }
    shown = StripEscapes(text);
    return !shown.empty() && !IsBlankLine(shown);
}

}  // namespace ostrevan
