#pragma once

// Batches as the machine pushes them while notes run, with everything the
// running-notes page shows: for each note its waveform (22 sensor channels
// as the machine encodes them), its serial-number image as column words,
// its CIS images of both sides, its full images of both sides and then its
// result; last the work end.

#include <cstdint>
#include <string>

#include "machine_state.h"

namespace machinesim {

// The channel codes of the 22 sensor curves, in curve order.
inline constexpr std::uint32_t kWaveChannelCodes[22] = {88, 16, 72, 64, 80, 32, 26, 25, 27, 24, 28,
                                                        31, 58, 57, 56, 60, 62, 63, 61, 59, 48, 40};
inline constexpr std::uint32_t kWaveSamples = 100;
inline constexpr std::uint32_t kFlatWaveAdc = 2048;          // curve 0: 2500 mV throughout
inline constexpr std::uint32_t kShortWaveSamples = 3;        // curve 21: a short list
inline constexpr std::uint32_t kWrappingWheel[4] = {4090, 4095, 3, 9};  // curve 2's first code-wheel counts
inline constexpr std::uint32_t kFullImageWidth = 2160;
inline constexpr std::uint32_t kFullImageHeight = 360;
inline constexpr std::uint32_t kCisImageWidth = 720;
inline constexpr std::uint32_t kCisImageRows = 720;  // sent at scale 2: 360 rows kept
inline constexpr float kCisImageScale = 2.0f;
inline constexpr std::uint32_t kSerialImageWidth = 156;
inline constexpr std::uint32_t kSerialImageHeight = 32;
inline constexpr std::size_t kWorkEndBytes = 49752;

// The ADC value of curve k at sample i: curve 0 flat, curve 1 a ramp from 0
// to 4095, the others a shape that moves with the note.
std::uint32_t WaveAdcValue(std::uint32_t curve, std::uint32_t sample, std::uint32_t note);
// A waveform payload: the 24-byte head (note index at 4, the word kept in
// the wave index at 16, the wave flag at 20) and the sample pairs.
Bytes WavePayload(std::uint32_t note, std::uint32_t waveFlag = 1);
// A serial-number image record: a 10-byte head, then one column word per
// column of the width rounded up to 8 (bit y = row y).
Bytes SerialColumnWordPayload(std::uint32_t index, std::uint32_t note);
// The grey level of a full image's pixel, so that a test can check what the
// viewer shows.
std::uint8_t FullImagePixel(int side, std::uint32_t x, std::uint32_t y, std::uint32_t note);

struct RunningBatchOptions {
    std::uint32_t notes = 10;
    bool waves = true;
    bool images = true;      // serial-number and CIS images
    bool fullImages = true;  // 0x0B0D and 0x0B0E
};
// The index of a batch's first note, which every note record carries: a
// running batch numbers its notes from 0, a type-in batch from 1.
inline constexpr std::uint32_t kRunningFirstIndex = 0;
inline constexpr std::uint32_t kTypeInFirstIndex = 1;
// Notes, waves and images are numbered from 0, so the batch opens with the
// first note's waveform.
Bytes RunningBatch(const RunningBatchOptions& options);
// A type-in batch: results only; every third note's serial is "ERROR" (the
// machine could not read it).
Bytes TypeInBatch(std::uint32_t notes);
// The serial the batches give their n-th note (n from 1).
std::string BatchSerial(std::uint32_t note);

}  // namespace machinesim
