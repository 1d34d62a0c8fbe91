/*
 * Reads an operator's blacklist workbook, either in this process through FreeXL or by spawning a
 * separate reader program and decoding what it writes to a pipe, and writes a list back through
 * the single-column writer. ReadBlacklistWorkbook opens the file, selects the sheet and passes its
 * rows to CheckBlacklistRows through a callback that turns the 1-based row number into FreeXL's
 * 0-based index. ReadBlacklistWorkbookApart runs the reader on the path, gathers its standard
 * output within a time and size bound, and rebuilds a BlacklistImport with DecodeBlacklistImport,
 * the inverse of EncodeBlacklistImport. Both paths report a file that cannot be opened before any
 * parsing.
 */
#include "blacklist_workbook.h"

#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "code_page.h"
#include "xls_writer.h"

namespace ostrevan {

namespace {

// These texts become BlacklistImport::error and are shown to the operator unchanged; the reader
// process passes them across inside 'E' records.
constexpr const char* kNotFound = "选择的Excel文件不存在，请重新选择！";
constexpr const char* kBadFormat = "黑名单文件格式不正确，请重新选择！";
constexpr const char* kTooMany = "设置的黑名单数过多，请将黑名单数减少至4000以内！";

// One workbook opened with FreeXL, closed when it goes.
class FreeXlWorkbook {
public:
    explicit FreeXlWorkbook(const std::string& path)
    {
        // freexl_open can leave a handle behind even when it fails, so it is closed and cleared
        // here; IsOpen then gives false and the destructor does nothing.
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
        // The k <= 0xFFFF bound keeps the cast to unsigned short from wrapping onto an earlier
        // sheet. The first sheet whose name matches wins, and its dimensions are kept for Rows and
        // Row.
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
        // Unreadable cells and empty texts are dropped, so a row whose only text is in column C
        // gives one entry, just like a row with text in column A.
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
            // "%.15g" prints a whole double such as 12345678.0 as "12345678", with no fraction or
            // trailing zeros, so numeric serials come out as plain digits.
            std::snprintf(number, sizeof number, "%.15g", cell.value.double_value);
            return number;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            // Dates and times are taken in their text form; a null text pointer becomes an empty
            // string, which Row then drops.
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
    // The count is checked before any row is read, so a sheet of 4001 rows is refused with
    // kTooMany and row is never called.
    if (rowCount > kBlacklistMaxRows) {
        result.error = kTooMany;
        return result;
    }
    // k runs from 1 to rowCount inclusive, the same 1-based numbering used by row and longRows.
    for (std::size_t k = 1; k <= rowCount; ++k) {
        const std::vector<std::string> cells = row(k);
        // A row with two non-empty cells refuses the whole sheet, and the entries gathered so far
        // are discarded.
        if (cells.size() > 1) {
            result.error = kBadFormat;
            result.list.clear();
            return result;
        }
        // Empty rows leave no gap in list, but k still counts them, so a long text in sheet row 7
        // is reported as 7 even when rows 3 to 5 are empty.
        if (cells.empty() || cells.front().empty())
            continue;
        // The length is measured with Utf8Length, not the byte size. A long row is noted and its
        // text is still kept in list.
        if (Utf8Length(cells.front()) > kBlacklistMaxChars)
            result.longRows.push_back(k);
        result.list.push_back(cells.front());
    }
    return result;
}

BlacklistImport ReadBlacklistWorkbook(const std::string& path)
{
    BlacklistImport result;
    // The stream only tests that the path opens for reading, so a file that exists but cannot be
    // read also gets kNotFound.
    if (!std::ifstream(path, std::ios::binary)) {
        result.error = kNotFound;
        return result;
    }
    FreeXlWorkbook workbook(path);
    // A file that FreeXL cannot parse and a workbook without the sheet get the same kBadFormat
    // refusal.
    if (!workbook.IsOpen() || !workbook.SelectSheet(kBlacklistSheet)) {
        result.error = kBadFormat;
        return result;
    }
    // The lambda holds workbook by reference. CheckBlacklistRows calls it before returning, so the
    // workbook outlives every call.
    return CheckBlacklistRows(workbook.Rows(), [&workbook](std::size_t k) {
        return workbook.Row(static_cast<unsigned int>(k - 1));
    });
}

namespace {

// Bounds of one reader run.
constexpr std::size_t kReaderOutputLimit = 64u << 20;
// The 30 seconds bound the whole run, not each read: RunReader computes one deadline and waits
// only for the time left.
constexpr auto kReaderTimeLimit = std::chrono::seconds(30);

// A record is the kind byte, the length as four little-endian bytes, then the text; a 300-byte
// text gets the length bytes 0x2C 0x01 0x00 0x00.
void PutRecord(std::string& out, char kind, const std::string& text)
{
    out.push_back(kind);
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>(length >> (8 * k)));
    out += text;
}

// What became of one reader run: the reader's whole output, or nothing when
// it failed, said too much or took too long (it is then stopped); or why it
// could not be started at all.
struct ReaderRun {
    std::optional<std::string> output;
    std::optional<std::string> notStarted;
};

// The dynamic loader's exit status when the program it loads cannot run.
constexpr int kLoaderFailed = 127;

std::string ReaderNotStartedText(const std::string& readerPath, const std::string& reason)
{
    return "无法启动黑名单读取程序：" + readerPath + "（" + reason + "）";
}

ReaderRun RunReader(const std::string& readerPath, const std::string& path)
{
    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The dup2 file action gives the child a copy
    // of the write end as standard output without that flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {std::nullopt, ReaderNotStartedText(readerPath, std::strerror(errno))};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string program = readerPath;
    std::string argument = path;
    // posix_spawn takes non-const char pointers, so writable copies of both strings are passed;
    // the empty envp starts the reader with no environment.
    char* argv[] = {program.data(), argument.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, readerPath.c_str(), &actions, nullptr, argv, envp);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return {std::nullopt, ReaderNotStartedText(readerPath, std::strerror(spawned))};
    }

