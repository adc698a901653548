// The SSE2 form of the modulation delays: the phase advances one sample at a
// time as in the scalar form, and the triangle and the swing are computed two
// samples at a time, the compares as lane masks; the scalar form's operations
// in its order, so the delays are the same.

#include <emmintrin.h>

#include "vell3core/fx/modulation_delays.h"

namespace vell3::fx {

void modulationDelaysSSE2(double& phase, double step, std::int64_t base, std::int64_t depth,
                          std::uint32_t mask, std::uint32_t n, std::uint32_t* delays) noexcept {
    constexpr double kPi = 3.14159265358979323846;
    double now = phase;  // in a register: `delays` might alias `phase`
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d pi = _mm_set1_pd(kPi);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d three = _mm_set1_pd(3.0);
    const __m128d four = _mm_set1_pd(4.0);
    const __m128d baseLanes = _mm_set1_pd(static_cast<double>(base));
    const __m128d depthLanes = _mm_set1_pd(static_cast<double>(depth));
    std::uint32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const double first = detail::nextPhase(now, step);
        const double second = detail::nextPhase(now, step);
        const __m128d t = _mm_div_pd(_mm_mul_pd(two, _mm_setr_pd(first, second)), pi);
        const __m128d rising = _mm_cmplt_pd(t, one);
        const __m128d falling = _mm_cmplt_pd(t, three);
        const __m128d late = _mm_or_pd(_mm_and_pd(falling, _mm_sub_pd(two, t)),
                                       _mm_andnot_pd(falling, _mm_sub_pd(t, four)));
        const __m128d triangle = _mm_or_pd(_mm_and_pd(rising, t), _mm_andnot_pd(rising, late));
        const __m128d swing =
            _mm_add_pd(baseLanes, _mm_mul_pd(_mm_add_pd(triangle, one), depthLanes));
        alignas(16) double v[2];
        _mm_store_pd(v, swing);
        delays[i] = detail::clampedDelay(v[0], mask);
        delays[i + 1] = detail::clampedDelay(v[1], mask);
    }
    // An odd last delay: the scalar form, which computes it the same way.
    phase = now;
    modulationDelays(phase, step, base, depth, mask, n - i, delays + i);
}

}  // namespace vell3::fx
