#pragma once

// The parameter schemes of KVXParaConfig.ini: their names, and one scheme
// turned into the machine's settings body.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "config_files.h"
#include "machine_frames.h"

namespace ostrevan {

// Names beyond this many are not read, so that a broken count cannot stall
// the program.
inline constexpr int kMaxSchemeCount = 9999;

// Index / 方案个数 and 方案名称1 ... 方案名称N, appended in file order. False
// when schemePath is "" or the count is not above 0.
bool ReadSchemeNames(const std::string& schemePath, int& count, std::vector<std::string>& names);

// Shows a message to the operator (a message box with an OK button).
using SchemeMessageSink = std::function<void(const std::string&)>;

// Writes the fixed fields and every key of the scheme's section into body,
// which the caller zeroed. The first value outside its range is shown
// through showMessage and ends the parse with false; a missing scheme file
// gives false without a message.
bool ParseScheme(const CONFIG_PATHS& paths, std::span<std::uint8_t, kSettingsBodySize> body,
                 const std::string& schemeName, const SchemeMessageSink& showMessage);

}  // namespace ostrevan
