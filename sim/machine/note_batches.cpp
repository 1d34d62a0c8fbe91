/*
 * Builds the byte streams a simulated machine pushes during a run. RunningBatch walks the notes in
 * order and, for each note, appends framed waveform, serial-number image, CIS image and full-image
 * payloads as its options allow, then the note's result; it closes with a work-end frame.
 * TypeInBatch sends only results and a zeroed work end. Waveform payloads interleave the 22
 * channels' sample pairs in time order, with curve 21 cut short. The pixel and ADC formulas are
 * exported so tests can recompute what a viewer should show.
 */
#include "note_batches.h"

#include "data_frames.h"

namespace machinesim {

namespace {

constexpr std::size_t kWaveHead = 24;
constexpr std::uint32_t kSampleRecord = 6;

std::uint32_t SamplesOf(std::uint32_t curve)
{
    // Curve 21 stops after kShortWaveSamples (3) samples; every other curve runs all kWaveSamples
    // (100).
    return curve == 21 ? kShortWaveSamples : kWaveSamples;
}

std::uint32_t CodeWheel(std::uint32_t curve, std::uint32_t sample)
{
    // Curve 2's first four samples take the fixed counts of kWrappingWheel, which pass 4095 and
    // restart near 0. Every other count is sample*41, kept to 12 bits; sample 10 gives 410.
    if (curve == 2 && sample < 4)
        return kWrappingWheel[sample];
    return (sample * 41) & 0xFFF;
}

Bytes CisImage(std::uint32_t index, int side)
{
    Bytes pixels(std::size_t{kCisImageWidth} * kCisImageRows);
    for (std::size_t y = 0; y < kCisImageRows; ++y)
        for (std::size_t x = 0; x < kCisImageWidth; ++x)
            pixels[y * kCisImageWidth + x] = static_cast<std::uint8_t>((x / 3 + y / 2 + index * 8 + side * 96) & 0xFF);
    return ImagePayload(index, kCisImageWidth, kCisImageRows, kCisImageScale, pixels);
}

Bytes FullImage(std::uint32_t index, int side)
{
    Bytes pixels(std::size_t{kFullImageWidth} * kFullImageHeight);
    for (std::uint32_t y = 0; y < kFullImageHeight; ++y)
        for (std::uint32_t x = 0; x < kFullImageWidth; ++x)
            pixels[std::size_t{y} * kFullImageWidth + x] = FullImagePixel(side, x, y, index);
    return ImagePayload(index, kFullImageWidth, kFullImageHeight, 1.0f, pixels);
}

}  // namespace

// Curve 1 ramps linearly: sample 50 gives 50*4095/99 = 2068, and sample 99 gives 4095. Other
// curves sit at curve*150 plus an offset below 900, so curve 20 at sample 0 of note 0 gives 3000.
std::uint32_t WaveAdcValue(std::uint32_t curve, std::uint32_t sample, std::uint32_t note)
{
    if (curve == 0)
        return kFlatWaveAdc;
    if (curve == 1)
        return sample * 4095 / (kWaveSamples - 1);
    return (curve * 150 + ((sample * 37 + note * 101) % 900)) & 0xFFF;
}

Bytes WavePayload(std::uint32_t note, std::uint32_t waveFlag)
{
    Bytes payload(kWaveHead, 0);
    PutU32(payload, 4, note);
    PutU32(payload, 16, 0x5A000000 | note);
    PutU32(payload, 20, waveFlag);
    // A zero wave flag sends the 24-byte head alone, with no sample pairs.
    if (waveFlag == 0)
        return payload;
    // Samples of all channels interleaved in time, as the machine records them.
    for (std::uint32_t sample = 0; sample < kWaveSamples; ++sample) {
        for (std::uint32_t curve = 0; curve < 22; ++curve) {
            if (sample >= SamplesOf(curve))
                continue;
            // Time counts every curve slot, including the slots curve 21 skips; sample 3 of curve
            // 0 is time 66. It sits above the 12-bit code-wheel count, and the largest value,
            // 2199, still fits after the shift.
            const std::uint32_t time = sample * 22 + curve;
            const std::uint32_t first = (time << 12) | CodeWheel(curve, sample);
            // The low 4 bits hold the record type 6, the channel code starts at bit 4, and the
            // 12-bit ADC value starts at bit 11.
            const std::uint32_t second =
                kSampleRecord | (kWaveChannelCodes[curve] << 4) | (WaveAdcValue(curve, sample, note) << 11);
            const std::size_t at = payload.size();
            // Each pair adds 8 bytes. A full payload holds 21*100+3 = 2103 pairs, which is 16824
            // bytes after the head.
            payload.resize(at + 8);
            PutU32(payload, at, first);
            PutU32(payload, at + 4, second);
        }
    }
    return payload;
}

Bytes SerialColumnWordPayload(std::uint32_t index, std::uint32_t note)
{
    Bytes rows(std::size_t{kSerialImageWidth} * kSerialImageHeight);
    for (std::uint32_t y = 0; y < kSerialImageHeight; ++y)
        for (std::uint32_t x = 0; x < kSerialImageWidth; ++x)
            rows[y * kSerialImageWidth + x] = (x / 4 + y / 4 + note) % 5 < 2 ? 1 : 0;
    return SerialImagePayload(index, kSerialImageWidth, kSerialImageHeight, 1.0f, rows);
}

std::uint8_t FullImagePixel(int side, std::uint32_t x, std::uint32_t y, std::uint32_t note)
{
    // Side Y: bands across; side U: one grey level, so its histogram has a
    // single full bin.
    if (side != 0)
        return static_cast<std::uint8_t>(100 + note % 50);
    return static_cast<std::uint8_t>((x / 40 + y + note) % 200);
}

std::string BatchSerial(std::uint32_t note)
{
    // Note 1 gives "AB10000001".
    return "AB" + std::to_string(10000000 + note);
}

Bytes RunningBatch(const RunningBatchOptions& options)
{
    Bytes batch;
    for (std::uint32_t k = 0; k < options.notes; ++k) {
        if (options.waves)
            AppendFrame(batch, 0x0B02, WavePayload(k));
        if (options.images) {
            AppendFrame(batch, 0x0B04, SerialColumnWordPayload(k, k));
            AppendFrame(batch, 0x0B05, CisImage(k, 0));
            AppendFrame(batch, 0x0B06, CisImage(k, 1));
        }
        if (options.fullImages) {
            AppendFrame(batch, 0x0B0D, FullImage(k, 0));
            AppendFrame(batch, 0x0B0E, FullImage(k, 1));
        }
        // Notes k = 6, 13, 20 and so on carry error 7; all the others carry 0.
        const std::uint32_t error = k % 7 == 6 ? 7 : 0;
        // Serials count from 1 while k counts from 0. The value passed alternates between 100 for
        // even k and 50 for odd k.
        Bytes note = NoteResultPayload(BatchSerial(k + 1), k % 2 ? 50 : 100, kRunningFirstIndex, kRunningFirstIndex + k, error);
        // These fields are written after NoteResultPayload, so they replace whatever it put at
        // bytes 20 and 24.
        PutU32(note, 20, k % 4);      // direction
        PutU32(note, 24, k % 2 ? 99 : 5);  // edition
        AppendFrame(batch, 0x0B01, note);
    }
    Bytes workEnd(kWorkEndBytes);
    for (std::size_t i = 0; i < workEnd.size(); ++i)
        workEnd[i] = static_cast<std::uint8_t>(i * 7);
    AppendFrame(batch, 0x0B03, workEnd);
    return batch;
}

Bytes TypeInBatch(std::uint32_t notes)
{
    Bytes batch;
    for (std::uint32_t n = 1; n <= notes; ++n)
        AppendFrame(batch, 0x0B01,
                    NoteResultPayload(n % 3 == 0 ? "ERROR" : BatchSerial(n), 100, kTypeInFirstIndex, kTypeInFirstIndex + n - 1));
    AppendFrame(batch, 0x0B03, Bytes(kWorkEndBytes, 0));
    return batch;
}

}  // namespace machinesim
