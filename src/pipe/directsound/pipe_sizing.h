#pragma once
// The sizes of an adaptive pipe's ring, from the request and the device's
// frame size.

#include <cstdint>

namespace audiopipe::directsound {

struct PipeSizes {
    std::uint32_t bufferLength = 0;    // L, frames per write
    std::uint32_t bufferCount = 0;     // C, buffers queued ahead of the device
    std::uint32_t extraLimit = 0;      // M, the most extra buffers
    std::uint32_t ringBytes = 0;       // (C + M + 2) x L x frameBytes
    std::int64_t writesPerWindow = 0;  // writes in about half a second
    bool capacityShortfall = false;    // C (and L) had to be reduced
};

// frameBytes: 4 x device channels, at least 4. sampleRate: 1 to 4294967295
// Hz. L is the requested length, at least 1; C the requested count, at least
// 1; M the buffers in 100 ms, rounded half up. When C + 2 buffers would pass
// DirectSound's largest buffer (0x0FFFFFFF bytes), M is 0 and C is what fits,
// at least 1, L shrinking too when even three buffers do not fit; otherwise M
// shrinks to what fits beside C + 2 buffers.
PipeSizes computePipeSizes(double sampleRate, std::uint32_t frameBytes,
                           std::uint32_t requestedLength, std::uint32_t requestedCount);

}  // namespace audiopipe::directsound
