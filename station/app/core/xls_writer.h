#pragma once

// A small writer of Excel 97-2003 workbooks (".xls": BIFF8 records in a
// compound file): one worksheet whose column A holds a list of texts, text
// k in row k (an empty text leaves its cell empty). Enough for the
// blacklist; no formats, numbers or formulas.

#include <cstdint>
#include <string>
#include <vector>

namespace ostrevan {

// Longest text a cell may hold here.
inline constexpr std::size_t kXlsMaxTextChars = 15;
// Rows of one sheet.
inline constexpr std::size_t kXlsMaxRows = 65536;

// The workbook's bytes. Throws std::invalid_argument when a text is not
// valid UTF-8 or is longer than kXlsMaxTextChars characters, there are more than
// kXlsMaxRows texts, or the sheet
// name is empty or longer than 31 characters.
std::vector<std::uint8_t> SingleColumnWorkbook(const std::string& sheetName, const std::vector<std::string>& texts);

// Writes the workbook to path through a temporary file in the same folder,
// so that a failed write leaves an existing file as it was. Throws
// std::invalid_argument as above, std::runtime_error when it cannot write.
void WriteSingleColumnWorkbook(const std::string& path, const std::string& sheetName,
                               const std::vector<std::string>& texts);

}  // namespace ostrevan
