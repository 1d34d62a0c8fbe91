/*
 * Quotes and escapes byte strings for JSON and builds one-line JSON values. Utf8SequenceLength is
 * the single decoder: JsonString, IsValidUtf8 and EscapedBytes each walk the text with it. They
 * keep valid sequences whole and treat each byte where it returns 0 on its own. JsonWriter appends
 * to one buffer, and its first_ flag decides whether the next value needs a leading comma. That
 * flag is set by each Begin and cleared by every value and End.
 */
#include "JsonText.h"

#include <cstdio>

namespace brimvo {

namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

}  // namespace

// Expects at < text.size(). Leads 0x80-0xC1 and 0xF5-0xFF give 0. The second-byte limits reject
// overlong three- and four-byte forms, surrogates after 0xED, and code points past U+10FFFF after
// 0xF4. For example, C3 A9 gives 2 and E0 80 80 gives 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    const std::size_t left = text.size() - at;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && IsContinuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !IsContinuation(byte(1)) || !IsContinuation(byte(2)))
            return 0;
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !IsContinuation(byte(1)) || !IsContinuation(byte(2)) || !IsContinuation(byte(3)))
            return 0;
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

namespace {

void AppendEscaped(std::string& out, unsigned char c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    if (c < 0x20) {
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04x", c);
        out += code;
        return;
    }
    out += static_cast<char>(c);
}

}  // namespace

std::string JsonString(std::string_view text)
{
    std::string out;
    // Two extra characters for the quotes; escapes and replacements may grow the string further.
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        // An invalid byte is replaced alone and the scan resumes at the next byte, so C3 followed
        // by 'A' gives one replacement and then A.
        if (length == 0) {
            out += ReplacementCharacter;
            ++at;
        } else if (length == 1) {
            AppendEscaped(out, static_cast<unsigned char>(text[at]));
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    out += '"';
    return out;
}

bool IsValidUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string EscapedBytes(std::string_view text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            char code[8];
            // Byte 0xFF becomes \0377, the octal form that printf's %b reads back. Valid multibyte
            // sequences are copied unchanged.
            std::snprintf(code, sizeof code, "\\0%03o", static_cast<unsigned char>(text[at]));
            out += code;
            ++at;
        } else {
            const std::string_view sequence = text.substr(at, length);
            // Backslashes are doubled so %b does not read them as the start of an escape. No
            // quotes are added.
            out += sequence == "\\" ? std::string_view("\\\\") : sequence;
            at += length;
        }
    }
    return out;
}

// A comma goes before every value but the first in its container. An empty name writes no key, as
// for array elements and the outermost value.
void JsonWriter::Key(std::string_view name)
{
    if (!first_)
        text_ += ',';
    first_ = false;
    if (!name.empty()) {
        text_ += JsonString(name);
        text_ += ':';
    }
}

JsonWriter& JsonWriter::BeginObject(std::string_view name)
{
    Key(name);
    text_ += '{';
    // Set after Key so the container's first member gets no comma; the End calls clear it so a
    // following sibling does. BeginObject(), String("a","x"), Number("b",1), EndObject() gives
    // {"a":"x","b":1}.
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    text_ += '}';
    first_ = false;
    return *this;
}

JsonWriter& JsonWriter::BeginArray(std::string_view name)
{
    Key(name);
    text_ += '[';
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    text_ += ']';
    first_ = false;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view name, std::string_view value)
{
    Key(name);
    text_ += JsonString(value);
    return *this;
}

JsonWriter& JsonWriter::Number(std::string_view name, std::int64_t value)
{
    Key(name);
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(std::string_view name, bool value)
{
    Key(name);
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null(std::string_view name)
{
    Key(name);
    text_ += "null";
    return *this;
}

JsonWriter& JsonWriter::OptionalString(std::string_view name, const std::optional<std::string>& value)
{
    // An empty optional writes null under the same name.
    return value ? String(name, *value) : Null(name);
}

}  // namespace brimvo
