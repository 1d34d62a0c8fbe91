#pragma once

// The station's settings files in the Windows INI format, read and written
// with the private-profile rules its settings were made for: section and key
// names compare without regard to case, a text is cut to its buffer length
// minus one characters, a missing key gives the caller's default, and a
// write changes one line and keeps every other line, comment and line end
// as it was.
//
// Files come from Windows tools in GBK or as UTF-8: a file that starts with
// a UTF-8 BOM or is valid UTF-8 throughout is UTF-8, anything else is GBK;
// in both a line ends at its first NUL. Text is UTF-8 inside the program; a
// file is written back in the encoding it was read in (a new file is UTF-8),
// through a temporary file in the same folder that is then renamed over it,
// and only when it reads back as written.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrevan {

// The C library's decimal conversion as the settings use it: leading blanks
// and one sign accepted, conversion stops at the first non-digit, no digits
// give 0. Values beyond 32 bits wrap as they do in 32-bit arithmetic.
int ParseDecimal(std::string_view text);

// Replaces the file at path with bytes through a temporary file in the same
// folder, so that a crash or a full disk never leaves half a file. False,
// with the old file untouched, when the file is read-only (no write
// permission at all, or none for this user) or any step fails.
bool ReplaceFile(const std::string& path, std::string_view bytes);

// The first chars - 1 characters of text (whole UTF-8 characters).
std::string CutToBuffer(std::string_view text, std::size_t chars);

// One settings file as read at one moment.
class PrivateProfile {
public:
    enum class Encoding { Utf8, Gbk };

    // Reads path; a file that is missing or cannot be read reads as empty.
    static PrivateProfile Load(const std::string& path);

    // Why an existing file could not be read; empty when it was read or is
    // missing. Such a file is never overwritten.
    const std::string& ReadError() const { return m_ReadError; }
    Encoding FileEncoding() const { return m_Encoding; }

    // The value of the first such key of the first such section, with blanks
    // around it and one pair of enclosing quotes removed; nothing when the
    // section or key is missing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue,
                           std::size_t chars) const;
    // A missing key or an empty value gives defaultValue; any other text is
    // converted by ParseDecimal.
    int ReadInt(std::string_view section, std::string_view key, int defaultValue) const;

    // Sets the value in memory: the key's line is rewritten as key=value; a
    // new key goes after the last key of its section, a new section at the
    // end of the file.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    // Writes the file when something was set. False, with the file left as
    // it was, when the existing file could not be read, a text has no form
    // in the file's encoding, the bytes to be written would not read back,
    // as Load reads them, as the lines held now (a text that would split
    // into other lines, a GBK file that would then read as UTF-8 with other
    // texts) or would not give every section, key and value as meant (a
    // key holding = or starting with ; or [, a section name holding ]), or
    // the file cannot be written. Blanks and quotes around a value are
    // written as given and read back without, as readers of these files
    // have always read them.
    bool Save(const std::string& path) const;

private:
    // What a file gives a reader: its sections, and the value Value reads
    // for each key, by folded names.
    struct Meaning {
        std::set<std::string> sections;
        std::map<std::pair<std::string, std::string>, std::string> values;
        bool operator==(const Meaning&) const = default;
    };

    struct Line {
        std::string raw;    // the bytes as stored, without the line end
        std::string text;   // the same line in UTF-8
        std::string end;    // the line end as stored (SplitLine)
        bool changed = false;
    };

    void Parse(std::string_view bytes);
    void IndexLines();
    std::optional<std::size_t> FindKeyLine(std::string_view section, std::string_view key) const;
    std::optional<std::size_t> SectionEnd(std::string_view section) const;
    void InsertLine(std::size_t at, std::string text);
    Meaning ReadMeaning() const;

    std::string m_ReadError;
    Encoding m_Encoding = Encoding::Utf8;
    bool m_Bom = false;
    bool m_Changed = false;
    std::vector<Line> m_Lines;
    // Folded section name -> index of its header line (first occurrence), and
    // (folded section, folded key) -> index of the line of the first such key
    // in the section's first occurrence: the line Value reads.
    std::map<std::string, std::size_t> m_Sections;
    std::map<std::pair<std::string, std::string>, std::size_t> m_Keys;
    // What the file is meant to give: as it was read, with every value set
    // since.
    Meaning m_Meant;
};

// One read or write each, the file read at the moment of the call.
std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::size_t chars);
int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue);
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace ostrevan
