// SSE forms of the sinc inner products: four products at a time in single
// precision, the partial sums added across lanes at the end.

#include <xmmintrin.h>

#include "math/sinc_dot.h"

namespace hcml {

namespace {

[[gnu::always_inline]] inline float horizontalSum(__m128 v) noexcept {
    const __m128 high = _mm_movehl_ps(v, v);            // lanes 2, 3
    const __m128 pairs = _mm_add_ps(v, high);           // 0+2, 1+3
    const __m128 second = _mm_shuffle_ps(pairs, pairs, 0x55);
    return _mm_cvtss_f32(_mm_add_ss(pairs, second));
}

template <int N>
[[gnu::always_inline]] inline float dot(const float* kernel, const float* x) noexcept {
    __m128 sum = _mm_mul_ps(_mm_loadu_ps(kernel), _mm_loadu_ps(x));
    for (int k = 4; k < N; k += 4) {
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(kernel + k), _mm_loadu_ps(x + k)));
    }
    return horizontalSum(sum);
}

template <int N>
unsigned run(const SincRun& r, float* out, unsigned count) noexcept {
    unsigned p = r.readPhase;
    for (unsigned k = 0; k < count; ++k, p += r.step) {
        const float* row = r.kernelSet + ((p >> r.phaseShift) & r.phaseMask) * N;
        out[k] = dot<N>(row, r.ring + ((p >> 19) & 1023u));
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

float sincDot4SSE(const float* kernel, const float* x) noexcept { return dot<4>(kernel, x); }
float sincDot8SSE(const float* kernel, const float* x) noexcept { return dot<8>(kernel, x); }
float sincDot16SSE(const float* kernel, const float* x) noexcept { return dot<16>(kernel, x); }

}  // namespace hcml
