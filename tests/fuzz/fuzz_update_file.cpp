// ReadUpdateFile on any bytes: either a clear refusal, or a file whose code
// buffer covers the header's code length in whole, zero-filled sectors.

#include "UpdateFile.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One file per fuzzing process, rewritten for every input.
class InputFile {
public:
    InputFile()
    {
        char pattern[] = "/tmp/fuzz-vkp-XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0)
            std::abort();
        ::close(fd);
        path_ = pattern;
    }
    ~InputFile() { ::unlink(path_.c_str()); }

    const std::string& Write(const std::uint8_t* data, std::size_t size)
    {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0 || (size != 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)))
            std::abort();
        ::close(fd);
        return path_;
    }

private:
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static InputFile file;
    try {
        const brimvo::UpdateFile update = brimvo::ReadUpdateFile(file.Write(data, size));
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
