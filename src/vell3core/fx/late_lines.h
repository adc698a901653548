#pragma once
// The reverb's late tail: a bank of 4 or 10 damped feedback delay lines fed
// with one diffused input channel, each read at a tap into the four late
// channels. Lines 0-3 each write late channel i; in high quality lines 4-9
// each add into two channels ({0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2},
// {1, 3}), in ascending line order, so that every sum rounds the same way
// whatever order the lines are computed in.
//
// A line is a serial recursion through its two one-pole shelves, so one line
// at a time waits on the latency of each sample's multiply and add. The bank
// runs its sounding lines side by side in groups of up to four, frame by
// frame within a group: the SSE form puts a group's lines in the four lanes
// of a vector, the scalar form (the readable reference the SSE form matches
// bit for bit) interleaves them. Each line reads only its own ring, and
// within a group frames run in order, so a line whose loop or tap is shorter
// than the block still reads what it wrote earlier in the same block.
//
// Render thread only; no allocation after set-up.

#include <cmath>
#include <cstdint>

#include "math/bus.h"
#include "math/delay_line.h"
#include "slib/no_copy.h"

namespace vell3::fx {

// One feedback delay line of the late tail.
struct LateLine {
    hcml::dsp::DelayLine ring;  // power of two above length
    std::uint32_t length = 0;   // loop delay, samples
    std::uint32_t tap = 0;      // output delay after the write, samples
    float tapGain = 0.0f;       // |feedback|^tapExponent (x 0.5 for lines 4-9)
    float tapExponent = 0.0f;   // tap / length - 1
    float feedback = 0.0f;      // -10^(-3 length / D) x line weight
    // High-frequency stage: lp = hfC0 s + hfC1 lp[-1]; a cut passes lp, a
    // boost passes s + hfBoost (s - lp).
    float hfC0 = 1.0f, hfC1 = 0.0f, hfBoost = 0.0f;
    // Low-frequency stage: lp = lfC0 s + lfC1 lp[-1]; a cut passes s - lp,
    // a boost passes s + lfBoost lp.
    float lfC0 = 0.0f, lfC1 = 0.0f, lfBoost = 0.0f;
    float hfState = 0.0f;
    float lfState = 0.0f;

    // A line whose feedback is below 1e-8 in magnitude (or not a number) is
    // silent: the bank clears it and it adds nothing.
    bool silent() const noexcept { return !(std::fabs(feedback) >= 1e-8f); }
};

class LateLineBank : private slib::NoCopy {
public:
    // `lineCount` lines (4 or 10) with empty rings, for blocks of
    // `blockLength` frames; `sse` picks the SSE form. The owner sizes and
    // clears each ring and sets length and tap before the first run. Throws
    // slib::OutOfMemoryException.
    LateLineBank(std::uint32_t lineCount, std::uint32_t blockLength, bool sse);

    std::uint32_t lineCount() const noexcept { return lineCount_; }
    LateLine& line(std::uint32_t i) noexcept { return lines_[i]; }
    const LateLine& line(std::uint32_t i) const noexcept { return lines_[i]; }

    // Runs every line over x[0 .. blockLength) and writes the four late
    // channels late[0..3] (blockLength frames each, 16-byte aligned, whole
    // tuples; the spare lanes after the last frame are left as they are).
    // Each line reads its ring `length` samples back, adds tapGain x, passes
    // the shelves, writes feedback times the result and reads its output
    // `tap` samples after that write. Silent lines are cleared; a silent line
    // 0-3 leaves its channel at 0.
    void run(const float* x, float* const late[4]) noexcept;

private:
    LateLine lines_[10];
    const std::uint32_t lineCount_;
    const std::uint32_t blockLength_;
    const bool sse_;
    hcml::ac::Bus taps_;  // outputs of lines 4-9 before they are added in
};

}  // namespace vell3::fx
