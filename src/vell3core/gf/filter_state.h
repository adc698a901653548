#pragma once
// The running state of one filter use (a source's direct path, one send, one
// reverb filter) for the kernels of filter_kernel.h. Render thread only.

#include <cstdint>

namespace vell3::gf {

struct FilterState {
    // Channels one state can filter.
    static constexpr std::int32_t kMaxChannels = 8;

    // Four floats per channel: first order keeps the high-frequency stage in
    // float 0 and the low-frequency stage in float 2; second order uses
    // floats 0-1 and 2-3.
    alignas(16) float history[4 * kMaxChannels] = {};
    std::int32_t cachedChannels = -1;  // channel count of the last call, -1 after reset
    float currentGain = 1.0f;          // ramped values reached by the last call
    float currentGainHF = 1.0f;
    float currentGainLF = 1.0f;

    // Zero history, no cached channel count, current gains 1.
    void reset() noexcept {
        for (float& h : history) {
            h = 0.0f;
        }
        cachedChannels = -1;
        currentGain = 1.0f;
        currentGainHF = 1.0f;
        currentGainLF = 1.0f;
    }
};

}  // namespace vell3::gf
