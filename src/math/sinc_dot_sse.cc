// SSE forms of the sinc inner products: four products at a time in single
// precision, the partial sums added across lanes at the end.

#include <emmintrin.h>
#include <xmmintrin.h>

#include "math/sinc_dot.h"

namespace hcml {

namespace {

[[gnu::always_inline]] inline float horizontalSum(__m128 v) noexcept {
    const __m128 high = _mm_movehl_ps(v, v);   // lanes 2, 3
    const __m128 pairs = _mm_add_ps(v, high);  // 0+2, 1+3
    const __m128 second = _mm_shuffle_ps(pairs, pairs, 0x55);
    return _mm_cvtss_f32(_mm_add_ss(pairs, second));
}

// The horizontal sums of four vectors at once, [sum a, sum b, sum c, sum d],
// each added as horizontalSum adds it: (lane 0 + lane 2) + (lane 1 + lane 3).
[[gnu::always_inline]] inline __m128 horizontalSums(__m128 a, __m128 b, __m128 c,
                                                    __m128 d) noexcept {
    const __m128 ab = _mm_add_ps(_mm_unpacklo_ps(a, b), _mm_unpackhi_ps(a, b));
    const __m128 cd = _mm_add_ps(_mm_unpacklo_ps(c, d), _mm_unpackhi_ps(c, d));
    return _mm_add_ps(_mm_movelh_ps(ab, cd), _mm_movehl_ps(cd, ab));
}

// The four lane sums of an N-tap product, before the horizontal sum.
template <int N>
[[gnu::always_inline]] inline __m128 lanes(const float* kernel, const float* x) noexcept {
    __m128 sum = _mm_mul_ps(_mm_loadu_ps(kernel), _mm_loadu_ps(x));
    for (int k = 4; k < N; k += 4) {
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(kernel + k), _mm_loadu_ps(x + k)));
    }
    return sum;
}

template <int N>
[[gnu::always_inline]] inline float dot(const float* kernel, const float* x) noexcept {
    return horizontalSum(lanes<N>(kernel, x));
}

// Four outputs per step share one horizontal-sum transposition and one
// store; the sums are those of dot<N>, bit for bit.
template <int N>
unsigned run(const SincRun& r, float* out, unsigned count) noexcept {
    const float* const kernels = r.kernelSet;
    const float* const ring = r.ring;
    const unsigned step = r.step;
    const int shift = r.phaseShift;
    const unsigned mask = r.phaseMask;
    auto row = [&](unsigned p) { return kernels + ((p >> shift) & mask) * N; };
    auto taps = [&](unsigned p) { return ring + ((p >> 19) & 1023u); };
    unsigned p = r.readPhase;
    unsigned k = 0;
    for (; k + 4 <= count; k += 4) {
        const unsigned p1 = p + step;
        const unsigned p2 = p1 + step;
        const unsigned p3 = p2 + step;
        const __m128 sums =
            horizontalSums(lanes<N>(row(p), taps(p)), lanes<N>(row(p1), taps(p1)),
                           lanes<N>(row(p2), taps(p2)), lanes<N>(row(p3), taps(p3)));
        _mm_storeu_ps(out + k, sums);
        p = p3 + step;
    }
    for (; k < count; ++k, p += step) {
        out[k] = dot<N>(row(p), taps(p));
    }
    return p;
}

}  // namespace

unsigned sincRun4SSE(const SincRun& r, float* out, unsigned count) noexcept {
    return run<4>(r, out, count);
}
unsigned sincRun8SSE(const SincRun& r, float* out, unsigned count) noexcept {
    return run<8>(r, out, count);
}
unsigned sincRun16SSE(const SincRun& r, float* out, unsigned count) noexcept {
    return run<16>(r, out, count);
}

void widenPcm16SSE(const unsigned char* samples, float* out, unsigned count) noexcept {
    unsigned k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * k));
        // Each 16-bit value into the high half of a 32-bit lane, then an
        // arithmetic shift down: sign-extended to 32 bits.
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(out + k, _mm_cvtepi32_ps(low));
        _mm_storeu_ps(out + k + 4, _mm_cvtepi32_ps(high));
    }
    for (; k < count; ++k) {
        const auto v = static_cast<short>(
            static_cast<unsigned short>(samples[2 * k] | (samples[2 * k + 1] << 8)));
        out[k] = static_cast<float>(v);
    }
}

float sincDot4SSE(const float* kernel, const float* x) noexcept { return dot<4>(kernel, x); }
float sincDot8SSE(const float* kernel, const float* x) noexcept { return dot<8>(kernel, x); }
float sincDot16SSE(const float* kernel, const float* x) noexcept { return dot<16>(kernel, x); }

}  // namespace hcml
