// Hands the port to a separate serial terminal program and back: every
// terminal window of class TVadokComForm whose title starts with this port's
// name followed by " : " gets the notice (data word 0: let go of the port;
// 1: take it back).

#include "SerialChipLink.h"

#include "TerminalHandOff.h"

#include <algorithm>

namespace brimvo {

namespace {

// How long one terminal window may take to let go of its port.
constexpr int kNoticeTimeoutMs = 2000;

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

}  // namespace

void SerialChipLink::NotifyTerminalTool(std::string_view text, std::uint32_t dataWord)
{
    const std::string port = UpperCase(fields_.PortName);
    const std::string folder = fields_.TerminalFolder.empty() ? TerminalWindowFolder() : fields_.TerminalFolder;
    for (const TerminalWindow& window : EnumTerminalWindows(folder)) {
        if (window.ClassName != "TVadokComForm")
            continue;
        const auto separator = window.Title.find(" : ");
        if (separator == std::string::npos || separator < 3)
            continue;
        if (UpperCase(window.Title.substr(0, separator)) == port)
            SendCopyData(window, dataWord, std::string(text), kNoticeTimeoutMs);
    }
}

}  // namespace brimvo
