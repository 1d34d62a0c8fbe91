#pragma once

// The machine's two contact image sensors (side Y and side U) as the CIS
// calibration sees them: a capture 2160 columns wide whose brightness
// follows the parameter block the station sent with it (the gap of each
// third's setting pair, the level word of each segment, the gain and offset
// of each column), over white paper or over the empty note path, with a
// fixed column pattern, seeded noise and faults a test can inject.

#include <chrono>
#include <cstdint>
#include <vector>

#include "machine_frames.h"

namespace machinesim {

// One third of one sensor whose chip gives no signal at all (a broken chip
// or its cable): it reads 0 in every capture, but for strayPixels pixels of
// 1 spread over its segments.
struct DarkThird {
    int side = -1;   // 0 Y, 1 U; -1 none
    int third = -1;  // 0 first, 1 middle, 2 last
    int strayPixels = 0;
};

struct CisSensorFaults {
    std::vector<int> deadColumns;  // capture columns that see no light (both sides)
    std::vector<int> hotYColumns;  // capture columns of side Y whose black level is 40
    int outlierBlock = -1;         // 72-column block of the middle third ...
    int outlierCount = 28;         // ... whose first columns see 40 % less light
    int darkYSegment = -1;         // segment (0 to 2) of side Y's middle and last third that stays dark
    DarkThird darkThird;
    bool failCapture = false;      // the machine drops the connection instead of sending the image
    bool failUpload = false;       // the same for an upload of the parameters
};

struct CisSensor {
    static constexpr int kWidth = 2160;

    bool sixteenMega = false;  // the fitted sensors: 16M ones are three times as bright
    bool whitePaper = false;   // white paper on the note path, lid closed
    int height = 360;  // as the machine captures
    std::uint32_t seed = 1;
    CisSensorFaults faults;
    std::chrono::milliseconds captureDelay{0};  // before each image goes out
    int captures = 0;
};

// The capture (u32 width, u32 height, the Y image, the U image) for the
// block and the selector it came with (1 and more: colour light).
std::vector<std::uint8_t> CaptureCis(CisSensor& sensor, const ostrevan::CIS_PARAMETERS& block,
                                     std::int32_t selector);

}  // namespace machinesim
