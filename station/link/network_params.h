#pragma once

#include <array>
#include <string>

namespace ostrevan {

// Where the machine is reached: read from the configuration and handed to
// both channels when the network starts. Texts are UTF-8.
struct NETWORK_PARAMS {
    std::string ipAddress;  // dotted IPv4 text of the machine
    std::string ipMask;
    std::string ipGateway;
    std::array<std::string, 3> spare;  // left empty
    int commandPort = 0;
    int dataPort = 0;
};

}  // namespace ostrevan
