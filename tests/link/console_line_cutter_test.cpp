/*
 * Drives CutConsoleLine through a table of byte windows, each paired with a flag saying whether
 * the window is full. Each row checks how many bytes are consumed, which line comes out if any,
 * and whether a reset is asked for. The rows show each separator rule alone and then against the
 * rules it outranks. CR outranks the cursor-up sequence, that sequence outranks '#', and a NUL
 * outranks them all. A full window forces a cut when no separator would otherwise end it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console_line_cutter.h"

namespace ostrevan {
namespace {

// The s-suffixed literals below keep their embedded NULs, and the string_view built from them
// keeps its full size, so every byte reaches the cutter.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// One table row: the input window and its full flag, then the expected consume count, the line
// (nullopt when no line is produced) and the reset flag.
struct CutCase {
    const char* name;
    std::string window;
    bool windowFull;
    int consume;
    std::optional<std::string> line;
    bool reset;
};

TEST(ConsoleLineCutter, RulesInTheirOrder)
{
    using namespace std::string_literals;
    // 256 bytes is the length taken as a full window; every row below with windowFull true is
    // exactly that long (255 + 1, 3 + 253, 253 + 3).
    const std::string full(256, 'x');
    // Worked example: "abc\r\ndef\r" consumes 4 bytes, "abc" plus its CR, so the next window
    // starts with the leftover LF, which the following row keeps at the front of "\ndef".
    const CutCase cases[] = {
        {"line before CR", "abc\r\ndef\r", false, 4, "abc", false},
        {"LF stays in the next line", "\ndef\r", false, 5, "\ndef", false},
        {"CR alone: consumed, no line", "\r", false, 1, std::nullopt, false},
        {"prompt with its blank", "abcde# ", false, 7, "abcde#", false},
        {"prompt waits for the byte after '#'", "abcde#", false, 0, std::nullopt, false},
        {"CR wins over the cursor-up sequence", "x\x1b[Ay\r", false, 6, "x\x1b[Ay", false},
        {"cursor-up sequence ends a line", "x\x1b[A", false, 4, "x", false},
        {"cursor-up sequence alone: consumed, no line", "\x1b[Ay", false, 3, std::nullopt, false},
        {"cursor-up sequence wins over '#'", "ab#c\x1b[A", false, 7, "ab#c", false},
        {"incomplete cursor-up sequence waits", "x\x1b[", false, 0, std::nullopt, false},
        {"CR wins over '#'", "ab# c\r", false, 6, "ab# c", false},
        {"NUL drops everything before it", "abc\r\ndef\0gh\r"s, false, 9, std::nullopt, true},
        {"NUL first", "\0abc\r"s, false, 1, std::nullopt, true},
        {"no separator: wait", "abcdef", false, 0, std::nullopt, false},
        {"empty window", "", false, 0, std::nullopt, false},
        // A full window can never grow; waiting would stall the console.
        {"full window without separator is one line", full, true, 256, full, false},
        {"full window ending in '#'", std::string(255, 'p') + "#", true, 256, std::string(255, 'p') + "#", false},
        {"full window with a CR cuts as usual", "ab\r" + std::string(253, 'x'), true, 3, "ab", false},
        {"cursor-up sequence in the last three bytes", std::string(253, 'x') + "\x1b[A", true, 256,
         std::string(253, 'x'), false},
    };
    for (const CutCase& c : cases) {
        // Names the failing row in the gtest output, since every row shares the same three
        // expectations.
        SCOPED_TRACE(c.name);
        const auto bytes = Bytes(c.window);
        const ConsoleCut cut = CutConsoleLine(bytes, c.windowFull);
        EXPECT_EQ(cut.consume, c.consume);
        EXPECT_EQ(cut.line, c.line);
        EXPECT_EQ(cut.reset, c.reset);
    }
}

}  // namespace
}  // namespace ostrevan
