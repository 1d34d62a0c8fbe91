// The station's INI layer on any settings file: read as the settings are
// read, a key set and the file saved beside it, then read back: the value
// set must be the value read, and every other value must stay as it was.

#include "input_file.h"
#include "private_profile.h"

#include <strings.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kSections[] = {"Network", "network", "运行参数", "", "Index"};
constexpr const char* kKeys[] = {"IP", "ip", "方案个数", "", "Data TCP Port"};

// The values of every section and key above but the one set (Network/IP in
// any case).
std::vector<std::optional<std::string>> OtherValues(const ostrevan::PrivateProfile& profile)
{
    std::vector<std::optional<std::string>> values;
    for (const char* section : kSections) {
        for (const char* key : kKeys) {
            if (::strcasecmp(section, "Network") != 0 || ::strcasecmp(key, "IP") != 0)
                values.push_back(profile.Value(section, key));
        }
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::InputFile input("settings.ini");
    using ostrevan::PrivateProfile;
    PrivateProfile profile = PrivateProfile::Load(input.Write(data, size));
    for (const char* section : kSections) {
        for (const char* key : kKeys) {
            profile.ReadString(section, key, "默认", 16);
            profile.ReadInt(section, key, -7);
        }
    }
    const auto before = OtherValues(profile);
    profile.SetValue("Network", "IP", "127.0.0.1");
    if (!profile.Save(input.Path()))
        return 0;
    const PrivateProfile reread = PrivateProfile::Load(input.Path());
    if (reread.Value("Network", "IP") != "127.0.0.1" || OtherValues(reread) != before)
        std::abort();
    return 0;
}
