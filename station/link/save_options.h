#pragma once

#include <string>

namespace ostrevan {

// What is saved while notes run (RunCashOption of config.ini).
struct SAVE_OPTIONS {
    int saveWave = 0;
    int saveCisImg = 0;
    int saveSerialInfo = 0;
    std::string savePath;
    std::string rgbSavePath;
};

}  // namespace ostrevan
