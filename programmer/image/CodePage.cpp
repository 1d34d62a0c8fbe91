#include "CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <system_error>

namespace brimvo {

namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// One conversion; iconv keeps shift state, so each text gets its own.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(::iconv_open(to, from))
    {
        if (handle_ == reinterpret_cast<iconv_t>(-1))
            throw std::system_error(errno, std::generic_category(), "iconv has no GBK conversion");
    }
    ~Converter() { ::iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts in until its end or the first error, appending to out; in
    // keeps what was not converted. Returns 0 or the errno of the stop.
    int Convert(std::string_view& in, std::string& out)
    {
        char chunk[256];
        for (;;) {
            char* inPointer = const_cast<char*>(in.data());
            std::size_t inLeft = in.size();
            char* outPointer = chunk;
            std::size_t outLeft = sizeof chunk;
            const std::size_t result = ::iconv(handle_, &inPointer, &inLeft, &outPointer, &outLeft);
            const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
            in.remove_prefix(in.size() - inLeft);
            out.append(chunk, sizeof chunk - outLeft);
            if (error != E2BIG)
                return error;
        }
    }

private:
    iconv_t handle_;
};

bool IsLeadByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x81 && byte <= 0xFE;
}

// Bytes that iconv refused at the start of text: a lead byte with a trail
// byte that GBK leaves unassigned is one character; any other stop is one
// byte.
std::size_t RefusedBytes(std::string_view text)
{
    return text.size() >= 2 && IsLeadByte(text[0]) && static_cast<unsigned char>(text[1]) >= 0x40 ? 2 : 1;
}

}  // namespace

std::optional<std::string> ToCodePage(std::string_view utf8)
{
    Converter converter("GBK", "UTF-8");
    std::string gbk;
    if (converter.Convert(utf8, gbk) != 0)
        return std::nullopt;
    return gbk;
}

std::string FromCodePage(std::string_view gbk)
{
    Converter converter("UTF-8", "GBK");
    std::string utf8;
    while (!gbk.empty()) {
        if (converter.Convert(gbk, utf8) != 0) {
            utf8 += ReplacementCharacter;
            gbk.remove_prefix(RefusedBytes(gbk));
        }
    }
    return utf8;
}

std::string_view CutCodePageText(std::string_view gbk, std::size_t limit)
{
    std::size_t end = 0;
    while (end < gbk.size()) {
        const std::size_t width = IsLeadByte(gbk[end]) ? 2 : 1;
        if (end + width > limit || end + width > gbk.size())
            break;
        end += width;
    }
    return gbk.substr(0, end);
}

}  // namespace brimvo
