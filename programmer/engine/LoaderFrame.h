#pragma once

// Frame coding and block checksums of the loader link. Every byte of a frame
// has bit 7 set: data goes in groups of up to seven bytes, each group led by
// a header byte 0x80 that carries the groups' bit 7s (bit k for byte k).

#include <cstdint>

namespace brimvo {

// count + ceil(count / 7).
std::uint32_t EncodedLength(std::uint32_t count);
// Encodes count bytes of source into destination; returns the bytes written.
std::uint32_t EncodeFrame(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count);
// Decodes count data bytes; returns how many are still missing (0 = complete).
// A header or data byte with bit 7 clear ends the frame there.
std::uint32_t DecodeFrame(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count);
// XOR of count little-endian 32-bit words.
std::uint32_t XorWords(const std::uint8_t* words, std::uint32_t count);
// Adler-32 (1 for no data).
std::uint32_t Adler32(const std::uint8_t* bytes, std::uint32_t count);

}  // namespace brimvo
