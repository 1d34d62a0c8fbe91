#include "private_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "code_page.h"

namespace ostrevan {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Names compare without regard to case; only ASCII letters have case here.
std::string Fold(std::string_view name)
{
    std::string folded(Trim(name));
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07u;
        } else {
            return false;
        }
        if (i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (!IsContinuation(next))
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

using Encoding = PrivateProfile::Encoding;

// A file that starts with a BOM or is valid UTF-8 throughout is UTF-8; any
// other file is GBK. bytes are the file's bytes after its BOM.
Encoding DetectEncoding(bool bom, std::string_view bytes)
{
    return bom || IsValidUtf8(bytes) ? Encoding::Utf8 : Encoding::Gbk;
}

// A line's text as read in the file's encoding; in both encodings a line
// ends at its first NUL.
std::string DecodeLine(std::string_view raw, Encoding encoding)
{
    if (encoding == Encoding::Gbk)
        return AnsiToWide(raw);
    return std::string(raw.substr(0, raw.find('\0')));
}

// The line-end rule, kept here alone. A line ends at a line feed or at the
// end of the file, and the carriage returns just before either belong to its
// line end, not to its text: "\n", "\r\n", "\r\r\n"..., and at the end of the
// file "", "\r", "\r\r"... So a text never ends in a carriage return and reads
// the same whatever line end follows it; any other carriage return is text.
// A line added to a file gets the file's line end: that of its first line
// that ends in a line feed, as "\r\n" or "\n" ("\n" when no line does). Added
// after the last line, it gives that line the same end in place of its own.
struct LineBytes {
    std::string_view raw;  // the line's bytes without its line end
    std::string_view end;
};

LineBytes SplitLine(std::string_view bytes)
{
    const auto feed = bytes.find('\n');
    const std::string_view line = bytes.substr(0, feed == std::string_view::npos ? feed : feed + 1);
    const auto lastText = line.substr(0, feed).find_last_not_of('\r');
    const std::size_t textSize = lastText == std::string_view::npos ? 0 : lastText + 1;
    return {line.substr(0, textSize), line.substr(textSize)};
}

// The line end a line added to the file gets, by the rule above.
template <typename Lines>
std::string AddedLineEnd(const Lines& lines)
{
    for (const auto& line : lines) {
        if (line.end.ends_with('\n'))
            return line.end.ends_with("\r\n") ? "\r\n" : "\n";
    }
    return "\n";
}

enum class LineKind { Blank, Comment, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Blank;
    std::string_view name;   // section name or key
    std::string_view value;  // key lines only
};

// A value as a reader gets it: without the blanks around it and without
// one pair of quotes around the rest.
std::string_view ValueAsRead(std::string_view text)
{
    std::string_view value = Trim(text);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

ParsedLine ParseLine(std::string_view text)
{
    const std::string_view line = Trim(text);
    if (line.empty())
        return {};
    if (line.front() == ';')
        return {LineKind::Comment, {}, {}};
    if (line.front() == '[') {
        const auto close = line.find(']');
        const std::string_view name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        return {LineKind::Section, Trim(name), {}};
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return {LineKind::Key, line, {}};
    return {LineKind::Key, Trim(line.substr(0, equals)), ValueAsRead(line.substr(equals + 1))};
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

// An existing file keeps its permissions. A read-only one is left alone:
// renaming over it would replace it, whoever may write the folder.
bool ReplaceFile(const std::string& path, std::string_view bytes)
{
    std::error_code error;
    std::string target = path;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        target = std::filesystem::canonical(path, error).string();
        if (error)
            return false;
    }
    mode_t mode = 0644;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        mode = info.st_mode & 07777;
        if ((mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
            return false;
    }

    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

int ParseDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    return static_cast<int>(negative ? 0u - value : value);
}

std::string CutToBuffer(std::string_view text, std::size_t chars)
{
    if (chars == 0)
        return {};
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsContinuation(static_cast<unsigned char>(text[i])))
            continue;
        if (characters++ == chars - 1)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

PrivateProfile PrivateProfile::Load(const std::string& path)
{
    PrivateProfile profile;
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error)
        return profile;
    std::ifstream file;
    if (std::filesystem::is_regular_file(path, error))
        file.open(path, std::ios::binary);
    std::string bytes;
    if (file.is_open())
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
        profile.m_ReadError = "cannot read " + path;
        return profile;
    }
    profile.Parse(bytes);
    return profile;
}

void PrivateProfile::Parse(std::string_view bytes)
{
    if (bytes.starts_with(kBom)) {
        m_Bom = true;
        bytes.remove_prefix(kBom.size());
    }
    m_Encoding = DetectEncoding(m_Bom, bytes);
    while (!bytes.empty()) {
        const LineBytes next = SplitLine(bytes);
        Line line;
        line.raw = next.raw;
        line.end = next.end;
        line.text = DecodeLine(line.raw, m_Encoding);
        m_Lines.push_back(std::move(line));
        bytes.remove_prefix(next.raw.size() + next.end.size());
    }
    IndexLines();
    m_Meant = ReadMeaning();
}

// One pass over the lines, so that finding a key is a look-up, not a scan.
void PrivateProfile::IndexLines()
{
    m_Sections.clear();
    m_Keys.clear();
    std::optional<std::string> section;
    for (std::size_t i = 0; i < m_Lines.size(); ++i) {
        const ParsedLine parsed = ParseLine(m_Lines[i].text);
        if (parsed.kind == LineKind::Section) {
            // A section that appears twice is read from its first appearance
            // only: the keys of a later one are never found.
            const auto [header, first] = m_Sections.emplace(Fold(parsed.name), i);
            section = first ? std::optional(header->first) : std::nullopt;
        } else if (parsed.kind == LineKind::Key && section) {
            m_Keys.emplace(std::make_pair(*section, Fold(parsed.name)), i);
        }
    }
}

PrivateProfile::Meaning PrivateProfile::ReadMeaning() const
{
    Meaning meaning;
    for (const auto& [section, line] : m_Sections)
        meaning.sections.insert(section);
    for (const auto& [name, line] : m_Keys)
        meaning.values.emplace(name, ParseLine(m_Lines[line].text).value);
    return meaning;
}

std::optional<std::size_t> PrivateProfile::FindKeyLine(std::string_view section, std::string_view key) const
{
    const auto found = m_Keys.find({Fold(section), Fold(key)});
    if (found == m_Keys.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> PrivateProfile::Value(std::string_view section, std::string_view key) const
{
    const auto line = FindKeyLine(section, key);
    if (!line)
        return std::nullopt;
    return std::string(ParseLine(m_Lines[*line].text).value);
}

std::string PrivateProfile::ReadString(std::string_view section, std::string_view key,
                                       std::string_view defaultValue, std::size_t chars) const
{
    const auto value = Value(section, key);
    return CutToBuffer(value ? *value : defaultValue, chars);
}

int PrivateProfile::ReadInt(std::string_view section, std::string_view key, int defaultValue) const
{
    const auto value = Value(section, key);
    return value && !value->empty() ? ParseDecimal(*value) : defaultValue;
}

std::optional<std::size_t> PrivateProfile::SectionEnd(std::string_view section) const
{
    const auto header = m_Sections.find(Fold(section));
    if (header == m_Sections.end())
        return std::nullopt;
    std::size_t lastKey = header->second;
    for (std::size_t i = header->second + 1; i < m_Lines.size(); ++i) {
        const LineKind kind = ParseLine(m_Lines[i].text).kind;
        if (kind == LineKind::Section)
            break;
        if (kind == LineKind::Key)
            lastKey = i;
    }
    return lastKey + 1;
}

void PrivateProfile::InsertLine(std::size_t at, std::string text)
{
    const std::string end = AddedLineEnd(m_Lines);
    if (at == m_Lines.size() && !m_Lines.empty() && !m_Lines.back().end.ends_with('\n'))
        m_Lines.back().end = end;
    Line line;
    line.text = std::move(text);
    line.end = end;
    line.changed = true;
    m_Lines.insert(m_Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void PrivateProfile::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    if (const auto line = FindKeyLine(section, key)) {
        const ParsedLine parsed = ParseLine(m_Lines[*line].text);
        if (parsed.value == value)
            return;
        m_Lines[*line].text = std::string(parsed.name) + "=" + std::string(value);
        m_Lines[*line].changed = true;
    } else if (const auto end = SectionEnd(section)) {
        InsertLine(*end, std::string(Trim(key)) + "=" + std::string(value));
    } else {
        if (!m_Lines.empty() && ParseLine(m_Lines.back().text).kind != LineKind::Blank)
            InsertLine(m_Lines.size(), "");
        InsertLine(m_Lines.size(), "[" + std::string(Trim(section)) + "]");
        InsertLine(m_Lines.size(), std::string(Trim(key)) + "=" + std::string(value));
    }
    m_Changed = true;
    IndexLines();
    m_Meant.sections.insert(Fold(section));
    // Blanks and quotes around a value are the file's, not the value's, as
    // with any reader of these files: " 1 " is meant to read back as "1".
    m_Meant.values[{Fold(section), Fold(key)}] = std::string(ValueAsRead(value));
}

bool PrivateProfile::Save(const std::string& path) const
{
    if (!m_ReadError.empty())
        return false;
    if (!m_Changed)
        return true;
    std::string bytes(m_Bom ? kBom : std::string_view{});
    for (const Line& line : m_Lines) {
        if (!line.changed) {
            bytes += line.raw;
        } else if (m_Encoding == Encoding::Utf8) {
            bytes += line.text;
        } else {
            const auto ansi = WideToAnsi(line.text);
            if (!ansi)
                return false;
            bytes += *ansi;
        }
        bytes += line.end;
    }
    // Written only when the bytes read back, exactly as Load reads them, as
    // the lines held now (a text that would split into other lines, or a
    // GBK file that would read as UTF-8 with other texts, is refused), and
    // when those lines give every section, key and value as meant: a line
    // can read back as itself and still as another key, a comment or
    // another section.
    PrivateProfile written;
    written.Parse(bytes);
    const auto sameText = [](const Line& a, const Line& b) { return a.text == b.text; };
    if (!std::equal(m_Lines.begin(), m_Lines.end(), written.m_Lines.begin(), written.m_Lines.end(), sameText))
        return false;
    if (written.m_Meant != m_Meant)
        return false;
    return ReplaceFile(path, bytes);
}

std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::size_t chars)
{
    return PrivateProfile::Load(path).ReadString(section, key, defaultValue, chars);
}

int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue)
{
    return PrivateProfile::Load(path).ReadInt(section, key, defaultValue);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value)
{
    PrivateProfile profile = PrivateProfile::Load(path);
    profile.SetValue(section, key, value);
    return profile.Save(path);
}

}  // namespace ostrevan
