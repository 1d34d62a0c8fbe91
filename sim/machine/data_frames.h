#pragma once

// Frames of the machine's data port, built as the machine sends them.

#include <cstdint>
#include <string>

#include "machine_state.h"

namespace machinesim {

// The 16-byte head (magic, length, sequence, type) and the payload.
Bytes DataFrame(std::uint16_t type, const Bytes& payload, std::uint16_t sequence = 0);
// Appends a frame of payload to a batch, numbered by where it starts.
void AppendFrame(Bytes& batch, std::uint16_t type, const Bytes& payload);
// Stores value little-endian at offset of bytes.
void PutU32(Bytes& bytes, std::size_t offset, std::uint32_t value);

// A 52-byte note result: serial text, denomination, direction, edition, the
// batch's first index, this note's index, error type.
Bytes NoteResultPayload(const std::string& serial, std::uint32_t denomination, std::uint32_t firstIndex,
                        std::uint32_t index, std::uint32_t errorType = 0);
// An image: index, height, width, a spare word, the scale, then the pixels.
Bytes ImagePayload(std::uint32_t index, std::uint32_t width, std::uint32_t height, float scale,
                   const Bytes& pixels);
// A serial-number image: the image head, then the record of column words
// (a 10-byte head of zeros, one 32-bit word per column of the row rounded up
// to a multiple of 8, bit y set where row y is set). rows holds width x
// height bytes, non-zero where a pixel is set; height is at most 32.
Bytes SerialImagePayload(std::uint32_t index, std::uint32_t width, std::uint32_t height, float scale,
                         const Bytes& rows);
// A payload of size bytes starting with word at offset, the rest counting up.
Bytes PayloadWithWord(std::size_t size, std::size_t offset, std::uint32_t word);

// A batch as the machine pushes it while notes run: for each note its
// result, its waveform and its serial-number image, then the work end.
Bytes SampleBatch(std::uint32_t notes);

}  // namespace machinesim
