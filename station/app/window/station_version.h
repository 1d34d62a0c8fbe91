#pragma once

// The station's version, as its About box and --version show it.
namespace ostrevan {
inline constexpr const char* kStationVersion = "1.0.2164";
}
