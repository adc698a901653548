/*
 * Scales audio blocks in place by a gain that walks towards a target in steps of whole frames. The
 * bus and single-buffer overloads both reduce to the channel-array overload, which does the work.
 * The gain reached is kept between calls, so consecutive blocks must pass through the same object
 * in order. Until there is a history, the first block takes its target at once.
 */
#include "quorl/gain_smoother.h"

#include <xmmintrin.h>

#include "math/cpu_features.h"

namespace quorl {

namespace {

// With sse, x must be 16-byte aligned: the first loop runs to an index divisible by 4, because
// _mm_load_ps and _mm_store_ps fault on unaligned addresses.
void scaleRange(float* x, std::uint32_t begin, std::uint32_t end, float g, bool sse) noexcept {
    std::uint32_t i = begin;
    if (sse) {
        for (; i < end && (i & 3u) != 0; ++i) {
            x[i] *= g;
        }
        const __m128 vg = _mm_set1_ps(g);
        for (; i + 4 <= end; i += 4) {
            _mm_store_ps(x + i, _mm_mul_ps(_mm_load_ps(x + i), vg));
        }
    }
    for (; i < end; ++i) {
        x[i] *= g;
    }
}

}  // namespace

GainSmoother::GainSmoother() noexcept : sse(hcml::cpuFeatures.sse), sse2(hcml::cpuFeatures.sse2) {}

void GainSmoother::setRamp(std::int32_t stepFrames, float upFactor, float downFactor,
                           float floorGain) noexcept {
    // A step below 1 would keep the ramp loop from advancing through the block.
    step = stepFrames < 1 ? 1 : stepFrames;
    up = upFactor;
    down = downFactor;
    floor = floorGain;
}

void GainSmoother::apply(hcml::ac::Bus& bus, float target) noexcept {
    // Without channel data the count is 0, yet the gain still walks as if the frames had been
    // played.
    apply(bus.channels, bus.channels ? bus.channelCount : 0, bus.frames, bus.tupleCount, target);
}

void GainSmoother::apply(hcml::FloatTupleVector& buffer, float target) noexcept {
    float* channel = buffer.data;
    apply(&channel, channel ? 1 : 0, buffer.length, buffer.tupleCount, target);
}

void GainSmoother::apply(float* const* channels, std::uint32_t count, std::uint32_t frames,
                         std::uint32_t tuples, float target) noexcept {
    const std::uint32_t samples = tuples * 4;
    if (current == -1.0f) {
        for (std::uint32_t c = 0; c < count; ++c) {
            scaleRange(channels[c], 0, samples, target, sse);
        }
        current = target;
        return;
    }
    float gain = current;
    std::uint32_t position = 0;
    const std::uint32_t stepFrames = static_cast<std::uint32_t>(step);
    bool walking = gain != target;
    // Only whole steps are walked. With 150 frames and a step of 64, two steps cover frames 0 to
    // 127 and the rest holds the gain reached.
    while (walking && position + stepFrames <= frames) {
        if (target < gain) {
            gain *= down;
            // Stops overshoot: from 1.0 with down 0.5 and target 0.3, the gain goes to 0.5, then
            // 0.25 is replaced by 0.3.
            if (gain < floor || gain <= target) {
                gain = target;
                walking = false;
            }
        } else if (gain < floor) {
            // Multiplying would never leave a gain of 0, so a rise starts at the floor, or ends at
            // once if the target is no higher.
            if (target > floor) {
                gain = floor;
            } else {
                gain = target;
                walking = false;
            }
        } else {
            gain *= up;
            if (gain >= target) {
                gain = target;
                walking = false;
            }
        }
        for (std::uint32_t c = 0; c < count; ++c) {
            float* x = channels[c];
            for (std::uint32_t i = position; i < position + stepFrames; ++i) {
                x[i] *= gain;
            }
        }
        position += stepFrames;
    }
    // This tail runs to the end of the last four-sample group, so it also scales padding past the
    // last frame.
    if (gain != 1.0f) {
        for (std::uint32_t c = 0; c < count; ++c) {
            scaleRange(channels[c], position, samples, gain, sse);
        }
    }
    current = gain;
}

}  // namespace quorl
