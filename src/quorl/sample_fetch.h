#pragma once
// Decoding stored samples for the sample readers: raw values as floats
// (8-bit: byte - 128; 16-bit: the integer; mu-law: the 16-bit expansion;
// IMA4: the decoded 16-bit sample; float and double: the stored value). The
// buffer's sampleScale brings them to -1..1.
//
// The fetchers are small value types built per buffer visit; the IMA4 ones
// keep the last decoded block. Render thread; no allocation.

#include <cstdint>
#include <cstring>

#include "quorl/buffer.h"
#include "quorl/ima4.h"
#include "quorl/mulaw.h"

namespace quorl {

// One frame of a stereo mu-law, multichannel mu-law, multichannel 16-bit or
// multichannel float buffer into `out` (the buffer's channel count floats).
void fetchStereoMuLaw(const Buffer& buffer, std::uint32_t frame, float* out) noexcept;
void fetchFrameMuLaw(const Buffer& buffer, std::uint32_t frame, float* out) noexcept;
void fetchFrame16(const Buffer& buffer, std::uint32_t frame, float* out) noexcept;
void fetchFrameFloat(const Buffer& buffer, std::uint32_t frame, float* out) noexcept;

namespace detail {

inline float loadPcm8(const std::uint8_t* p) noexcept {
    return static_cast<float>(static_cast<int>(*p) - 128);
}
inline float loadPcm16(const std::uint8_t* p) noexcept {
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    return static_cast<float>(v);
}
inline float loadFloat(const std::uint8_t* p) noexcept {
    float v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline float loadDouble(const std::uint8_t* p) noexcept {
    double v;
    std::memcpy(&v, p, sizeof(v));
    return static_cast<float>(v);
}
inline float loadMuLaw(const std::uint8_t* p) noexcept {
    return static_cast<float>(kMuLawExpansion[*p]);
}

// Mono fetchers: operator()(frame) -> raw value.
template <float (*Load)(const std::uint8_t*), std::uint32_t Bytes>
struct MonoFetch {
    const std::uint8_t* data;
    float operator()(std::uint32_t frame) const noexcept {
        return Load(data + std::size_t{frame} * Bytes);
    }
};
using MonoPcm8 = MonoFetch<loadPcm8, 1>;
using MonoPcm16 = MonoFetch<loadPcm16, 2>;
using MonoFloat = MonoFetch<loadFloat, 4>;
using MonoDouble = MonoFetch<loadDouble, 8>;
using MonoMuLaw = MonoFetch<loadMuLaw, 1>;

struct MonoIma4 {
    explicit MonoIma4(const std::uint8_t* blocks) noexcept : data(blocks) {}
    const std::uint8_t* data;
    std::uint32_t cachedBlock = UINT32_MAX;
    std::int16_t samples[65];  // the cached block, decoded
    float operator()(std::uint32_t frame) noexcept {
        const std::uint32_t block = frame / kIma4FramesPerBlock;
        if (block != cachedBlock) {
            decodeIma4MonoBlock(data + std::size_t{block} * kIma4MonoBlockBytes, samples);
            cachedBlock = block;
        }
        return samples[frame - block * kIma4FramesPerBlock];
    }
};

// Multichannel fetchers: frame(index, out) writes `channels` raw values.
// Channels = 0 takes the count at run time.
template <float (*Load)(const std::uint8_t*), std::uint32_t Bytes, std::uint32_t Channels>
struct MultiFetch {
    const std::uint8_t* data;
    std::uint32_t channels;  // used when Channels is 0
    std::uint32_t count() const noexcept { return Channels != 0 ? Channels : channels; }
    void frame(std::uint32_t index, float* out) const noexcept {
        const std::uint32_t n = count();
        const std::uint8_t* p = data + std::size_t{index} * n * Bytes;
        for (std::uint32_t c = 0; c < n; ++c) {
            out[c] = Load(p + c * Bytes);
        }
    }
};

struct StereoIma4 {
    explicit StereoIma4(const std::uint8_t* blocks) noexcept : data(blocks) {}
    const std::uint8_t* data;
    std::uint32_t cachedBlock = UINT32_MAX;
    std::int16_t samples[130];  // the cached block, decoded (planar)
    std::uint32_t count() const noexcept { return 2; }
    void frame(std::uint32_t index, float* out) noexcept {
        const std::uint32_t block = index / kIma4FramesPerBlock;
        if (block != cachedBlock) {
            decodeIma4StereoBlock(data + std::size_t{block} * kIma4StereoBlockBytes, samples);
            cachedBlock = block;
        }
        const std::uint32_t k = index - block * kIma4FramesPerBlock;
        out[0] = samples[k];
        out[1] = samples[65 + k];
    }
};

}  // namespace detail

}  // namespace quorl
