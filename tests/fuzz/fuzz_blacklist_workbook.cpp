// The blacklist import around FreeXL. FreeXL itself runs in the reader
// program (a process of its own, because hostile workbooks trip it); what
// the station does with the reader's answer is fuzzed here: the answer is
// decoded, and a decoded answer must encode to bytes that decode to the same
// result. The decoded entries then go through the row checks as a sheet.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "blacklist_workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = ostrevan::DecodeBlacklistImport(bytes);
    if (!decoded)
        return 0;
    const auto again = ostrevan::DecodeBlacklistImport(ostrevan::EncodeBlacklistImport(*decoded));
    if (!again || again->error != decoded->error || again->longRows != decoded->longRows
        || again->list != decoded->list)
        std::abort();
    const auto& rows = decoded->list;
    const ostrevan::BlacklistImport checked = ostrevan::CheckBlacklistRows(
        rows.size(), [&rows](std::size_t k) { return std::vector<std::string>{rows.at(k - 1)}; });
    if (!checked.error && checked.list.size() > ostrevan::kBlacklistMaxRows)
        std::abort();
    return 0;
}
