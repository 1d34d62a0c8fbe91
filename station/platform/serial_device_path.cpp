#include "serial_device_path.h"

#include <sys/stat.h>

namespace ostrevan {

std::optional<std::string> SerialDevicePath(std::string_view comName)
{
    if (comName.empty())
        return std::nullopt;
    const std::string path = comName.front() == '/' ? std::string(comName) : "/dev/" + std::string(comName);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return std::nullopt;
    return path;
}

}  // namespace ostrevan
