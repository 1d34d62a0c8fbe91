#include "console_line_cutter.h"

#include <algorithm>
#include <array>

namespace ostrevan {

namespace {

constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kPrompt = '#';
constexpr std::array<std::uint8_t, 3> kCursorUp{0x1B, '[', 'A'};

std::string Text(std::span<const std::uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The text before the separator at index p is a line unless it is empty.
ConsoleCut LineBefore(std::span<const std::uint8_t> window, std::size_t p, std::size_t separatorSize)
{
    ConsoleCut cut;
    cut.consume = static_cast<int>(p + separatorSize);
    if (p > 0)
        cut.line = Text(window.first(p));
    return cut;
}

}  // namespace

ConsoleCut CutConsoleLine(std::span<const std::uint8_t> window, bool windowFull)
{
    const auto at = [&](std::uint8_t byte) {
        return static_cast<std::size_t>(std::find(window.begin(), window.end(), byte) - window.begin());
    };
    const std::size_t n = window.size();

    if (const std::size_t i = at(kNul); i < n)
        return ConsoleCut{static_cast<int>(i + 1), std::nullopt, true};

    if (const std::size_t p = at(kCr); p < n)
        return LineBefore(window, p, 1);

    const auto up = std::search(window.begin(), window.end(), kCursorUp.begin(), kCursorUp.end());
    if (up != window.end())
        return LineBefore(window, static_cast<std::size_t>(up - window.begin()), kCursorUp.size());

    if (const std::size_t j = at(kPrompt); j < n) {
        if (j + 1 < n)
            return ConsoleCut{static_cast<int>(j + 2), Text(window.first(j + 1)), false};
        if (windowFull)
            return ConsoleCut{static_cast<int>(j + 1), Text(window), false};
        return {};
    }

    if (windowFull && n > 0)
        return ConsoleCut{static_cast<int>(n), Text(window), false};
    return {};
}

}  // namespace ostrevan
