#include "AntiCopyDll.h"

#include <dlfcn.h>

namespace brimvo {

std::int32_t CallAntiCopyDll(const std::string& fileName, std::uint8_t* image, std::int32_t length,
                             std::uint32_t start, std::uint8_t* idBuffer, std::int32_t idLength)
{
    // Only a full path names one file; anything else would be searched for.
    if (fileName.empty() || fileName.front() != '/')
        return AntiCopyLoadFailed;
    void* library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return AntiCopyLoadFailed;
    void* symbol = dlsym(library, AntiCopyExportName);
    if (symbol == nullptr) {
        dlclose(library);
        return AntiCopyExportMissing;
    }
    const auto function = reinterpret_cast<AntiCopyFunction>(symbol);
    const std::int32_t result = function(image, length, start, idBuffer, idLength);
    dlclose(library);
    return result;
}

}  // namespace brimvo
