#pragma once

// Pieces of JSON text for what the programs print or record for scripts (the
// production record, the port list): strings quoted for any bytes, and a
// small writer of one object or array on one line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimvo {

// text as a JSON string, quotes included. Valid UTF-8 passes through as it
// is (Chinese stays readable); control characters, quotes and backslashes are
// escaped; each byte that is no part of valid UTF-8 (a file name in another
// encoding) becomes U+FFFD, so the result is always valid UTF-8 JSON.
std::string JsonString(std::string_view text);

// The length of the valid UTF-8 sequence at text[at], or 0 when the byte
// there starts none (overlong forms, surrogates and code points above
// U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// True when text is valid UTF-8 throughout (JsonString then keeps it as it is).
bool IsValidUtf8(std::string_view text);

// text with each backslash doubled and each byte that is no part of valid
// UTF-8 written as \0ooo (octal), so that printf '%b' (any shell's) gives
// the bytes back: a file name in another encoding stays findable.
std::string EscapedBytes(std::string_view text);

// Builds one JSON value on one line: members and elements are separated as
// they are added. The caller pairs Begin/End calls; names are given only
// inside objects.
class JsonWriter {
public:
    JsonWriter& BeginObject(std::string_view name = {});
    JsonWriter& EndObject();
    JsonWriter& BeginArray(std::string_view name = {});
    JsonWriter& EndArray();

    JsonWriter& String(std::string_view name, std::string_view value);
    JsonWriter& Number(std::string_view name, std::int64_t value);
    JsonWriter& Bool(std::string_view name, bool value);
    JsonWriter& Null(std::string_view name);
    // A string, or null without a value.
    JsonWriter& OptionalString(std::string_view name, const std::optional<std::string>& value);

    const std::string& Text() const { return text_; }

private:
    void Key(std::string_view name);

    std::string text_;
    bool first_ = true;  // nothing in the open object or array yet
};

}  // namespace brimvo
