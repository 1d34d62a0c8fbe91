#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ostrevan {

// What the serial line thread does with the unread console bytes it looks
// at: how many to consume (0: wait for more) and the line they give, if any.
struct ConsoleCut {
    int consume = 0;
    std::optional<std::string> line;  // 8-bit text as the machine sent it
    bool reset = false;  // a NUL dropped the text before it
};

// The rules, each over the whole window and the first that matches wins:
// NUL (drop the text up to it), CR (the text before it is a line), ESC [ A
// (likewise), '#' (the text up to it is a prompt line; the blank after it
// goes with it). windowFull says the window is as large as the ring hands
// out: then a prompt's '#' at its end, or text with no separator at all,
// is cut there rather than waiting for bytes that cannot come into view.
ConsoleCut CutConsoleLine(std::span<const std::uint8_t> window, bool windowFull);

}  // namespace ostrevan
