#pragma once

// The fixed blocks and small rules the frame builds its machine requests
// and texts from.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "machine_frames.h"

namespace ostrevan {

// Word 1 = 1050, everything else 0.
POTENTIOMETER_BLOCK InitPotentiometerBlock();
// All zero except the potentiometer block's word 1050 and its six record
// states 2 (settled).
MACHINE_STATE InitMachineState();
// All zero except words 1 and 7 = -1 (unknown).
DEVICE_STATUS ClearedDeviceStatus();

// Whether two settings bodies agree in the bytes a scheme sets: 36 to 135.
bool SchemeBytesEqual(std::span<const std::uint8_t, kSettingsBodySize> a,
                      std::span<const std::uint8_t, kSettingsBodySize> b);

// A learning result flag from the machine's (result, count) pair: result 0
// gives 1 (good) when count > 0 else 2, result 1 gives 1 when count > 0
// else 3, any other result 1.
std::int32_t LearningFlag(std::int32_t result, std::int32_t count);

// A text with one number, such as "设置的最大人民币数：%d" (format is the
// program's own, never outside text).
std::string FormatNumber(const char* format, int value);

// "SN: ABCD EFGH IJKL" for ABCDEFGHIJKL: the number's characters in groups
// of four (at least three groups, empty ones at the end of a shorter
// number; a longer one shows whole).
std::string SerialNumberText(const std::string& number);

}  // namespace ostrevan
