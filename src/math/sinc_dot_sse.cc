// SSE2 forms of the sinc inner products: four floats at a time, widened to
// two pairs of doubles and accumulated in double precision.

#include <emmintrin.h>

#include "math/sinc_dot.h"

namespace hcml {

namespace {

// acc += kernel[0..3] * x[0..3], in two double lanes pairs.
inline void accumulate4(const float* kernel, const float* x, __m128d& low, __m128d& high) noexcept {
    const __m128 k = _mm_loadu_ps(kernel);
    const __m128 v = _mm_loadu_ps(x);
    low = _mm_add_pd(low, _mm_mul_pd(_mm_cvtps_pd(k), _mm_cvtps_pd(v)));
    high = _mm_add_pd(high, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(k, k)),
                                       _mm_cvtps_pd(_mm_movehl_ps(v, v))));
}

inline float finish(__m128d low, __m128d high) noexcept {
    const __m128d sum = _mm_add_pd(low, high);
    const __m128d swapped = _mm_unpackhi_pd(sum, sum);
    return static_cast<float>(_mm_cvtsd_f64(_mm_add_sd(sum, swapped)));
}

template <int N>
float dot(const float* kernel, const float* x) noexcept {
    __m128d low = _mm_setzero_pd();
    __m128d high = _mm_setzero_pd();
    for (int k = 0; k < N; k += 4) {
        accumulate4(kernel + k, x + k, low, high);
    }
    return finish(low, high);
}

}  // namespace

float sincDot4SSE(const float* kernel, const float* x) noexcept { return dot<4>(kernel, x); }
float sincDot8SSE(const float* kernel, const float* x) noexcept { return dot<8>(kernel, x); }
float sincDot16SSE(const float* kernel, const float* x) noexcept { return dot<16>(kernel, x); }

}  // namespace hcml
