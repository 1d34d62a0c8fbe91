#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrevan {

// The station's text is UTF-8; text that travels to the machine or into its
// files is 8-bit text in the Chinese code page (GBK).

// Converts text into buffer: whole characters only, at most buffer.size() - 1
// bytes, then a NUL; the rest of the buffer is cleared. Returns the number of
// bytes before the NUL, or -1 when the text is not valid UTF-8, has a
// character without a GBK form or does not fit (the buffer then holds the
// characters before that point). Never writes outside the buffer.
int WideToAnsi(std::string_view text, std::span<char> buffer);

// The whole text in GBK; nothing when it is not valid UTF-8 or has a
// character without a GBK form.
std::optional<std::string> WideToAnsi(std::string_view text);

// Converts GBK text up to its first NUL (or its end) to UTF-8; a byte that
// starts no GBK character becomes U+FFFD.
std::string AnsiToWide(std::string_view ansiText);

// The number of characters of UTF-8 text (bytes that start a character).
std::size_t Utf8Length(std::string_view text);

}  // namespace ostrevan
