#include <xmmintrin.h>

#include "quorl/ramped_mix.h"

namespace quorl {

namespace {

// N sources from `begin` to `end`, both multiples of 4.
template <std::uint32_t N>
void fusedSSE(float* d, const float* const* src, const float* t, std::uint32_t begin,
              std::uint32_t end) noexcept {
    __m128 g[N];
    for (std::uint32_t s = 0; s < N; ++s) {
        g[s] = _mm_set1_ps(t[s]);
    }
    // Four independent tuples per step, so that the chains of additions
    // (kept in source order for exact results) overlap.
    std::uint32_t i = begin;
    for (; i + 16 <= end; i += 16) {
        __m128 a = _mm_load_ps(d + i);
        __m128 b = _mm_load_ps(d + i + 4);
        __m128 c = _mm_load_ps(d + i + 8);
        __m128 e = _mm_load_ps(d + i + 12);
        for (std::uint32_t s = 0; s < N; ++s) {
            const float* x = src[s] + i;
            a = _mm_add_ps(a, _mm_mul_ps(g[s], _mm_load_ps(x)));
            b = _mm_add_ps(b, _mm_mul_ps(g[s], _mm_load_ps(x + 4)));
            c = _mm_add_ps(c, _mm_mul_ps(g[s], _mm_load_ps(x + 8)));
            e = _mm_add_ps(e, _mm_mul_ps(g[s], _mm_load_ps(x + 12)));
        }
        _mm_store_ps(d + i, a);
        _mm_store_ps(d + i + 4, b);
        _mm_store_ps(d + i + 8, c);
        _mm_store_ps(d + i + 12, e);
    }
    for (; i < end; i += 4) {
        __m128 a = _mm_load_ps(d + i);
        for (std::uint32_t s = 0; s < N; ++s) {
            a = _mm_add_ps(a, _mm_mul_ps(g[s], _mm_load_ps(src[s] + i)));
        }
        _mm_store_ps(d + i, a);
    }
}

void fused(float* d, const float* const* src, const float* t, std::uint32_t n,
           std::uint32_t begin, std::uint32_t end) noexcept {
    switch (n) {
    case 1: fusedSSE<1>(d, src, t, begin, end); break;
    case 2: fusedSSE<2>(d, src, t, begin, end); break;
    case 3: fusedSSE<3>(d, src, t, begin, end); break;
    case 4: fusedSSE<4>(d, src, t, begin, end); break;
    case 5: fusedSSE<5>(d, src, t, begin, end); break;
    case 6: fusedSSE<6>(d, src, t, begin, end); break;
    case 7: fusedSSE<7>(d, src, t, begin, end); break;
    default: fusedSSE<8>(d, src, t, begin, end); break;
    }
}

void mixGroupSSE(std::uint32_t channels, std::uint32_t tuples, float* const* dst,
                 const MixSource* sources, std::uint32_t count, float step) noexcept {
    detail::mixGroupFrame(channels, tuples, dst, sources, count, step, 4, fused);
}

}  // namespace

const MixOps sseMixOps = {mixGroupSSE, "SSE"};

}  // namespace quorl
