#pragma once

// The settings page's network settings as the operator sees them: the texts
// of its controls, the block they come from and go back to, and the local
// configuration file an operator can load them from.

#include <array>
#include <optional>
#include <string>

#include "machine_frames.h"

namespace ostrevan {

// The protocol radio buttons in order; -1 when none is checked.
inline constexpr int kNoProtocol = -1;
inline constexpr int kProtocolCount = 4;

// Texts of the page's controls (UTF-8).
struct NetSettingsTexts {
    std::string fsnA;                 // 1148, with its fixed "/" characters
    std::string fsnB;                 // 1082
    std::array<std::string, 5> eap;   // region, branch, outlet, maker, machine
    int protocol = kNoProtocol;
    std::string machineIp;            // 1159
    std::string machineMask;          // 1160
    std::string machineGateway;       // 1161
    std::string serverIp;             // 1097
    std::string serverPort;           // 1098
    std::string mac;                  // 1147, "XX-XX-XX-XX-XX-XX"
};

// What the controls show for a block.
NetSettingsTexts TextsFromSettings(const NET_SETTINGS& settings);

// The block to save: base with the shown fields replaced by the texts (the
// server address also into bytes 32-35). On a text the machine cannot take
// it returns the message for the operator and out is untouched.
std::optional<std::string> SettingsFromTexts(const NET_SETTINGS& base, const NetSettingsTexts& texts,
                                             NET_SETTINGS& out);

// A zeroed block filled from an operator's local INI file (UTF-8 or GBK),
// with the MAC address taken from current.
NET_SETTINGS SettingsFromLocalConfig(const std::string& path, const NET_SETTINGS& current);

// The export path as the page uses it: ".xls" appended unless the path ends
// in "xls" (compared case-sensitively).
std::string ExportPathWithExtension(const std::string& path);

}  // namespace ostrevan
