#include "code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace ostrevan {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One iconv conversion; iconv keeps shift state, so each call gets its own.
class Converter {
public:
    Converter(const char* to, const char* from) : m_Handle(::iconv_open(to, from))
    {
        if (m_Handle == reinterpret_cast<iconv_t>(-1))
            throw std::system_error(errno, std::generic_category(), "iconv has no GBK conversion");
    }
    ~Converter() { ::iconv_close(m_Handle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much of in as fits into out; both advance. Returns 0 or
    // the errno of the stop (E2BIG, EILSEQ, EINVAL).
    int Convert(std::string_view& in, std::span<char>& out)
    {
        char* inPointer = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char* outPointer = out.data();
        std::size_t outLeft = out.size();
        const std::size_t result = ::iconv(m_Handle, &inPointer, &inLeft, &outPointer, &outLeft);
        const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
        in.remove_prefix(in.size() - inLeft);
        out = out.subspan(out.size() - outLeft);
        return error;
    }

private:
    iconv_t m_Handle;
};

}  // namespace

int WideToAnsi(std::string_view text, std::span<char> buffer)
{
    if (buffer.empty())
        return -1;
    std::fill(buffer.begin(), buffer.end(), '\0');
    Converter converter("GBK", "UTF-8");
    std::span<char> room = buffer.first(buffer.size() - 1);
    const int error = converter.Convert(text, room);
    const auto written = static_cast<int>(buffer.size() - 1 - room.size());
    return error == 0 ? written : -1;
}

std::optional<std::string> WideToAnsi(std::string_view text)
{
    // GBK never needs more bytes than UTF-8 for the same characters.
    std::string result(text.size(), '\0');
    std::span<char> room(result);
    Converter converter("GBK", "UTF-8");
    if (converter.Convert(text, room) != 0)
        return std::nullopt;
    result.resize(result.size() - room.size());
    return result;
}

std::string AnsiToWide(std::string_view ansiText)
{
    ansiText = ansiText.substr(0, ansiText.find('\0'));
    Converter converter("UTF-8", "GBK");
    std::string result;
    char chunk[256];
    while (!ansiText.empty()) {
        std::span<char> room(chunk);
        const int error = converter.Convert(ansiText, room);
        result.append(chunk, sizeof chunk - room.size());
        if (error == EILSEQ || error == EINVAL) {
            result.append(kReplacementCharacter);
            ansiText.remove_prefix(1);
        }
    }
    return result;
}

std::size_t Utf8Length(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

}  // namespace ostrevan
