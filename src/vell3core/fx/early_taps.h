#pragma once
// The early reflections' ring with fixed taps, in SSE: the reverb's scalar
// loop is the reference, and this form gives its samples bit for bit.
//
// The ring holds one entry of four floats (W, Y, Z, X) per frame, written at
// a position that moves down by one each frame; tap k of a frame reads the
// entry written taps[k] frames before it. Each frame's output is
//   W = t1W + t2W + 0.5 t3W,
//   Y = d (t1Y - t1X) + d (t2X + t2Y) - 0.5 t3Y,
//   Z = t1Z + t2Z - 0.5 t3Z,
//   X = d (t1Y + t1X) + d (t2X - t2Y) - 0.5 t3X,  d = 0.707107,
// evaluated left to right. Render thread only.

#include <cstdint>

namespace vell3::fx {

// Whether earlyTapsSSE can run these taps on a ring of `entries` entries:
// four frames are written before their taps are read, so no tap may reach
// the entries of the frames after it.
bool earlyTapsFitSSE(const std::uint32_t taps[3], std::uint32_t entries) noexcept;

// Frames [begin, end): writes input[c][f] into the entry after `position`
// (which moves down by one per frame, modulo mask + 1 entries) and writes the
// output to out[c][f] (c: W, Y, Z, X). Four frames at a time, with lanes as
// frames; the frames before a ring wrap run one at a time.
void earlyTapsSSE(float* ring, std::uint32_t mask, std::uint32_t& position,
                  const std::uint32_t taps[3], const float* const input[4], float* const out[4],
                  std::uint32_t begin, std::uint32_t end) noexcept;

}  // namespace vell3::fx
