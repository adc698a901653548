#pragma once
// The table of the forty sample formats that buffers accept. Every size,
// frame and byte computation on a buffer, the channel layout the renderer
// places it with and the scale that brings its decoded samples to -1..1 come
// from here. Read-only constant data; safe on any thread.

#include <cstdint>

namespace quorl {

// How one sample is stored.
enum class SampleEncoding : std::int32_t {
    Pcm8,     // unsigned byte, 128 is zero
    Pcm16,    // signed 16-bit little-endian
    Float32,  // IEEE single precision
    Double,   // IEEE double precision
    MuLaw,    // one G.711 mu-law byte, expanded to 16 bits
    Ima4,     // IMA ADPCM blocks of 65 frames
};

struct SampleFormatInfo {
    std::int32_t format;       // the AL format constant
    const char* token;         // the format's name in diagnostics
    std::int32_t channels;     // channels per frame
    std::int32_t arrayType;    // standard source array; 0 for mono formats
    std::uint32_t frameBytes;  // bytes per frame; for IMA4 bytes per block of 65 frames
    float sampleScale;         // 2^-7, 2^-15 or 1.0
    std::int32_t bits;         // reported as AL_BITS: 8, 16 or 0
    SampleEncoding encoding;
};

// Frames in one IMA4 block, mono or stereo.
inline constexpr std::uint32_t kIma4FramesPerBlock = 65;
// Bytes of one IMA4 block: 36 mono, 72 stereo.
inline constexpr std::uint32_t kIma4MonoBlockBytes = 36;
inline constexpr std::uint32_t kIma4StereoBlockBytes = 72;

// The table entry of an AL format, or null for a value outside the table.
const SampleFormatInfo* findSampleFormat(std::int32_t format) noexcept;

// The whole table, in the order of the AL values (40 entries).
const SampleFormatInfo* sampleFormatTable() noexcept;
std::uint32_t sampleFormatCount() noexcept;

}  // namespace quorl