    std::string output;
    bool complete = false;
    const auto end = std::chrono::steady_clock::now() + kReaderTimeLimit;
    // Once output grows past 64 MiB the loop ends with complete still false, and the child is
    // killed.
    while (output.size() <= kReaderOutputLimit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait{pipeEnds[0], POLLIN, 0};
        // The poll timeout is the time left before the deadline; after EINTR the loop recomputes
        // it instead of restarting the full 30 seconds.
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[65536];
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Only end of file counts as complete; a read error or a timeout leaves complete
            // false.
            complete = got == 0;
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    // A child cut off for time or size is killed first, so the waitpid below cannot block on a
    // stalled reader.
    if (!complete)
        ::kill(child, SIGKILL);
    int status = 0;
    // waitpid is retried on EINTR so the child is always reaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Status 127 is set apart as a start failure; the reader's own failures return 1 or 2.
    if (complete && WIFEXITED(status) && WEXITSTATUS(status) == kLoaderFailed)
        return {std::nullopt, ReaderNotStartedText(readerPath, "exit status 127")};
    // A crash by signal, any other non-zero exit, or an incomplete read gives an empty ReaderRun,
    // which the caller refuses as kBadFormat.
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return {output, std::nullopt};
}

}  // namespace

BlacklistImport ReadBlacklistWorkbookApart(const std::string& path, const std::string& readerPath)
{
    BlacklistImport result;
    if (!std::ifstream(path, std::ios::binary)) {
        result.error = kNotFound;
        return result;
    }
    const ReaderRun run = RunReader(readerPath, path);
    if (run.notStarted) {
        result.error = run.notStarted;
        return result;
    }
    // Output that does not decode is refused as kBadFormat. A decoded import can still carry the
    // reader's own refusal, such as kTooMany, in error.
    const std::optional<BlacklistImport> decoded =
        run.output ? DecodeBlacklistImport(*run.output) : std::optional<BlacklistImport>();
    if (!decoded) {
        result.error = kBadFormat;
        return result;
    }
    return *decoded;
}

// Records go out as the error first, then long rows, then list entries; DecodeBlacklistImport
// accepts them in any order.
std::string EncodeBlacklistImport(const BlacklistImport& result)
{
    std::string out;
    if (result.error)
        PutRecord(out, 'E', *result.error);
    for (const std::size_t row : result.longRows)
        PutRecord(out, 'L', std::to_string(row));
    for (const std::string& entry : result.list)
        PutRecord(out, 'T', entry);
    return out;
}

std::optional<BlacklistImport> DecodeBlacklistImport(std::string_view bytes)
{
    BlacklistImport result;
    while (!bytes.empty()) {
        // Fewer than five bytes cannot hold a kind and a length, so a truncated tail refuses the
        // whole output.
        if (bytes.size() < 5)
            return std::nullopt;
        const char kind = bytes[0];
        std::uint32_t length = 0;
        for (int k = 0; k < 4; ++k)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1 + static_cast<std::size_t>(k)])) << (8 * k);
        bytes.remove_prefix(5);
        // A length running past the end of the bytes refuses the whole output as well.
        if (length > bytes.size())
            return std::nullopt;
        std::string text(bytes.substr(0, length));
        bytes.remove_prefix(length);
        // Only the first 'E' is taken; a second one falls through to the last branch and makes the
        // output undecodable.
        if (kind == 'E' && !result.error) {
            result.error = std::move(text);
        } else if (kind == 'L') {
            // Allowing only digits keeps std::stoul from throwing or accepting signs and spaces.
            // At most nine digits (999999999) fit even a 32-bit unsigned long.
            if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            result.longRows.push_back(std::stoul(text));
        } else if (kind == 'T') {
            result.list.push_back(std::move(text));
        } else {
            return std::nullopt;
        }
    }
    return result;
}

std::string LongRowMessage(std::size_t row)
{
    char text[128];
    // snprintf truncates the message if it would ever exceed 128 bytes, so the buffer cannot
    // overflow.
    std::snprintf(text, sizeof text, "黑名单文件中第%zu行冠字号格式不对，位数过多！", row);
    return text;
}

void WriteBlacklistWorkbook(const std::string& path, const std::vector<std::string>& list)
{
    try {
        // An invalid_argument from the writer is rethrown as runtime_error, as the header
        // promises; other exceptions pass through unchanged.
        WriteSingleColumnWorkbook(path, kBlacklistSheet, list);
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(error.what());
    }
}

}  // namespace ostrevan
