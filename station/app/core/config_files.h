#pragma once

// The station's two settings files under <base>/config: config.ini (the
// port, the machine's addresses, limits, save options, calibration options,
// last files, retained folders, chosen scheme) and the optional scheme list
// KVXParaConfig.ini. Nothing is cached: every reader reads the file when it
// is called, so what one dialog writes the next reader sees. The program
// never creates either file.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cipher_keys.h"
#include "network_params.h"
#include "save_options.h"

namespace ostrevan {

// The full paths of both files; an empty scheme path means there is no
// scheme file.
struct CONFIG_PATHS {
    std::string configFile;
    std::string schemeFile;
};

struct CIS_ADJUST_OPTION {
    int cisInterval = 0;  // 0 ... 3
    int ampere = 0;       // 0 ... 1
    int cisType = 0;      // 0 ... 3
};

// One potentiometer channel and its value.
struct RHEOSTAT_ITEM {
    std::string name;
    int value = 0;
};

// The scheme name that stands for "no scheme".
inline constexpr std::string_view kNoScheme = "不配置";

// What the operator is told when a settings file (config.ini or the
// program's own) could not be written: nothing was changed as if it had.
std::string SettingsNotWrittenText(const std::string& path);

// Builds both paths in configFolder. False when config.ini cannot be opened
// for reading; the scheme path becomes "" when the scheme file cannot.
bool CheckConfigFiles(const std::string& configFolder, CONFIG_PATHS& paths);

// SerialOption / ComName: the device name of the console port under /dev
// ("ttyUSB0") or a full device path.
bool ReadSerialOption(const std::string& path, std::string& comName);
bool WriteSerialOption(const std::string& path, const std::string& comName);

// MaxRMBOption / MaxRMB: the most notes a batch holds (200 when not set).
int ReadMaxNotes(const std::string& path);

// NetworkOption (addresses) and Network Param (ports); the network menu
// writes the three addresses only.
bool ReadNetworkParams(const std::string& path, NETWORK_PARAMS& params);
bool WriteNetworkOption(const std::string& path, const NETWORK_PARAMS& params);

// DignetOption / DIR1 ... DIR6.
bool ReadDignetOption(std::vector<RHEOSTAT_ITEM>& items, const std::string& path);
bool WriteDignetOption(const std::string& path, const std::vector<RHEOSTAT_ITEM>& items);

// The 28 potentiometer channels of the debug page, each with value 1.
void BuildRheostatItems(std::vector<RHEOSTAT_ITEM>& items);

// RunCashOption.
bool ReadSaveOptions(SAVE_OPTIONS& options, const std::string& path);

// RGBSavePath as GBK text with its NUL, for the data channel. False, with an
// empty buffer, when the path has no GBK form or does not fit: a cut path
// would name another folder.
bool ReadRgbSavePathNarrow(const std::string& path, std::span<char, 260> buffer);

// WaveDataType / Type00 ... Type21, appended in key order, empty ones too.
bool ReadWaveDataTypes(std::vector<std::string>& types, const std::string& path);

// SendDataType / Type0 ... Type3: the codes of the images the machine sends.
bool ReadSendDataTypes(std::vector<int>& types, const std::string& path);
bool WriteSendDataTypes(const std::string& path, int type0, int type1, int type2, int type3);

// CISAdjustOption; a value outside its range reads as 0.
bool ReadCisAdjustOption(const std::string& path, CIS_ADJUST_OPTION& option);
bool WriteCisAdjustOption(const CIS_ADJUST_OPTION& option, const std::string& path);

bool ReadUpgradeFilePath(const std::string& path, std::string& upgradeFile);
bool WriteUpgradeFilePath(const std::string& path, const std::string& upgradeFile);
bool ReadLocalConfigFile(const std::string& path, std::string& localConfig);
bool WriteLocalConfigFile(const std::string& path, const std::string& localConfig);

// RetainFolder / Folder1 ... Folder3: the last three days the program ran,
// newest first, as yymmdd.
bool ReadRetainFolders(std::vector<std::string>& folders, const std::string& path);
// Puts today (yymmdd) in front unless it is one of the three already.
bool UpdateRetainFolders(const std::string& path, const std::string& today);

// KVXParaName / name: the chosen scheme, or kNoScheme.
bool ReadSchemeName(const std::string& path, std::string& name);
bool WriteSchemeName(const std::string& path, const std::string& name);

// FileKeys / UpgradeFileKey and ImageFileKey: the RC4 keys of upgrade files
// and .mp8 image files as 512 hexadecimal digits. A missing key leaves the
// given key as it is (the built-in default); a key that is not 512 hex
// digits leaves it too and returns false.
bool ReadUpgradeFileKey(const std::string& path, Rc4Key& key);
bool ReadImageFileKey(const std::string& path, Rc4Key& key);

}  // namespace ostrevan
