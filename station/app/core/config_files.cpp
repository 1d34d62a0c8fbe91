/*
 * Reads and writes the named keys of config.ini and the scheme file through PrivateProfile or the
 * single-key ReadProfile/WriteProfile helpers. Each reader loads the file afresh and falls back to
 * a built-in default for a missing key. Writers that change several keys load the whole profile,
 * set the values and save, returning the save's result. The local helpers build numbered key
 * names, limit values to a range, and parse the hexadecimal RC4 keys, which replace the caller's
 * key only when the whole text parses.
 */
#include "config_files.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "code_page.h"
#include "private_profile.h"

namespace ostrevan {

namespace {

// Buffer lengths in characters, the terminator included.
constexpr std::size_t kPathChars = 260;
// Sixteen characters hold a dotted IPv4 address of up to 15 characters and its terminator.
constexpr std::size_t kAddressChars = 16;
constexpr std::size_t kWaveTypeChars = 10;
constexpr std::size_t kSendTypeChars = 2;
// Seven characters hold a six-character yymmdd folder name and its terminator.
constexpr std::size_t kDateChars = 7;
constexpr std::size_t kSchemeNameChars = 256;

bool CanOpenForReading(const std::string& path)
{
    std::error_code error;
    // The error_code overload keeps a missing path from throwing. The file must be a regular file
    // and actually open, so a folder or an unreadable file fails.
    return std::filesystem::is_regular_file(path, error) && std::ifstream(path, std::ios::binary).is_open();
}

std::string Numbered(std::string_view stem, int number)
{
    return std::string(stem) + std::to_string(number);
}

// Type00 ... Type21.
std::string TwoDigitNumbered(std::string_view stem, int number)
{
    // Example: 5 gives "Type05" and 12 gives "Type12".
    return std::string(stem) + (number < 10 ? "0" : "") + std::to_string(number);
}

int InRangeOrZero(int value, int highest)
{
    // Example: with highest 3, a value of 5 or −1 becomes 0, and 2 stays 2.
    return value >= 0 && value <= highest ? value : 0;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ReadKey(const std::string& path, std::string_view keyName, Rc4Key& key)
{
    const auto text = PrivateProfile::Load(path).Value("FileKeys", keyName);
    // A missing key returns true and leaves the caller's key untouched.
    if (!text)
        return true;
    if (text->size() != 2 * key.size())
        return false;
    // Digits go into a separate array first, so a bad digit anywhere leaves the caller's key
    // unchanged. Each pair is read high nibble first, so "1F" becomes 31.
    Rc4Key parsed{};
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const int high = HexValue((*text)[2 * i]);
        const int low = HexValue((*text)[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        parsed[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    key = parsed;
    return true;
}

}  // namespace

bool CheckConfigFiles(const std::string& configFolder, CONFIG_PATHS& paths)
{
    // Both paths are set even when the result is false.
    paths.configFile = configFolder + "/config.ini";
    paths.schemeFile = configFolder + "/KVXParaConfig.ini";
    if (!CanOpenForReading(paths.schemeFile))
        paths.schemeFile.clear();
    // Only config.ini decides the result; an unreadable scheme file just empties its path.
    return CanOpenForReading(paths.configFile);
}

std::string SettingsNotWrittenText(const std::string& path)
{
    return "无法写入配置文件：" + path + "\n设置未保存！";
}

bool ReadSerialOption(const std::string& path, std::string& comName)
{
    comName = ReadProfileString(path, "SerialOption", "ComName", "", kPathChars);
    return true;
}

int ReadMaxNotes(const std::string& path)
{
    return ReadProfileInt(path, "MaxRMBOption", "MaxRMB", 200);
}

bool WriteSerialOption(const std::string& path, const std::string& comName)
{
    return WriteProfileString(path, "SerialOption", "ComName", comName);
}

bool ReadNetworkParams(const std::string& path, NETWORK_PARAMS& params)
{
    const PrivateProfile profile = PrivateProfile::Load(path);
    // Each address is limited to kAddressChars, including the terminator.
    params.ipAddress = profile.ReadString("NetworkOption", "IP Address", "192.168.8.131", kAddressChars);
    params.ipMask = profile.ReadString("NetworkOption", "IP Mask", "255.255.255.0", kAddressChars);
    params.ipGateway = profile.ReadString("NetworkOption", "IP GateWay", "192.168.8.254", kAddressChars);
    // spare is zeroed on every read rather than taken from the file.
    params.spare = {};
    params.commandPort = profile.ReadInt("Network Param", "CMD TCP Port", 2001);
    params.dataPort = profile.ReadInt("Network Param", "Data TCP Port", 2049);
    return true;
}

bool WriteNetworkOption(const std::string& path, const NETWORK_PARAMS& params)
{
    // Only the three addresses are set, so the two ports in the file keep whatever they held.
    PrivateProfile profile = PrivateProfile::Load(path);
    profile.SetValue("NetworkOption", "IP Address", params.ipAddress);
    profile.SetValue("NetworkOption", "IP Mask", params.ipMask);
    profile.SetValue("NetworkOption", "IP GateWay", params.ipGateway);
    return profile.Save(path);
}

bool ReadDignetOption(std::vector<RHEOSTAT_ITEM>& items, const std::string& path)
{
    const PrivateProfile profile = PrivateProfile::Load(path);
    items.clear();
    for (int channel = 1; channel <= 6; ++channel) {
        const std::string name = Numbered("DIR", channel);
        // Each of DIR1 to DIR6 defaults to 1 when absent.
        items.push_back({name, profile.ReadInt("DignetOption", name, 1)});
    }
    return true;
}

bool WriteDignetOption(const std::string& path, const std::vector<RHEOSTAT_ITEM>& items)
{
    // An empty list returns false without loading or saving the file.
    if (items.empty())
        return false;
    PrivateProfile profile = PrivateProfile::Load(path);
    for (const RHEOSTAT_ITEM& item : items)
        profile.SetValue("DignetOption", item.name, std::to_string(item.value));
    return profile.Save(path);
}

// Builds 6 IR, 6 DIR, 7 EIR and 9 sensor items, 28 in all. This order matches the item indices the
// debug page fills from the machine state.
void BuildRheostatItems(std::vector<RHEOSTAT_ITEM>& items)
{
    items.clear();
    for (int i = 1; i <= 6; ++i)
        items.push_back({Numbered("IR", i), 1});
    for (int i = 1; i <= 6; ++i)
        items.push_back({Numbered("DIR", i), 1});
    for (int i = 1; i <= 7; ++i)
        items.push_back({Numbered("EIR", i), 1});
    for (const char* name : {"BM", "HD", "LM", "RM", "LSM", "RSM", "UV", "UVL", "UVR"})
        items.push_back({name, 1});
}

bool ReadSaveOptions(SAVE_OPTIONS& options, const std::string& path)
{
    const PrivateProfile profile = PrivateProfile::Load(path);
    options.saveWave = profile.ReadInt("RunCashOption", "SaveWave", 1);
    options.saveCisImg = profile.ReadInt("RunCashOption", "SaveCISImg", 1);
    options.saveSerialInfo = profile.ReadInt("RunCashOption", "SaveSerialInfo", 1);
    options.savePath = profile.ReadString("RunCashOption", "SavePath", "", kPathChars);
    options.rgbSavePath = profile.ReadString("RunCashOption", "RGBSavePath", "", kPathChars);
    return true;
}

bool ReadRgbSavePathNarrow(const std::string& path, std::span<char, 260> buffer)
{
    const std::string text = ReadProfileString(path, "RunCashOption", "RGBSavePath", "", kPathChars);
    // On a negative conversion result the whole buffer is zeroed, so no partial path reaches the
    // data channel.
    if (WideToAnsi(text, buffer) < 0) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        return false;
    }
    return true;
}

bool ReadWaveDataTypes(std::vector<std::string>& types, const std::string& path)
{
    const PrivateProfile profile = PrivateProfile::Load(path);
    for (int i = 0; i < 22; ++i)
        types.push_back(profile.ReadString("WaveDataType", TwoDigitNumbered("Type", i), "", kWaveTypeChars));
    return true;
}

bool ReadSendDataTypes(std::vector<int>& types, const std::string& path)
{
    const PrivateProfile profile = PrivateProfile::Load(path);
    types.clear();
    for (int i = 0; i < 4; ++i)
        types.push_back(ParseDecimal(profile.ReadString("SendDataType", Numbered("Type", i), "0", kSendTypeChars)));
    return true;
}

bool WriteSendDataTypes(const std::string& path, int type0, int type1, int type2, int type3)
{
    PrivateProfile profile = PrivateProfile::Load(path);
    const std::array<int, 4> types{type0, type1, type2, type3};
    for (int i = 0; i < 4; ++i)
        profile.SetValue("SendDataType", Numbered("Type", i), std::to_string(types[static_cast<std::size_t>(i)]));
    return profile.Save(path);
}

bool ReadCisAdjustOption(const std::string& path, CIS_ADJUST_OPTION& option)
{
    const PrivateProfile profile = PrivateProfile::Load(path);
    // Example: CISInterval=5 in the file reads as 0.
    option.cisInterval = InRangeOrZero(profile.ReadInt("CISAdjustOption", "CISInterval", 0), 3);
    option.ampere = InRangeOrZero(profile.ReadInt("CISAdjustOption", "Ampere", 0), 1);
    option.cisType = InRangeOrZero(profile.ReadInt("CISAdjustOption", "CISType", 0), 3);
    return true;
}

bool WriteCisAdjustOption(const CIS_ADJUST_OPTION& option, const std::string& path)
{
    PrivateProfile profile = PrivateProfile::Load(path);
    profile.SetValue("CISAdjustOption", "CISInterval", std::to_string(option.cisInterval));
    profile.SetValue("CISAdjustOption", "Ampere", std::to_string(option.ampere));
    profile.SetValue("CISAdjustOption", "CISType", std::to_string(option.cisType));
    return profile.Save(path);
}

bool ReadUpgradeFilePath(const std::string& path, std::string& upgradeFile)
{
    upgradeFile = ReadProfileString(path, "UpgradeFilePath", "UpFilePath", "", kPathChars);
    return true;
}

bool WriteUpgradeFilePath(const std::string& path, const std::string& upgradeFile)
{
    return WriteProfileString(path, "UpgradeFilePath", "UpFilePath", upgradeFile);
}

bool ReadLocalConfigFile(const std::string& path, std::string& localConfig)
{
    localConfig = ReadProfileString(path, "LocalConfig", "CfgFile", "", kPathChars);
    return true;
}

bool WriteLocalConfigFile(const std::string& path, const std::string& localConfig)
{
    return WriteProfileString(path, "LocalConfig", "CfgFile", localConfig);
}

bool ReadRetainFolders(std::vector<std::string>& folders, const std::string& path)
{
    const PrivateProfile profile = PrivateProfile::Load(path);
    folders.clear();
    for (int i = 1; i <= 3; ++i)
        folders.push_back(profile.ReadString("RetainFolder", Numbered("Folder", i), "", kDateChars));
    return true;
}

bool UpdateRetainFolders(const std::string& path, const std::string& today)
{
    // ReadRetainFolders always gives exactly three entries, missing ones empty, so folders[0] and
    // folders[1] below are in range.
    std::vector<std::string> folders;
    ReadRetainFolders(folders, path);
    // The match is an exact string comparison, so today's folder is never listed twice.
    if (std::find(folders.begin(), folders.end(), today) != folders.end())
        return true;
    PrivateProfile profile = PrivateProfile::Load(path);
    // The list shifts down one place: old Folder2 moves to Folder3, old Folder1 to Folder2, and
    // today becomes Folder1. Example: {A, B, C} with today D becomes {D, A, B}, and C is dropped.
    profile.SetValue("RetainFolder", "Folder3", folders[1]);
    profile.SetValue("RetainFolder", "Folder2", folders[0]);
    profile.SetValue("RetainFolder", "Folder1", today);
    return profile.Save(path);
}

bool ReadSchemeName(const std::string& path, std::string& name)
{
    name = ReadProfileString(path, "KVXParaName", "name", "", kSchemeNameChars);
    return true;
}

bool WriteSchemeName(const std::string& path, const std::string& name)
{
    return WriteProfileString(path, "KVXParaName", "name", name);
}

bool ReadUpgradeFileKey(const std::string& path, Rc4Key& key)
{
    return ReadKey(path, "UpgradeFileKey", key);
}

bool ReadImageFileKey(const std::string& path, Rc4Key& key)
{
    return ReadKey(path, "ImageFileKey", key);
}

}  // namespace ostrevan
