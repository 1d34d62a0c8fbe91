/*
 * Builds data-port frames as byte vectors. DataFrame puts a FRAME_HEADER in front of a payload,
 * AppendFrame chains such frames into one batch, and the payload builders place words at fixed
 * offsets through PutU32. SampleBatch combines these into, for each note, a result, a waveform and
 * a serial-image frame, followed by one closing work-end frame.
 */
#include "data_frames.h"

#include <cstring>

#include "machine_frames.h"

namespace machinesim {

Bytes DataFrame(std::uint16_t type, const Bytes& payload, std::uint16_t sequence)
{
    // Only length, sequence and code are set here; the other head fields keep FRAME_HEADER's own
    // initial values.
    ostrevan::FRAME_HEADER header;
    header.length = static_cast<std::uint32_t>(payload.size());
    header.sequence = sequence;
    header.code = type;
    Bytes frame(sizeof header);
    std::memcpy(frame.data(), &header, sizeof header);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

void AppendFrame(Bytes& batch, std::uint16_t type, const Bytes& payload)
{
    // The sequence is the batch size before this frame, cut to 16 bits. Example: the first frame
    // gets 0, and a second frame after a 16-byte head and a 52-byte payload gets 68.
    const Bytes frame = DataFrame(type, payload, static_cast<std::uint16_t>(batch.size()));
    batch.insert(batch.end(), frame.begin(), frame.end());
}

void PutU32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    // No bounds check: offset + 4 must not exceed the size of bytes.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

Bytes NoteResultPayload(const std::string& serial, std::uint32_t denomination, std::uint32_t firstIndex,
                        std::uint32_t index, std::uint32_t errorType)
{
    Bytes payload(52, 0);
    // Serials longer than 16 bytes are cut and shorter ones stay zero-padded; bytes 20 to 27 and
    // 36 to 39 stay zero.
    std::memcpy(payload.data(), serial.data(), std::min<std::size_t>(serial.size(), 16));
    PutU32(payload, 16, denomination);
    PutU32(payload, 28, firstIndex);
    PutU32(payload, 32, index);
    PutU32(payload, 40, errorType);
    return payload;
}

Bytes ImagePayload(std::uint32_t index, std::uint32_t width, std::uint32_t height, float scale, const Bytes& pixels)
{
    Bytes payload(20, 0);
    PutU32(payload, 0, index);
    // Height is stored before width; bytes 12 to 15 stay zero.
    PutU32(payload, 4, height);
    PutU32(payload, 8, width);
    std::memcpy(payload.data() + 16, &scale, sizeof scale);
    payload.insert(payload.end(), pixels.begin(), pixels.end());
    return payload;
}

Bytes SerialImagePayload(std::uint32_t index, std::uint32_t width, std::uint32_t height, float scale,
                         const Bytes& rows)
{
    constexpr std::size_t kColumnWordsAt = 10;
    // Example: width 156 rounds up to 160 columns, so the record is 10 + 640 = 650 bytes and its
    // last 4 column words stay zero.
    const std::size_t columns = (std::size_t{width} + 7) / 8 * 8;
    Bytes record(kColumnWordsAt + 4 * columns, 0);
    for (std::size_t x = 0; x < width; ++x) {
        std::uint32_t word = 0;
        for (std::size_t y = 0; y < height && y < 32; ++y)
            word |= rows.at(y * width + x) != 0 ? 1u << y : 0u;
        PutU32(record, kColumnWordsAt + 4 * x, word);
    }
    return ImagePayload(index, width, height, scale, record);
}

Bytes PayloadWithWord(std::size_t size, std::size_t offset, std::uint32_t word)
{
    Bytes payload(size);
    for (std::size_t k = 0; k < size; ++k)
        payload[k] = static_cast<std::uint8_t>(k);
    PutU32(payload, offset, word);
    return payload;
}

Bytes SampleBatch(std::uint32_t notes)
{
    constexpr std::uint32_t kSerialWidth = 156;
    constexpr std::uint32_t kSerialHeight = 32;
    Bytes batch;
    for (std::uint32_t n = 0; n < notes; ++n) {
        // Ten-character serials: AB10000000, AB10000001, and so on.
        const std::string serial = "AB" + std::to_string(10000000 + n);
        AppendFrame(batch, 0x0B01, NoteResultPayload(serial, 100, 0, n));
        // A 4096-byte waveform that carries the note index at offset 4.
        AppendFrame(batch, 0x0B02, PayloadWithWord(4096, 4, n));
        // Dark strokes that move with the note: the image of a code being read.
        Bytes rows(static_cast<std::size_t>(kSerialWidth) * kSerialHeight);
        for (std::size_t k = 0; k < rows.size(); ++k)
            rows[k] = (k % kSerialWidth + k / kSerialWidth + n) % 6 < 2 ? 1 : 0;
        AppendFrame(batch, 0x0B04, SerialImagePayload(n, kSerialWidth, kSerialHeight, 1.0f, rows));
    }
    // The work end carries the note count at offset 0.
    AppendFrame(batch, 0x0B03, PayloadWithWord(64, 0, notes));
    return batch;
}

}  // namespace machinesim
