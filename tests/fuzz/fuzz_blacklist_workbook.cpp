// The blacklist import on any file: FreeXL opens it and our code finds the
// "BlackList" sheet, checks its row count and reads its rows. FreeXL reads
// from a path, so each input is written to a file of the run's own folder.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "blacklist_workbook.h"

namespace {

const std::string& InputPath()
{
    static const std::string path = [] {
        char folder[] = "/tmp/fuzz_blacklist_XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        return std::string(folder) + "/input.xls";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = InputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    const ostrevan::BlacklistImport result = ostrevan::ReadBlacklistWorkbook(path);
    if (!result.error && result.list.size() > ostrevan::kBlacklistMaxRows)
        std::abort();
    return 0;
}
