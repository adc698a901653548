// The AVX2 form of the group mix, compiled for AVX2 function by function so
// that the rest of the program keeps the baseline instruction set; chosen at
// run time only on processors that have AVX2. Products and sums are rounded
// separately (no fused multiply-add), as in the other forms.

#include <immintrin.h>

#include "quorl/ramped_mix.h"

namespace quorl {

namespace {

// N sources from `begin` (a multiple of 8) to `end` (a multiple of 4).
template <std::uint32_t N>
__attribute__((target("avx2"))) void fusedAVX2(float* d, const float* const* src, const float* t,
                                               std::uint32_t begin, std::uint32_t end) noexcept {
    // Gains and source pointers stay in registers: the source loops are
    // unrolled, so each step loads only samples.
    __m256 g[N];
    const float* from[N];
#pragma GCC unroll 8
    for (std::uint32_t s = 0; s < N; ++s) {
        g[s] = _mm256_set1_ps(t[s]);
        from[s] = src[s];
    }
    // Four independent vectors per step, so that the chains of additions
    // (kept in source order for exact results) overlap.
    std::uint32_t i = begin;
    for (; i + 32 <= end; i += 32) {
        __m256 a = _mm256_load_ps(d + i);
        __m256 b = _mm256_load_ps(d + i + 8);
        __m256 c = _mm256_load_ps(d + i + 16);
        __m256 e = _mm256_load_ps(d + i + 24);
#pragma GCC unroll 8
        for (std::uint32_t s = 0; s < N; ++s) {
            const float* x = from[s] + i;
            a = _mm256_add_ps(a, _mm256_mul_ps(g[s], _mm256_load_ps(x)));
            b = _mm256_add_ps(b, _mm256_mul_ps(g[s], _mm256_load_ps(x + 8)));
            c = _mm256_add_ps(c, _mm256_mul_ps(g[s], _mm256_load_ps(x + 16)));
            e = _mm256_add_ps(e, _mm256_mul_ps(g[s], _mm256_load_ps(x + 24)));
        }
        _mm256_store_ps(d + i, a);
        _mm256_store_ps(d + i + 8, b);
        _mm256_store_ps(d + i + 16, c);
        _mm256_store_ps(d + i + 24, e);
    }
    for (; i + 8 <= end; i += 8) {
        __m256 a = _mm256_load_ps(d + i);
        for (std::uint32_t s = 0; s < N; ++s) {
            a = _mm256_add_ps(a, _mm256_mul_ps(g[s], _mm256_load_ps(src[s] + i)));
        }
        _mm256_store_ps(d + i, a);
    }
    for (; i < end; i += 4) {
        __m128 a = _mm_load_ps(d + i);
        for (std::uint32_t s = 0; s < N; ++s) {
            a = _mm_add_ps(a, _mm_mul_ps(_mm256_castps256_ps128(g[s]), _mm_load_ps(src[s] + i)));
        }
        _mm_store_ps(d + i, a);
    }
}

__attribute__((target("avx2"))) void fused(float* d, const float* const* src, const float* t,
                                           std::uint32_t n, std::uint32_t begin,
                                           std::uint32_t end) noexcept {
    switch (n) {
    case 1:
        fusedAVX2<1>(d, src, t, begin, end);
        break;
    case 2:
        fusedAVX2<2>(d, src, t, begin, end);
        break;
    case 3:
        fusedAVX2<3>(d, src, t, begin, end);
        break;
    case 4:
        fusedAVX2<4>(d, src, t, begin, end);
        break;
    case 5:
        fusedAVX2<5>(d, src, t, begin, end);
        break;
    case 6:
        fusedAVX2<6>(d, src, t, begin, end);
        break;
    case 7:
        fusedAVX2<7>(d, src, t, begin, end);
        break;
    default:
        fusedAVX2<8>(d, src, t, begin, end);
        break;
    }
}

void mixGroupAVX2(std::uint32_t channels, std::uint32_t tuples, float* const* dst,
                  const MixSource* sources, std::uint32_t count, float step) noexcept {
    detail::mixGroupFrame(channels, tuples, dst, sources, count, step, 8, fused,
                          detail::anyRampOutlastsFirstSampleSSE);
}

const MixOps kAvx2MixOps = {mixGroupAVX2, "AVX2"};

}  // namespace

const MixOps* avx2MixOps() noexcept { return &kAvx2MixOps; }

}  // namespace quorl
