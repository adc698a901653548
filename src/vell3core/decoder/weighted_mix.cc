/*
 * Sums the weighted inputs for a group of samples in registers, running through all the terms
 * before storing. The vector loop and the scalar loop after it add in the same term order from
 * zero, so a sample's value does not depend on which loop computes it. The AVX form enters the
 * shared helper at the sample where it stopped.
 */
#include "vell3core/decoder/weighted_mix.h"

#include <xmmintrin.h>

#include "math/cpu_features.h"

namespace vell3 {

namespace detail {
void weightedMixSSEFrom(float* x, const WeightedInput* terms, std::uint32_t count,
                        const float* const* inputs, std::uint32_t from,
                        std::uint32_t samples) noexcept {
    std::uint32_t t = from;
    // With from = 0 and 40 samples, this loop covers 0 to 31 and the scalar loop 32 to 39.
    for (; t + 16 <= samples; t += 16) {
        __m128 a = _mm_setzero_ps();
        __m128 b = _mm_setzero_ps();
        __m128 c = _mm_setzero_ps();
        __m128 d = _mm_setzero_ps();
        for (std::uint32_t e = 0; e < count; ++e) {
            const float* in = inputs[terms[e].input] + t;
            const __m128 w = _mm_set1_ps(terms[e].weight);
            a = _mm_add_ps(a, _mm_mul_ps(w, _mm_loadu_ps(in)));
            b = _mm_add_ps(b, _mm_mul_ps(w, _mm_loadu_ps(in + 4)));
            c = _mm_add_ps(c, _mm_mul_ps(w, _mm_loadu_ps(in + 8)));
            d = _mm_add_ps(d, _mm_mul_ps(w, _mm_loadu_ps(in + 12)));
        }
        // When count is 0 the sums are still zero, so x is filled with silence.
        _mm_storeu_ps(x + t, a);
        _mm_storeu_ps(x + t + 4, b);
        _mm_storeu_ps(x + t + 8, c);
        _mm_storeu_ps(x + t + 12, d);
    }
    for (; t < samples; ++t) {
        float sum = 0.0f;
        for (std::uint32_t e = 0; e < count; ++e) {
            sum += terms[e].weight * inputs[terms[e].input][t];
        }
        x[t] = sum;
    }
}
}  // namespace detail

void weightedMixSSE(float* x, const WeightedInput* terms, std::uint32_t count,
                    const float* const* inputs, std::uint32_t samples) noexcept {
    detail::weightedMixSSEFrom(x, terms, count, inputs, 0, samples);
}

WeightedMixFunction weightedMixForThisProcessor() noexcept {
    return hcml::processorHasAvx2() ? weightedMixAVX : weightedMixSSE;
}

}  // namespace vell3
