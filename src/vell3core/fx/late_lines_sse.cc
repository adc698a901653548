// The SSE form of the late lines: the lines of a group side by side, one per
// lane, frame by frame. Every lane does the scalar form's multiplies and adds
// in the same order on the same values, so the results are identical. The
// ring accesses stay scalar (each line has its own ring and positions); they
// move as raw bits through the integer registers, since the processor stores
// vector lanes more slowly than it stores integers.

#include <xmmintrin.h>

#include <cstring>

#include "vell3core/fx/late_line_group.h"

namespace vell3::fx::detail {
namespace {

// Lane j holds field(line j); lanes from G on hold 0, and stay 0.
template <int G, class Field>
__m128 lanes(const LineConstants* k, Field field) noexcept {
    alignas(16) float v[4] = {};
    for (int j = 0; j < G; ++j) {
        v[j] = k[j].*field;
    }
    return _mm_load_ps(v);
}

inline void copyBits(float* to, const float* from) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, from, sizeof bits);
    std::memcpy(to, &bits, sizeof bits);
}

template <int G>
__m128 gatherLoops(const RingStretch* ring, std::uint32_t i) noexcept {
    const float a = *(ring[0].read - i);
    const float b = G > 1 ? *(ring[1].read - i) : 0.0f;
    const float c = G > 2 ? *(ring[2].read - i) : 0.0f;
    const float d = G > 3 ? *(ring[3].read - i) : 0.0f;
    return _mm_setr_ps(a, b, c, d);
}

template <int G>
void scatterWrites(const RingStretch* ring, std::uint32_t i, __m128 v) noexcept {
    alignas(16) float lane[4];
    _mm_store_ps(lane, v);
    copyBits(ring[0].write - i, lane);
    if constexpr (G > 1) {
        copyBits(ring[1].write - i, lane + 1);
    }
    if constexpr (G > 2) {
        copyBits(ring[2].write - i, lane + 2);
    }
    if constexpr (G > 3) {
        copyBits(ring[3].write - i, lane + 3);
    }
}

template <int G>
void runGroup(LateLine* const* lines, const float* x, std::uint32_t frames,
              float* const* out) noexcept {
    LineConstants k[G];
    for (int j = 0; j < G; ++j) {
        k[j] = constantsOf(*lines[j]);
    }
    const __m128 tapGain = lanes<G>(k, &LineConstants::tapGain);
    const __m128 hfC0 = lanes<G>(k, &LineConstants::hfC0);
    const __m128 hfC1 = lanes<G>(k, &LineConstants::hfC1);
    const __m128 hfA = lanes<G>(k, &LineConstants::hfA);
    const __m128 hfB = lanes<G>(k, &LineConstants::hfB);
    const __m128 lfC0 = lanes<G>(k, &LineConstants::lfC0);
    const __m128 lfC1 = lanes<G>(k, &LineConstants::lfC1);
    const __m128 lfB = lanes<G>(k, &LineConstants::lfB);
    const __m128 feedback = lanes<G>(k, &LineConstants::feedback);
    const __m128 tiny = _mm_set1_ps(1e-20f);
    alignas(16) float state[2][4] = {};
    for (int j = 0; j < G; ++j) {
        state[0][j] = lines[j]->hfState;
        state[1][j] = lines[j]->lfState;
    }
    __m128 hf = _mm_load_ps(state[0]);
    __m128 lf = _mm_load_ps(state[1]);

    for (std::uint32_t done = 0; done < frames;) {
        std::uint32_t n = frames - done;
        RingStretch ring[G];
        for (int j = 0; j < G; ++j) {
            ring[j] = startStretch(*lines[j], n);
        }
        const float* in = x + done;
        float* out0 = out[0] + done;
        float* out1 = out[G > 1 ? 1 : 0] + done;
        float* out2 = out[G > 2 ? 2 : 0] + done;
        float* out3 = out[G > 3 ? 3 : 0] + done;
        for (std::uint32_t i = 0; i < n; ++i) {
            __m128 s = _mm_add_ps(gatherLoops<G>(ring, i), _mm_mul_ps(tapGain, _mm_set1_ps(in[i])));
            hf = _mm_add_ps(_mm_mul_ps(hfC0, s), _mm_mul_ps(hfC1, hf));
            s = _mm_add_ps(_mm_mul_ps(hfA, s), _mm_mul_ps(hfB, hf));
            lf = _mm_add_ps(_mm_mul_ps(lfC0, s), _mm_mul_ps(lfC1, lf));
            s = _mm_add_ps(s, _mm_mul_ps(lfB, lf));
            scatterWrites<G>(ring, i, _mm_sub_ps(_mm_add_ps(_mm_mul_ps(feedback, s), tiny), tiny));
            // After the writes: a tap of 0 reads the sample just written.
            copyBits(out0 + i, ring[0].tapped - i);
            if constexpr (G > 1) {
                copyBits(out1 + i, ring[1].tapped - i);
            }
            if constexpr (G > 2) {
                copyBits(out2 + i, ring[2].tapped - i);
            }
            if constexpr (G > 3) {
                copyBits(out3 + i, ring[3].tapped - i);
            }
        }
        for (int j = 0; j < G; ++j) {
            endStretch(*lines[j], ring[j], n);
        }
        done += n;
    }
    _mm_store_ps(state[0], hf);
    _mm_store_ps(state[1], lf);
    for (int j = 0; j < G; ++j) {
        lines[j]->hfState = hcml::flushTiny(state[0][j]);
        lines[j]->lfState = hcml::flushTiny(state[1][j]);
    }
}

}  // namespace

void addInOrderSSE(std::uint32_t tuples, float* dst, const float* const* sources,
                   int count) noexcept {
    if (count == 0) {
        return;
    }
    for (std::uint32_t t = 0; t < 4 * tuples; t += 4) {
        __m128 sum = _mm_load_ps(dst + t);
        for (int k = 0; k < count; ++k) {
            sum = _mm_add_ps(sum, _mm_load_ps(sources[k] + t));
        }
        _mm_store_ps(dst + t, sum);
    }
}

void runLineGroupSSE(LateLine* const* lines, int count, const float* x, std::uint32_t frames,
                     float* const* out) noexcept {
    switch (count) {
    case 1:
        return runGroup<1>(lines, x, frames, out);
    case 2:
        return runGroup<2>(lines, x, frames, out);
    case 3:
        return runGroup<3>(lines, x, frames, out);
    default:
        return runGroup<4>(lines, x, frames, out);
    }
}

}  // namespace vell3::fx::detail
