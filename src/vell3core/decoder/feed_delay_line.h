#pragma once
// Delays one output channel's feed (LFE or dialogue) by the transformer's
// start latency, so that it reaches the speaker together with the decoded
// field, whose window may start before its filters' time zero. A line whose
// feed vanishes keeps running on silence, so the samples still inside it
// play out.
//
// Owned by the thread that decodes; allocation only in the constructor.

#include <cstdint>

#include "math/generic_vector.h"

namespace vell3 {

class FeedDelayLine {
public:
    // A zeroed ring of the smallest power of two above `delay` frames (1 for
    // 0, 16 for 8). Throws slib::OutOfMemoryException.
    explicit FeedDelayLine(std::uint32_t delay);

    // For frame i < frames: the ring takes gain x samples[i] `delay` frames
    // ahead, and output[i * stride + channel] += the ring's current frame.
    // Marks the line used.
    void mixInto(float* output, std::uint32_t stride, std::uint32_t channel, std::uint32_t frames,
                 const float* samples, float gain) noexcept;

    // The same with silence going in: what is left in the ring plays out.
    // Leaves the used mark alone.
    void runSilent(float* output, std::uint32_t stride, std::uint32_t channel,
                   std::uint32_t frames) noexcept;

    std::uint32_t getDelay() const noexcept { return delay; }
    std::uint32_t getRingLength() const noexcept { return ring.getLength(); }

    bool used = false;  // a feed arrived in the current block

private:
    hcml::GenericVector<float> ring;
    std::uint32_t mask = 0;
    std::uint32_t writeIndex = 0;
    std::uint32_t delay = 0;
};

}  // namespace vell3
