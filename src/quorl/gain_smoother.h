#pragma once
// quorl::GainSmoother: applies the listener gain to a block without clicks.
// The gain moves exponentially, one factor per step of frames (2000 dB per
// second with the filter tables' ramp parameters), rises from silence through
// the floor and drops to silence once it passes below the floor. Render
// thread only; allocates nothing.

#include <cstdint>

#include "math/bus.h"
#include "math/float_tuple_vector.h"

namespace quorl {

class GainSmoother {
public:
    // Copies the processor flags; no history (current -1).
    GainSmoother() noexcept;

    // The ramp parameters: frames per step, factor per step up (down is its
    // inverse), and the floor from which a rising gain starts.
    void setRamp(std::int32_t stepFrames, float upFactor, float downFactor,
                 float floorGain) noexcept;

    // Multiplies `frames` frames of every channel of `bus` (the same gain for
    // every channel at each frame) by the smoothed gain towards `target`.
    void apply(hcml::ac::Bus& bus, float target) noexcept;
    // The same on one buffer.
    void apply(hcml::FloatTupleVector& buffer, float target) noexcept;
    // The same on `count` channels of `frames` frames (`tuples` four-sample
    // groups) each.
    void apply(float* const* channels, std::uint32_t count, std::uint32_t frames,
               std::uint32_t tuples, float target) noexcept;

    // Forgets the history: the next block jumps to its target.
    void forget() noexcept { current = -1.0f; }

    bool sse = false;
    bool sse2 = false;
    float current = -1.0f;  // gain reached; -1: no history
    std::int32_t step = 1;  // frames per step
    float up = 1.0f;
    float down = 1.0f;
    float floor = 0.001f;
};

}  // namespace quorl
