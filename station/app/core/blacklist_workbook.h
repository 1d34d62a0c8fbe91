#pragma once

// The blacklist as the operator keeps it: an Excel workbook (".xls") with a
// sheet "BlackList" of one column, one serial number per row, the first in
// row 1. Read with FreeXL, written with our own writer (xls_writer.h). The
// writer makes a fresh workbook with that one sheet.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevan {

inline constexpr const char* kBlacklistSheet = "BlackList";
inline constexpr std::size_t kBlacklistMaxRows = 4000;
inline constexpr std::size_t kBlacklistMaxChars = 15;

// What an import makes of a workbook.
struct BlacklistImport {
    // The refusal shown to the operator; nothing is sent then.
    std::optional<std::string> error;
    // Rows (1-based) whose text is longer than kBlacklistMaxChars, each told
    // to the operator; their texts stay in the list (the machine refuses it).
    std::vector<std::size_t> longRows;
    // The non-empty rows' texts in sheet order.
    std::vector<std::string> list;
};

// The checks of an import over rowCount rows, row(k) giving the non-empty
// cell texts of row k (1-based). More than kBlacklistMaxRows rows are
// refused before any row is read.
BlacklistImport CheckBlacklistRows(std::size_t rowCount,
                                   const std::function<std::vector<std::string>(std::size_t)>& row);

// Reads path (opened read-only) and checks its sheet "BlackList", in this
// process.
BlacklistImport ReadBlacklistWorkbook(const std::string& path);

// The same in a process of its own, the reader program at readerPath
// (kBlacklistReaderName, next to the station's program): a workbook that
// crashes or stalls the reader is refused as one of the wrong format
// instead of taking the station with it. A reader that cannot be started
// (missing, not executable) is refused with a text naming its path.
inline constexpr const char* kBlacklistReaderName = "ostrevan2-blacklist-reader";
BlacklistImport ReadBlacklistWorkbookApart(const std::string& path, const std::string& readerPath);

// How the reader hands its result over: records of a kind byte ('E' error,
// 'L' long row, 'T' list entry), a 32-bit little-endian length and that many
// bytes (the text, or the row number in decimal). Nothing when the bytes
// are not such records.
std::string EncodeBlacklistImport(const BlacklistImport& result);
std::optional<BlacklistImport> DecodeBlacklistImport(std::string_view bytes);

// The message for a row longer than kBlacklistMaxChars.
std::string LongRowMessage(std::size_t row);

// Writes the list into a new workbook at path (entry k in row k). Throws
// std::runtime_error with a clear text when it cannot.
void WriteBlacklistWorkbook(const std::string& path, const std::vector<std::string>& list);

}  // namespace ostrevan
