#pragma once

// Settings records that the configuration reads and the link takes.

#include <string>

namespace ostrevan {

// The machine's addresses and the two TCP ports (NetworkOption and Network
// Param of config.ini).
struct NETWORK_PARAMS {
    std::string ipAddress;
    std::string ipMask;
    std::string ipGateway;
    std::string reserved1;  // the three further texts stay empty
    std::string reserved2;
    std::string reserved3;
    int cmdTcpPort = 0;
    int dataTcpPort = 0;
};

// What is saved while notes run (RunCashOption of config.ini).
struct SAVE_OPTIONS {
    int saveWave = 0;
    int saveCisImg = 0;
    int saveSerialInfo = 0;
    std::string savePath;
    std::string rgbSavePath;
};

}  // namespace ostrevan
