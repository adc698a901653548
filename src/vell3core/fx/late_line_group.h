#pragma once
// What the two forms of the late-line loop share: each line's per-block
// constants, and the stretches of frames over which none of a line's three
// ring positions wraps, so that the inner loops step plain pointers instead
// of masking three indices per sample. Internal to the late line bank.

#include <algorithm>
#include <cstdint>

#include "math/flush_tiny.h"
#include "vell3core/fx/late_lines.h"

namespace vell3::fx::detail {

// One line's constants for a block. High stage: s' = hfA s + hfB lp; low
// stage: s'' = s' + lfB lp'.
struct LineConstants {
    float tapGain = 0.0f, hfC0 = 0.0f, hfC1 = 0.0f, hfA = 0.0f, hfB = 0.0f, lfC0 = 0.0f,
          lfC1 = 0.0f, lfB = 0.0f, feedback = 0.0f;
};

inline LineConstants constantsOf(const LateLine& line) noexcept {
    LineConstants k;
    k.tapGain = line.tapGain;
    k.hfC0 = line.hfC0;
    k.hfC1 = line.hfC1;
    k.hfA = line.hfBoost != 0.0f ? 1.0f + line.hfBoost : 0.0f;
    k.hfB = line.hfBoost != 0.0f ? -line.hfBoost : 1.0f;
    k.lfC0 = line.lfC0;
    k.lfC1 = line.lfC1;
    k.lfB = line.lfBoost != 0.0f ? line.lfBoost : -1.0f;
    k.feedback = line.feedback;
    return k;
}

// A line's ring positions for the next frames. Frame i of the stretch reads
// the loop at read[-i], writes at write[-i] and reads its output at
// tapped[-i] (after the write: with a tap of 0 that is the sample just
// written).
struct RingStretch {
    const float* read;
    float* write;
    const float* tapped;
};

// Starts a stretch for `line` and lowers `frames` to the number of frames
// for which none of its positions wraps (at least 1).
inline RingStretch startStretch(LateLine& line, std::uint32_t& frames) noexcept {
    float* ring = line.ring.getBuffer();
    const std::uint32_t mask = line.ring.getMask();
    const std::uint32_t write = (line.ring.getPosition() + mask) & mask;
    const std::uint32_t read = (write + line.length) & mask;
    const std::uint32_t tapped = (write + line.tap) & mask;
    frames = std::min(frames, std::min({write, read, tapped}) + 1);
    return {ring + read, ring + write, ring + tapped};
}

// Ends a stretch of `frames` frames: the last write becomes the position.
inline void endStretch(LateLine& line, const RingStretch& stretch, std::uint32_t frames) noexcept {
    const float* ring = line.ring.getBuffer();
    line.ring.setPosition(static_cast<std::uint32_t>(stretch.write - ring) - (frames - 1));
}

// Runs one sounding line over x[0 .. frames), writing its output to
// out[0 .. frames). The scalar form: the plain reference.
void runLineScalar(LateLine& line, const float* x, std::uint32_t frames, float* out) noexcept;
// Runs `count` (1-4) sounding lines side by side, line j writing out[j]; the
// same results as runLineScalar on each line, bit for bit.
void runLineGroupSSE(LateLine* const* lines, int count, const float* x, std::uint32_t frames,
                     float* const* out) noexcept;

// dst[i] = ((dst[i] + sources[0][i]) + sources[1][i]) ... for i < 4 tuples,
// each block read once.
void addInOrderSSE(std::uint32_t tuples, float* dst, const float* const* sources,
                   int count) noexcept;

}  // namespace vell3::fx::detail
