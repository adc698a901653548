// AVX2 forms of the 8- and 16-tap sinc runs, compiled for AVX2 function by
// function so that the rest of the program keeps the baseline instruction
// set; chosen at run time only on processors that have AVX2.
//
// Every output is the SSE form's sum bit for bit: the same four lane sums
// (products of taps t and t + 4 added in the same order), then
// (lane 0 + lane 2) + (lane 1 + lane 3). Eight-wide products halve the
// multiplications and loads, and eight outputs share one transposition and
// one store. Products and sums are rounded separately (no fused
// multiply-add).

#include <immintrin.h>

#include "math/cpu_features.h"
#include "math/sinc_dot.h"

namespace hcml {

namespace {

#define QV_AVX2 __attribute__((target("avx2"), always_inline)) inline

// [lane sums of output a | lane sums of output b]: the 4-lane partial sums
// of two N-tap products, a in the low half and b in the high half.
template <int N>
QV_AVX2 __m256 pairLanes(const float* ka, const float* xa, const float* kb,
                         const float* xb) noexcept {
    const __m256 pa = _mm256_mul_ps(_mm256_loadu_ps(ka), _mm256_loadu_ps(xa));
    const __m256 pb = _mm256_mul_ps(_mm256_loadu_ps(kb), _mm256_loadu_ps(xb));
    // taps 0-3 + taps 4-7, as the SSE form's first addition.
    __m256 sum =
        _mm256_add_ps(_mm256_permute2f128_ps(pa, pb, 0x20), _mm256_permute2f128_ps(pa, pb, 0x31));
    if constexpr (N == 16) {
        const __m256 qa = _mm256_mul_ps(_mm256_loadu_ps(ka + 8), _mm256_loadu_ps(xa + 8));
        const __m256 qb = _mm256_mul_ps(_mm256_loadu_ps(kb + 8), _mm256_loadu_ps(xb + 8));
        sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(qa, qb, 0x20));  // + taps 8-11
        sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(qa, qb, 0x31));  // + taps 12-15
    }
    return sum;
}

// The lane sums of one output, as pairLanes forms them.
template <int N>
QV_AVX2 __m128 singleLanes(const float* k, const float* x) noexcept {
    const __m256 p = _mm256_mul_ps(_mm256_loadu_ps(k), _mm256_loadu_ps(x));
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(p), _mm256_extractf128_ps(p, 1));
    if constexpr (N == 16) {
        const __m256 q = _mm256_mul_ps(_mm256_loadu_ps(k + 8), _mm256_loadu_ps(x + 8));
        sum = _mm_add_ps(sum, _mm256_castps256_ps128(q));
        sum = _mm_add_ps(sum, _mm256_extractf128_ps(q, 1));
    }
    return sum;
}

// Outputs 0-7 from the pairs [0|1], [2|3], [4|5], [6|7]: each
// (lane 0 + lane 2) + (lane 1 + lane 3).
QV_AVX2 __m256 eightSums(__m256 s01, __m256 s23, __m256 s45, __m256 s67) noexcept {
    // [0:02 2:02 0:13 2:13 | 1:02 3:02 1:13 3:13]
    const __m256 v = _mm256_add_ps(_mm256_unpacklo_ps(s01, s23), _mm256_unpackhi_ps(s01, s23));
    const __m256 w = _mm256_add_ps(_mm256_unpacklo_ps(s45, s67), _mm256_unpackhi_ps(s45, s67));
    const __m256 a = _mm256_permute2f128_ps(v, w, 0x20);  // outputs 0, 2 | 4, 6
    const __m256 b = _mm256_permute2f128_ps(v, w, 0x31);  // outputs 1, 3 | 5, 7
    return _mm256_add_ps(_mm256_unpacklo_ps(a, b), _mm256_unpackhi_ps(a, b));
}

QV_AVX2 float horizontalSum(__m128 v) noexcept {
    const __m128 high = _mm_movehl_ps(v, v);
    const __m128 pairs = _mm_add_ps(v, high);
    const __m128 second = _mm_shuffle_ps(pairs, pairs, 0x55);
    return _mm_cvtss_f32(_mm_add_ss(pairs, second));
}

// The kernel row and the oldest tap of the output at position p.
struct Reader {
    const float* kernels;
    const float* ring;
    int shift;
    unsigned mask;
};

template <int N>
QV_AVX2 const float* rowAt(const Reader& r, unsigned p) noexcept {
    return r.kernels + ((p >> r.shift) & r.mask) * N;
}

QV_AVX2 const float* tapsAt(const Reader& r, unsigned p) noexcept {
    return r.ring + ((p >> 19) & 1023u);
}

template <int N>
QV_AVX2 __m256 pairAt(const Reader& r, unsigned a, unsigned b) noexcept {
    return pairLanes<N>(rowAt<N>(r, a), tapsAt(r, a), rowAt<N>(r, b), tapsAt(r, b));
}

template <int N>
__attribute__((target("avx2"))) unsigned run(const SincRun& args, float* out,
                                             unsigned count) noexcept {
    const Reader r{args.kernelSet, args.ring, args.phaseShift, args.phaseMask};
    const unsigned step = args.step;
    unsigned p = args.readPhase;
    unsigned k = 0;
    for (; k + 8 <= count; k += 8) {
        const unsigned p1 = p + step;
        const unsigned p2 = p1 + step;
        const unsigned p3 = p2 + step;
        const unsigned p4 = p3 + step;
        const unsigned p5 = p4 + step;
        const unsigned p6 = p5 + step;
        const unsigned p7 = p6 + step;
        _mm256_storeu_ps(out + k, eightSums(pairAt<N>(r, p, p1), pairAt<N>(r, p2, p3),
                                            pairAt<N>(r, p4, p5), pairAt<N>(r, p6, p7)));
        p = p7 + step;
    }
    for (; k < count; ++k, p += step) {
        out[k] = horizontalSum(singleLanes<N>(rowAt<N>(r, p), tapsAt(r, p)));
    }
    return p;
}

#undef QV_AVX2

unsigned sincRun8AVX2(const SincRun& r, float* out, unsigned count) noexcept {
    return run<8>(r, out, count);
}
unsigned sincRun16AVX2(const SincRun& r, float* out, unsigned count) noexcept {
    return run<16>(r, out, count);
}

// Four taps fill only half a register: the SSE form is as fast.
const SincDotOps kAvx2SincDotOps = {sincDot4SSE,  sincDot8SSE,   sincDot16SSE, sincRun4SSE,
                                    sincRun8AVX2, sincRun16AVX2, widenPcm16SSE};

}  // namespace

const SincDotOps* avx2SincDotOps() noexcept {
    return processorHasAvx2() ? &kAvx2SincDotOps : nullptr;
}

}  // namespace hcml
