#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "machine_frames.h"

namespace ostrevan {

// Source of code 0x0D02: two words, then a run of bytes taken from elsewhere.
struct BYTE_RUN_SOURCE {
    std::uint32_t word0 = 0;
    std::uint32_t word1 = 0;
    const std::uint8_t* address = nullptr;
    std::uint32_t length = 0;
};

// The capture selector written behind a CIS parameter block when it is 0 or
// more; set by each capture request. Process-wide, -1 at start.
void SetCaptureSelector(std::int32_t selector);
std::int32_t CaptureSelector();

// Writes the header (magic, length, sequence, code, words A and B) into
// output, then lays out the payload that the code takes from source. 0 for a
// code the codec knows, -1 for any other (the header is written all the
// same) and for a frame that does not fit output (nothing but the header is
// written then).
int BuildCommandFrame(const void* source, std::span<std::uint8_t> output, const FRAME_HEADER& header);

}  // namespace ostrevan
