#include "blacklist_workbook.h"

#include <freexl.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "xls_writer.h"

namespace ostrevan {

namespace {

constexpr const char* kNotFound = "选择的Excel文件不存在，请重新选择！";
constexpr const char* kBadFormat = "黑名单文件格式不正确，请重新选择！";
constexpr const char* kTooMany = "设置的黑名单数过多，请将黑名单数减少至4000以内！";

std::size_t CharCount(const std::string& text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// One workbook opened with FreeXL, closed when it goes.
class FreeXlWorkbook {
public:
    explicit FreeXlWorkbook(const std::string& path)
    {
        if (::freexl_open(path.c_str(), &m_Handle) != FREEXL_OK) {
            if (m_Handle != nullptr)
                ::freexl_close(m_Handle);
            m_Handle = nullptr;
        }
    }
    ~FreeXlWorkbook()
    {
        if (m_Handle != nullptr)
            ::freexl_close(m_Handle);
    }
    FreeXlWorkbook(const FreeXlWorkbook&) = delete;
    FreeXlWorkbook& operator=(const FreeXlWorkbook&) = delete;

    bool IsOpen() const { return m_Handle != nullptr; }

    // Makes the named sheet the active one; false when there is none.
    bool SelectSheet(const std::string& name)
    {
        unsigned int count = 0;
        if (::freexl_get_info(m_Handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
            return false;
        for (unsigned int k = 0; k < count && k <= 0xFFFF; ++k) {
            const char* sheet = nullptr;
            const auto index = static_cast<unsigned short>(k);
            if (::freexl_get_worksheet_name(m_Handle, index, &sheet) == FREEXL_OK && sheet != nullptr
                && name == sheet)
                return ::freexl_select_active_worksheet(m_Handle, index) == FREEXL_OK
                       && ::freexl_worksheet_dimensions(m_Handle, &m_Rows, &m_Columns) == FREEXL_OK;
        }
        return false;
    }

    std::size_t Rows() const { return m_Rows; }

    // The non-empty cells of row (0-based) as texts.
    std::vector<std::string> Row(unsigned int row) const
    {
        std::vector<std::string> cells;
        for (unsigned short column = 0; column < m_Columns; ++column) {
            FreeXL_CellValue cell;
            if (::freexl_get_cell_value(m_Handle, row, column, &cell) != FREEXL_OK)
                continue;
            std::string text = CellText(cell);
            if (!text.empty())
                cells.push_back(std::move(text));
        }
        return cells;
    }

private:
    static std::string CellText(const FreeXL_CellValue& cell)
    {
        char number[32];
        switch (cell.type) {
        case FREEXL_CELL_INT:
            std::snprintf(number, sizeof number, "%d", cell.value.int_value);
            return number;
        case FREEXL_CELL_DOUBLE:
            std::snprintf(number, sizeof number, "%.15g", cell.value.double_value);
            return number;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return cell.value.text_value != nullptr ? cell.value.text_value : "";
        default:
            return "";
        }
    }

    const void* m_Handle = nullptr;
    unsigned int m_Rows = 0;
    unsigned short m_Columns = 0;
};

}  // namespace

BlacklistImport CheckBlacklistRows(std::size_t rowCount,
                                   const std::function<std::vector<std::string>(std::size_t)>& row)
{
    BlacklistImport result;
    if (rowCount > kBlacklistMaxRows) {
        result.error = kTooMany;
        return result;
    }
    for (std::size_t k = 1; k <= rowCount; ++k) {
        const std::vector<std::string> cells = row(k);
        if (cells.size() > 1) {
            result.error = kBadFormat;
            result.list.clear();
            return result;
        }
        if (cells.empty() || cells.front().empty())
            continue;
        if (CharCount(cells.front()) > kBlacklistMaxChars)
            result.longRows.push_back(k);
        result.list.push_back(cells.front());
    }
    return result;
}

BlacklistImport ReadBlacklistWorkbook(const std::string& path)
{
    BlacklistImport result;
    if (!std::ifstream(path, std::ios::binary)) {
        result.error = kNotFound;
        return result;
    }
    FreeXlWorkbook workbook(path);
    if (!workbook.IsOpen() || !workbook.SelectSheet(kBlacklistSheet)) {
        result.error = kBadFormat;
        return result;
    }
    return CheckBlacklistRows(workbook.Rows(), [&workbook](std::size_t k) {
        return workbook.Row(static_cast<unsigned int>(k - 1));
    });
}

std::string LongRowMessage(std::size_t row)
{
    char text[128];
    std::snprintf(text, sizeof text, "黑名单文件中第%zu行冠字号格式不对，位数过多！", row);
    return text;
}

void WriteBlacklistWorkbook(const std::string& path, const std::vector<std::string>& list)
{
    try {
        WriteSingleColumnWorkbook(path, kBlacklistSheet, list);
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(error.what());
    }
}

}  // namespace ostrevan
