/*
 * Builds a BIFF8 workbook in memory whose one sheet holds one text per row in column A, wrapped in
 * a compound file with a single Workbook stream. SingleColumnWorkbook turns the texts into UTF-16
 * string-table entries and row-to-index cells; Globals emits the workbook-global records,
 * Worksheet the cell records, and CompoundFile the container. The sheet's BOF position is known
 * only once the globals are complete, so it is patched into BOUNDSHEET afterwards.
 * WriteSingleColumnWorkbook puts the finished bytes on disk through a temporary file.
 */
#include "xls_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "code_page.h"

namespace ostrevan {

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- BIFF8 records ------------------------------------------------------------

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kBlank = 0x0201;

// BIFF8 caps a record's data at 8224 bytes; a longer string table continues in CONTINUE records.
constexpr std::size_t kMaxRecordData = 8224;
constexpr std::uint16_t kCellXf = 15;  // the first cell format after the 15 style formats

// Little-endian, low byte first; bits above 16 are dropped, so callers keep values in range.
void Put16(Bytes& out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(Bytes& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void Set32(Bytes& out, std::size_t at, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
}

void Record(Bytes& out, std::uint16_t type, const Bytes& data)
{
    Put16(out, type);
    Put16(out, static_cast<unsigned>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

Bytes BofData(std::uint16_t kind)
{
    Bytes data;
    Put16(data, 0x0600);  // BIFF8
    Put16(data, kind);    // 0x0005 workbook globals, 0x0010 worksheet
    Put16(data, 0x0DBB);  // build
    Put16(data, 0x07CC);  // year
    Put32(data, 0);
    Put32(data, 0x00000006);
    return data;
}

// UTF-16LE code units of UTF-8 text.
std::vector<std::uint16_t> Utf16(std::string_view text)
{
    std::vector<std::uint16_t> units;
    for (std::size_t k = 0; k < text.size();) {
        const auto lead = static_cast<unsigned char>(text[k]);
        // The lead byte fixes the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4;
        // a stray continuation byte or 0xF8 and above gives 0 and throws.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || k + length > text.size())
            throw std::invalid_argument("text is not valid UTF-8");
        // 0x7F >> length keeps the lead byte's payload bits: 5 for two bytes, 4 for three, 3 for
        // four.
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t j = 1; j < length; ++j) {
            const auto next = static_cast<unsigned char>(text[k + j]);
            if ((next & 0xC0) != 0x80)
                throw std::invalid_argument("text is not valid UTF-8");
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong forms by the least code point each length may carry: C0 80 decodes to
        // 0, below 0x80, and throws.
        constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            throw std::invalid_argument("text is not valid UTF-8");
        // Beyond the basic plane a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600,
        // giving D83D then DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(code));
        }
        k += length;
    }
    return units;
}

// A string as BIFF8 stores it in the string table: length, flags (16-bit
// characters), characters.
Bytes SstString(const std::vector<std::uint16_t>& units)
{
    Bytes data;
    // The length counts UTF-16 units, so a surrogate pair counts as two characters.
    Put16(data, static_cast<unsigned>(units.size()));
    data.push_back(0x01);
    for (const std::uint16_t unit : units)
        Put16(data, unit);
    return data;
}

// The string table as SST and CONTINUE records (a string never straddles
// two records), then its index EXTSST, appended to out.
void StringTable(Bytes& out, const std::vector<Bytes>& strings)
{
    // At least eight strings per EXTSST bucket, more as the table grows so the bucket count stays
    // near 128: 2000 strings give 16 per bucket and 125 buckets.
    const std::size_t perBucket = std::max<std::size_t>(8, strings.size() / 128 + 1);
    struct BucketEntry {
        std::uint32_t streamPosition;
        std::uint16_t recordOffset;
    };
    std::vector<BucketEntry> buckets;

    Bytes data;
    // Total and unique string counts; both equal the string count because equal texts are not
    // merged.
    Put32(data, static_cast<std::uint32_t>(strings.size()));
    Put32(data, static_cast<std::uint32_t>(strings.size()));
    std::uint16_t type = kSst;
    auto flush = [&] {
        Record(out, type, data);
        data.clear();
        type = kContinue;
    };
    for (std::size_t k = 0; k < strings.size(); ++k) {
        if (data.size() + strings[k].size() > kMaxRecordData)
            flush();
        if (k % perBucket == 0) {
            // The offset includes the 4-byte record header; out starts at stream position 0
            // because Globals builds it from the beginning, so out.size() plus it is the string's
            // position in the Workbook stream.
            const std::size_t recordOffset = 4 + data.size();
            buckets.push_back({static_cast<std::uint32_t>(out.size() + recordOffset),
                               static_cast<std::uint16_t>(recordOffset)});
        }
        data.insert(data.end(), strings[k].begin(), strings[k].end());
    }
    // Writes the last record; with no strings this is an SST holding only the two counts, and
    // EXTSST then lists no buckets.
    flush();

    Bytes index;
    Put16(index, static_cast<unsigned>(perBucket));
    for (const BucketEntry& bucket : buckets) {
        Put32(index, bucket.streamPosition);
        Put16(index, bucket.recordOffset);
        Put16(index, 0);
    }
    Record(out, kExtSst, index);
}

Bytes Globals(const std::string& sheetName, const std::vector<Bytes>& strings, std::size_t& sheetOffsetAt)
{
    Bytes out;
    Record(out, kBof, BofData(0x0005));
    Record(out, kCodePage, {0xB0, 0x04});  // 1200: UTF-16
    Bytes window;
    for (unsigned value : {0u, 0u, 0x4000u, 0x2000u, 0x0038u, 0u, 0u, 1u, 0x0258u})
        Put16(window, value);
    Record(out, kWindow1, window);
    // Four fonts (Excel skips index 4); all Arial 10.
    for (int k = 0; k < 4; ++k) {
        Bytes font;
        for (unsigned value : {200u, 0u, 0x7FFFu, 400u, 0u})
            Put16(font, value);
        for (std::uint8_t value : std::initializer_list<std::uint8_t>{0, 0, 0, 0, 5, 0})  // underline, family, charset, reserved, name length, 8-bit
            font.push_back(value);
        for (const char c : std::string_view("Arial"))
            font.push_back(static_cast<std::uint8_t>(c));
        Record(out, kFont, font);
    }
    // Fifteen style formats, then the cell format every cell uses.
    const Bytes styleXf{0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
    const Bytes cellXf{0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
    // Exactly kCellXf style formats precede the cell format, so it lands at index 15, the index
    // every cell record names.
    for (int k = 0; k < kCellXf; ++k)
        Record(out, kXf, styleXf);
    Record(out, kXf, cellXf);
    Record(out, kStyle, {0x00, 0x80, 0x00, 0xFF});  // built-in "Normal" on format 0

    Bytes sheet;
    // Skips the 4-byte header that Record will write, so sheetOffsetAt points at the offset field
    // itself.
    sheetOffsetAt = out.size() + 4;
    Put32(sheet, 0);      // where the sheet's BOF starts, set once known
    Put16(sheet, 0);      // visible worksheet
    sheet.push_back(static_cast<std::uint8_t>(sheetName.size()));
    sheet.push_back(0);   // 8-bit characters
    sheet.insert(sheet.end(), sheetName.begin(), sheetName.end());
    Record(out, kBoundSheet, sheet);

    // The string table and EOF close the globals; the worksheet's BOF follows directly, which is
    // why its offset equals the size of this output.
    StringTable(out, strings);
    Record(out, kEof, {});
    return out;
}

// cells: per row, its index in the string table, or nothing for an empty
// cell.
Bytes Worksheet(const std::vector<std::optional<std::uint32_t>>& cells)
{
    const std::size_t rows = cells.size();
    Bytes out;
    Record(out, kBof, BofData(0x0010));
    Bytes dimensions;
    // Rows 0 up to rows (exclusive) and column 0 up to 1 (exclusive), or no columns for an empty
    // sheet.
    Put32(dimensions, 0);
    Put32(dimensions, static_cast<std::uint32_t>(rows));
    Put16(dimensions, 0);
    Put16(dimensions, rows == 0 ? 0 : 1);
    Put16(dimensions, 0);
    Record(out, kDimensions, dimensions);
    Bytes window;
    for (unsigned value : {0x06B6u, 0u, 0u, 0x40u, 0u, 0u, 0u, 0u, 0u})
        Put16(window, value);
    Record(out, kWindow2, window);
    for (std::size_t row = 0; row < rows; ++row) {
        Bytes cell;
        // Every cell sits in column 0 with format 15; a LABELSST adds the string index, a BLANK
        // carries only these six bytes.
        Put16(cell, static_cast<unsigned>(row));
        Put16(cell, 0);
        Put16(cell, kCellXf);
        if (cells[row]) {
            Put32(cell, *cells[row]);
            Record(out, kLabelSst, cell);
        } else {
            Record(out, kBlank, cell);
        }
    }
    Record(out, kEof, {});
    return out;
}

// ---- compound file --------------------------------------------------------------

constexpr std::size_t kSector = 512;
constexpr std::size_t kStandardStreamMin = 4096;  // smaller streams would go to the mini stream
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::size_t kHeaderFatSlots = 109;

Bytes DirectoryEntry(std::u16string_view name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                     std::uint32_t size)
{
    Bytes entry;
    for (const char16_t c : name)
        Put16(entry, c);
    entry.resize(64, 0);
    Put16(entry, name.empty() ? 0 : static_cast<unsigned>((name.size() + 1) * 2));
    entry.push_back(type);
    entry.push_back(1);  // black
    Put32(entry, kFreeSector);  // left sibling
    Put32(entry, kFreeSector);  // right sibling
    Put32(entry, child);
    entry.resize(116, 0);       // class id, state bits, times
    Put32(entry, start);
    Put32(entry, size);
    Put32(entry, 0);
    return entry;
}

// A compound file holding one stream "Workbook" in standard sectors: the
// stream, one directory sector, then the allocation table.
Bytes CompoundFile(Bytes stream)
{
    // Padding to 4096 bytes keeps the stream at the mini-stream cutoff or above, so it lives in
    // ordinary sectors and no mini table is needed; the directory records this padded size.
    if (stream.size() < kStandardStreamMin)
        stream.resize(kStandardStreamMin, 0);
    const std::size_t streamSize = stream.size();
    stream.resize((streamSize + kSector - 1) / kSector * kSector, 0);
    const std::size_t streamSectors = stream.size() / kSector;
    // The directory takes the sector right after the stream: an 8-sector stream puts it in sector
    // 8 and the table in sector 9.
    const std::size_t directorySector = streamSectors;
    std::size_t fatSectors = 1;
    // Each table sector holds 128 entries and must cover stream, directory and its own sectors:
    // 127 stream sectors need 129 entries, so two table sectors.
    while (fatSectors * (kSector / 4) < streamSectors + 1 + fatSectors)
        ++fatSectors;
    // The header lists only 109 table sectors and no extension list is written, so larger streams
    // are refused.
    if (fatSectors > kHeaderFatSlots)
        throw std::invalid_argument("workbook too large");

    Bytes header{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    header.resize(24, 0);
    for (unsigned value : {0x003Eu, 0x0003u, 0xFFFEu, 9u, 6u, 0u, 0u, 0u})
        Put16(header, value);
    Put32(header, 0);  // directory sectors (version 3)
    Put32(header, static_cast<std::uint32_t>(fatSectors));
    Put32(header, static_cast<std::uint32_t>(directorySector));
    Put32(header, 0);
    Put32(header, static_cast<std::uint32_t>(kStandardStreamMin));
    Put32(header, kEndOfChain);  // no mini allocation table
    Put32(header, 0);
    Put32(header, kEndOfChain);  // no further allocation-table list
    Put32(header, 0);
    // Table sectors follow the directory, so slot k names sector directorySector + 1 + k; unused
    // slots are free.
    for (std::size_t k = 0; k < kHeaderFatSlots; ++k)
        Put32(header, k < fatSectors ? static_cast<std::uint32_t>(directorySector + 1 + k) : kFreeSector);

    Bytes directory;
    // The root's child 1 is the Workbook entry's index; its chain starts at end-of-chain with size
    // 0, as there is no mini stream.
    const Bytes root = DirectoryEntry(u"Root Entry", 5, 1, kEndOfChain, 0);
    const Bytes workbook = DirectoryEntry(u"Workbook", 2, kFreeSector, 0, static_cast<std::uint32_t>(streamSize));
    directory.insert(directory.end(), root.begin(), root.end());
    directory.insert(directory.end(), workbook.begin(), workbook.end());
    for (int k = 0; k < 2; ++k) {
        const Bytes unused = DirectoryEntry(u"", 0, kFreeSector, 0, 0);
        directory.insert(directory.end(), unused.begin(), unused.end());
    }

    Bytes fat;
    // Each stream sector points to the next; the last ends the chain, as does the directory's
    // single sector. An 8-sector stream gives 1..7, end, end, then the table-sector mark at 9.
    for (std::size_t k = 0; k + 1 < streamSectors; ++k)
        Put32(fat, static_cast<std::uint32_t>(k + 1));
    Put32(fat, kEndOfChain);
    Put32(fat, kEndOfChain);  // the directory
    for (std::size_t k = 0; k < fatSectors; ++k)
        Put32(fat, kFatSector);
    while (fat.size() < fatSectors * kSector)
        Put32(fat, kFreeSector);

    Bytes file = std::move(header);
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), directory.begin(), directory.end());
    file.insert(file.end(), fat.begin(), fat.end());
    return file;
}

}  // namespace

std::vector<std::uint8_t> SingleColumnWorkbook(const std::string& sheetName, const std::vector<std::string>& texts)
{
    if (sheetName.empty() || sheetName.size() > 31)
        throw std::invalid_argument("sheet name must have 1 to 31 characters");
    if (texts.size() > kXlsMaxRows)
        throw std::invalid_argument("too many rows for one sheet");
    std::vector<Bytes> strings;
    std::vector<std::optional<std::uint32_t>> cells;
    for (const std::string& text : texts) {
        if (Utf8Length(text) > kXlsMaxTextChars)
            throw std::invalid_argument("text longer than 15 characters: " + text);
        // Empty texts become BLANK cells and take no string-table entry; the others each get their
        // own entry in order, so duplicates are stored twice.
        if (text.empty()) {
            cells.emplace_back();
            continue;
        }
        cells.emplace_back(static_cast<std::uint32_t>(strings.size()));
        strings.push_back(SstString(Utf16(text)));
    }
    std::size_t sheetOffsetAt = 0;
    Bytes stream = Globals(sheetName, strings, sheetOffsetAt);
    // The globals' size is the stream position where the worksheet's BOF starts, which BOUNDSHEET
    // must hold.
    Set32(stream, sheetOffsetAt, static_cast<std::uint32_t>(stream.size()));
    const Bytes sheet = Worksheet(cells);
    stream.insert(stream.end(), sheet.begin(), sheet.end());
    return CompoundFile(std::move(stream));
}

void WriteSingleColumnWorkbook(const std::string& path, const std::string& sheetName,
                               const std::vector<std::string>& texts)
{
    // All validation and building happen before the disk is touched, so a throwing input leaves no
    // file behind.
    const Bytes bytes = SingleColumnWorkbook(sheetName, texts);
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) {
            std::remove(temporary.c_str());
            throw std::runtime_error("cannot write " + path);
        }
    }
    // rename replaces any existing file at path; readers see the old file or the complete new one,
    // never a partial write.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace ostrevan
