// The scheme parser on any scheme file: the names it lists, and each of the
// first few schemes turned into a settings body.

#include "input_file.h"
#include "scheme_parser.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::InputFile input("KVXParaConfig.ini");
    const std::string& path = input.Write(data, size);
    int count = 0;
    std::vector<std::string> names;
    if (!ostrevan::ReadSchemeNames(path, count, names))
        names.clear();
    names.push_back("标准");
    ostrevan::CONFIG_PATHS paths{"", path};
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
        std::array<std::uint8_t, ostrevan::kSettingsBodySize> body{};
        ostrevan::ParseScheme(paths, body, names[i], [](const std::string&) {});
    }
    return 0;
}
