#pragma once

// The program's texts are UTF-8; texts the handheld keeps (project names,
// device types) are 8-bit text in the Chinese code page (GBK).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brimvo {

// The whole text in GBK; nothing when it is not UTF-8 or holds a character
// that GBK has no form for.
std::optional<std::string> ToCodePage(std::string_view utf8);

// GBK text as UTF-8. A byte that starts no GBK character, and a character
// cut off at the end, become U+FFFD.
std::string FromCodePage(std::string_view gbk);

// The longest start of GBK text that has at most limit bytes and does not
// end inside a two-byte character.
std::string_view CutCodePageText(std::string_view gbk, std::size_t limit);

}  // namespace brimvo
