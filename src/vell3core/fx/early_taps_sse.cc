/*
 * Runs the early reflections over stretches of frames in which no ring position wraps, so that
 * plain pointers can walk downwards through memory. Inside a stretch, groups of four frames are
 * stored and then read back as channel vectors, and the one to three left over go through
 * oneFrame. The caller must have had the taps accepted by earlyTapsFitSSE, and position carries
 * the ring's state from call to call.
 */
#include <xmmintrin.h>

#include <algorithm>

#include "vell3core/fx/early_taps.h"

namespace vell3::fx {
namespace {

constexpr float kDiagonal = 0.707107f;

// One frame, as the reverb's scalar loop computes it.
void oneFrame(const float* t1, const float* t2, const float* t3, float* const out[4],
              std::uint32_t f) noexcept {
    // Float addition is not associative, so regrouping these terms here or in the vector form
    // would break the bit-for-bit match.
    out[0][f] = t1[0] + t2[0] + 0.5f * t3[0];
    out[1][f] = kDiagonal * (t1[1] - t1[3]) + kDiagonal * (t2[3] + t2[1]) - 0.5f * t3[1];
    out[2][f] = t1[2] + t2[2] - 0.5f * t3[2];
    out[3][f] = kDiagonal * (t1[1] + t1[3]) + kDiagonal * (t2[3] - t2[1]) - 0.5f * t3[3];
}

// The four entries of frames j .. j + 3, stored at descending addresses from
// `entry`, as channel vectors with frames as lanes.
struct Channels {
    __m128 w, y, z, x;
};

Channels loadFrames(const float* entry) noexcept {
    // These loads need 16-byte alignment: the ring must start on such a boundary, and entries of
    // four floats then keep it.
    Channels c{_mm_load_ps(entry), _mm_load_ps(entry - 4), _mm_load_ps(entry - 8),
               _mm_load_ps(entry - 12)};
    // Before this, c.w holds all four channels of frame j; afterwards it holds W of frames j to j
    // + 3, with frame j in lane 0.
    _MM_TRANSPOSE4_PS(c.w, c.y, c.z, c.x);
    return c;
}

}  // namespace

bool earlyTapsFitSSE(const std::uint32_t taps[3], std::uint32_t entries) noexcept {
    // With 1024 entries a tap of 1020 passes. A tap of 1021 would make frame 0 read entry write -
    // 3, which frame 3 has just overwritten.
    return std::max({taps[0], taps[1], taps[2]}) + 4 <= entries;
}

void earlyTapsSSE(float* ring, std::uint32_t mask, std::uint32_t& position,
                  const std::uint32_t taps[3], const float* const input[4], float* const out[4],
                  std::uint32_t begin, std::uint32_t end) noexcept {
    const __m128 diagonal = _mm_set1_ps(kDiagonal);
    const __m128 half = _mm_set1_ps(0.5f);
    // Adding mask steps down by one modulo the ring, as position names the entry written last.
    std::uint32_t write = (position + mask) & mask;  // entry of frame `begin`
    for (std::uint32_t f = begin; f < end;) {
        const std::uint32_t read[3] = {(write + taps[0]) & mask, (write + taps[1]) & mask,
                                       (write + taps[2]) & mask};
        // Frames until an entry position wraps.
        const std::uint32_t stretch =
            std::min(std::min({write, read[0], read[1], read[2]}) + 1, end - f);
        float* entry = ring + 4 * write;
        const float* tap1 = ring + 4 * read[0];
        const float* tap2 = ring + 4 * read[1];
        const float* tap3 = ring + 4 * read[2];
        std::uint32_t j = 0;
        for (; j + 4 <= stretch; j += 4) {
            __m128 e0 = _mm_loadu_ps(input[0] + f + j);
            __m128 e1 = _mm_loadu_ps(input[1] + f + j);
            __m128 e2 = _mm_loadu_ps(input[2] + f + j);
            __m128 e3 = _mm_loadu_ps(input[3] + f + j);
            _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
            float* e = entry - 4 * j;
            // The group is stored before its taps are loaded, because a tap of 1 to 3 reads frames
            // of this same group.
            _mm_store_ps(e, e0);
            _mm_store_ps(e - 4, e1);
            _mm_store_ps(e - 8, e2);
            _mm_store_ps(e - 12, e3);
            const Channels t1 = loadFrames(tap1 - 4 * j);
            const Channels t2 = loadFrames(tap2 - 4 * j);
            const Channels t3 = loadFrames(tap3 - 4 * j);
            _mm_storeu_ps(out[0] + f + j,
                          _mm_add_ps(_mm_add_ps(t1.w, t2.w), _mm_mul_ps(half, t3.w)));
            _mm_storeu_ps(out[1] + f + j,
                          _mm_sub_ps(_mm_add_ps(_mm_mul_ps(diagonal, _mm_sub_ps(t1.y, t1.x)),
                                                _mm_mul_ps(diagonal, _mm_add_ps(t2.x, t2.y))),
                                     _mm_mul_ps(half, t3.y)));
            _mm_storeu_ps(out[2] + f + j,
                          _mm_sub_ps(_mm_add_ps(t1.z, t2.z), _mm_mul_ps(half, t3.z)));
            _mm_storeu_ps(out[3] + f + j,
                          _mm_sub_ps(_mm_add_ps(_mm_mul_ps(diagonal, _mm_add_ps(t1.y, t1.x)),
                                                _mm_mul_ps(diagonal, _mm_sub_ps(t2.x, t2.y))),
                                     _mm_mul_ps(half, t3.x)));
        }
        for (; j < stretch; ++j) {
            float* e = entry - 4 * j;
            for (int c = 0; c < 4; ++c) {
                e[c] = input[c][f + j];
            }
            oneFrame(tap1 - 4 * j, tap2 - 4 * j, tap3 - 4 * j, out, f + j);
        }
        f += stretch;
        write = (write - stretch) & mask;
    }
    // write already names the next frame's entry, so the last one written lies one above. An empty
    // range leaves position as it was.
    position = (write + 1) & mask;
}

}  // namespace vell3::fx
