#include "pipe/directsound/pcm_conversion.h"

#include "math/cpu_features.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace audiopipe::directsound {

#if defined(__SSE2__)
namespace {
// Two samples, widened to double: x * 2^31 plus a half away from zero (minus
// a half for 0 and NaN, as the scalar form), clipped to the 32-bit range and
// truncated. The clipping keeps NaN (minpd and maxpd pass their second
// operand on NaN), and truncating NaN gives -2^31, as the scalar form does.
inline __m128i convertTwo(__m128 pair) noexcept {
    const __m128d x = _mm_cvtps_pd(pair);
    const __m128d positive = _mm_cmpgt_pd(x, _mm_setzero_pd());
    const __m128d half = _mm_or_pd(_mm_and_pd(positive, _mm_set1_pd(0.5)),
                                   _mm_andnot_pd(positive, _mm_set1_pd(-0.5)));
    __m128d r = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(2147483648.0)), half);
    r = _mm_min_pd(_mm_set1_pd(2147483647.0), r);
    r = _mm_max_pd(_mm_set1_pd(-2147483648.0), r);
    return _mm_cvttpd_epi32(r);
}
}  // namespace
#endif

void convertSamplesToPcm32SSE2(const float* in, std::int32_t* out, std::size_t n) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128 four = _mm_loadu_ps(in + i);
        const __m128i low = convertTwo(four);
        const __m128i high = convertTwo(_mm_movehl_ps(four, four));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(low, high));
    }
#endif
    for (; i < n; ++i) {
        out[i] = convertSampleToPcm32(in[i]);
    }
}

#if defined(__SSE2__)
// Four samples per vector, the SSE2 form's operations on each: the same
// comparisons, roundings, clipping and truncation.
__attribute__((target("avx"))) void convertSamplesToPcm32AVX(const float* in, std::int32_t* out,
                                                             std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(in + i));
        const __m256d positive = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GT_OQ);
        const __m256d half = _mm256_or_pd(_mm256_and_pd(positive, _mm256_set1_pd(0.5)),
                                          _mm256_andnot_pd(positive, _mm256_set1_pd(-0.5)));
        __m256d r = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(2147483648.0)), half);
        r = _mm256_min_pd(_mm256_set1_pd(2147483647.0), r);
        r = _mm256_max_pd(_mm256_set1_pd(-2147483648.0), r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvttpd_epi32(r));
    }
    _mm256_zeroupper();
    for (; i < n; ++i) {
        out[i] = convertSampleToPcm32(in[i]);
    }
}
#else
void convertSamplesToPcm32AVX(const float* in, std::int32_t* out, std::size_t n) noexcept {
    convertSamplesToPcm32SSE2(in, out, n);
}
#endif

void convertSamplesToPcm32(const float* in, std::int32_t* out, std::size_t n) noexcept {
    if (hcml::processorHasAvx2()) {
        convertSamplesToPcm32AVX(in, out, n);
    } else {
        convertSamplesToPcm32SSE2(in, out, n);
    }
}

}  // namespace audiopipe::directsound
