#include "input_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzzsupport {

InputFile::InputFile(const char* name)
{
    char pattern[] = "/tmp/fuzz-input-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        std::abort();
    folder_ = pattern;
    path_ = folder_ + "/" + name;
}

InputFile::~InputFile()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

const std::string& InputFile::Write(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    return path_;
}

}  // namespace fuzzsupport
