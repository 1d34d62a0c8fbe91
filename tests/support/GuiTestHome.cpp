// Linked into every GUI test: Qt keeps the state of its own dialogs (the
// file dialog's history) under the user's configuration folder, so each
// test process gets configuration, cache and data folders of its own in a
// temporary folder, removed when the process ends.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class GuiTestHome {
public:
    GuiTestHome()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/gui-test-home-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder_ = pattern;
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            const std::filesystem::path place = folder_ / name;
            std::filesystem::create_directory(place);
            ::setenv(name, place.c_str(), 1);
        }
    }
    ~GuiTestHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    GuiTestHome(const GuiTestHome&) = delete;
    GuiTestHome& operator=(const GuiTestHome&) = delete;

private:
    std::filesystem::path folder_;
};

const GuiTestHome home;

}  // namespace
