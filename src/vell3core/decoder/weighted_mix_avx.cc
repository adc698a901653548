/*
 * Mixes whole groups of 32 samples in AVX registers and leaves the remainder to the SSE helper,
 * which continues at index t and writes the rest of x.
 */
#include <immintrin.h>

#include "vell3core/decoder/weighted_mix.h"

namespace vell3 {

// AVX without FMA: the compiler cannot fuse the multiplies into the adds.
__attribute__((target("avx"))) void weightedMixAVX(float* x, const WeightedInput* terms,
                                                   std::uint32_t count, const float* const* inputs,
                                                   std::uint32_t samples) noexcept {
    std::uint32_t t = 0;
    // For 120 samples this loop covers 0 to 95; the helper then does 96 to 111 in SSE and 112 to
    // 119 one by one.
    for (; t + 32 <= samples; t += 32) {
        __m256 a = _mm256_setzero_ps();
        __m256 b = _mm256_setzero_ps();
        __m256 c = _mm256_setzero_ps();
        __m256 d = _mm256_setzero_ps();
        for (std::uint32_t e = 0; e < count; ++e) {
            const float* in = inputs[terms[e].input] + t;
            const __m256 w = _mm256_set1_ps(terms[e].weight);
            a = _mm256_add_ps(a, _mm256_mul_ps(w, _mm256_loadu_ps(in)));
            b = _mm256_add_ps(b, _mm256_mul_ps(w, _mm256_loadu_ps(in + 8)));
            c = _mm256_add_ps(c, _mm256_mul_ps(w, _mm256_loadu_ps(in + 16)));
            d = _mm256_add_ps(d, _mm256_mul_ps(w, _mm256_loadu_ps(in + 24)));
        }
        _mm256_storeu_ps(x + t, a);
        _mm256_storeu_ps(x + t + 8, b);
        _mm256_storeu_ps(x + t + 16, c);
        _mm256_storeu_ps(x + t + 24, d);
    }
    // Clears the upper register halves, which avoids slow AVX to SSE transitions in the helper;
    // the sums are already stored.
    _mm256_zeroupper();
    detail::weightedMixSSEFrom(x, terms, count, inputs, t, samples);
}

}  // namespace vell3
