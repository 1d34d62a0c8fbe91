#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrevan {

// The device file of a configured console port: a name under /dev
// ("ttyUSB0", "pts/4") or a full path ("/dev/serial/by-id/..."). Nothing
// when it is empty or not a character device, so that a settings file can
// make the station open nothing but a terminal-like device.
std::optional<std::string> SerialDevicePath(std::string_view comName);

}  // namespace ostrevan
