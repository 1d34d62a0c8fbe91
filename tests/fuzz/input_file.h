#pragma once

// One temporary file per fuzzing process, rewritten for every input, for
// the readers that take a path.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

class InputFile {
public:
    explicit InputFile(const char* name);  // the file's name in a fresh folder
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& Write(const std::uint8_t* data, std::size_t size);

private:
    std::string folder_;
    std::string path_;
};

}  // namespace fuzzsupport
