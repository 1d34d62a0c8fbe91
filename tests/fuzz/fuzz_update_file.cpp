// ReadUpdateFile on any bytes: either a clear refusal, or a file whose code
// buffer covers the header's code length in whole, zero-filled sectors.

#include "UpdateFile.h"

#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const brimvo::UpdateFile update = brimvo::ReadUpdateFile(in, "input");
        const std::uint32_t length = update.Header.CodeLength();
        if (size != 384 + length || length == 0 || length > brimvo::UpdateCodeMaxBytes ||
            update.Code.size() != std::size_t{update.CodeSectorCount()} * 512 || update.Code.size() < length)
            std::abort();
        for (std::size_t i = length; i < update.Code.size(); ++i)
            if (update.Code[i] != 0)
                std::abort();
    } catch (const brimvo::UpdateFileError&) {
    }
    return 0;
}
