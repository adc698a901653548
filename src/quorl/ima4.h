#pragma once
// IMA ADPCM block decoders for the two IMA4 buffer formats. Pure functions on
// caller memory; safe on any thread, allocate nothing.

#include <cstdint>

namespace quorl {

// One mono block: 36 bytes in, 65 signed 16-bit samples out. Bytes 0-1 hold
// the first sample (also the initial predictor), bytes 2-3 the initial step
// index (signed; clamped to 0..88 before each use), bytes 4-35 eight 32-bit
// little-endian words of eight nibbles each, lowest nibble first.
// Each nibble n: delta = step * (2 * (n & 7) + 1) / 8 (the product formed
// first, truncated toward zero), negated when n & 8; the predictor saturates
// to 16 bits and is the sample; the index moves by the standard adjustment.
void decodeIma4MonoBlock(const std::uint8_t* block, std::int16_t* out) noexcept;

// One stereo block: 72 bytes in, 130 samples out, planar: samples 0-64 of
// the first channel, then samples 0-64 of the second. Bytes 0-3 and 4-7 are
// the two channels' headers; bytes 8-71 are eight pairs of 32-bit words, the
// first channel's nibbles followed by the second channel's.
void decodeIma4StereoBlock(const std::uint8_t* block, std::int16_t* out) noexcept;

namespace detail {

// One channel's running decoder: predictor and step index.
struct Ima4Channel {
    std::int32_t predictor;
    std::int32_t index;
};

// Decodes one nibble, updating the channel, and returns the new sample.
std::int16_t decodeIma4Nibble(Ima4Channel& channel, unsigned nibble) noexcept;

}  // namespace detail

}  // namespace quorl
