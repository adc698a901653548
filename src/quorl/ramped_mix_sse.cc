/*
 * Mixes a group of sources into a bus channel four samples at a time, and tests four channels at
 * once for ramps that need stepping. mixGroupSSE hands both steps to detail::mixGroupFrame, which
 * runs the ramps in scalar code and leaves the constant-gain remainder to fused. That function
 * turns the run-time source count into a template argument, so each count gets its own unrolled
 * loop.
 */
#include <xmmintrin.h>

#include "quorl/ramped_mix.h"

namespace quorl {

namespace {

// N sources from `begin` to `end`, both multiples of 4.
template <std::uint32_t N>
void fusedSSE(float* d, const float* const* src, const float* t, std::uint32_t begin,
              std::uint32_t end) noexcept {
    // Gains and source pointers stay in registers: the source loops are
    // unrolled, so each step loads only samples.
    __m128 g[N];
    const float* from[N];
#pragma GCC unroll 8
    for (std::uint32_t s = 0; s < N; ++s) {
        g[s] = _mm_set1_ps(t[s]);
        from[s] = src[s];
    }
    // Four independent tuples per step, so that the chains of additions
    // (kept in source order for exact results) overlap.
    std::uint32_t i = begin;
    // With begin 4 and end 24 this loop takes samples 4 to 19 and the next loop takes 20 to 23.
    for (; i + 16 <= end; i += 16) {
        // The aligned loads and stores need 16-byte boundaries in the bus and in the source
        // samples, which is why the frame rounds the start up to a multiple of 4.
        __m128 a = _mm_load_ps(d + i);
        __m128 b = _mm_load_ps(d + i + 4);
        __m128 c = _mm_load_ps(d + i + 8);
        __m128 e = _mm_load_ps(d + i + 12);
#pragma GCC unroll 8
        for (std::uint32_t s = 0; s < N; ++s) {
            const float* x = from[s] + i;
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
    // Both bounds are multiples of 4, so the last step lands exactly on end and no scalar tail is
    // needed.
    for (; i < end; i += 4) {
        __m128 a = _mm_load_ps(d + i);
        for (std::uint32_t s = 0; s < N; ++s) {
            a = _mm_add_ps(a, _mm_mul_ps(g[s], _mm_load_ps(src[s] + i)));
        }
        _mm_store_ps(d + i, a);
    }
}

void fused(float* d, const float* const* src, const float* t, std::uint32_t n, std::uint32_t begin,
           std::uint32_t end) noexcept {
    switch (n) {
    case 1:
        fusedSSE<1>(d, src, t, begin, end);
        break;
    case 2:
        fusedSSE<2>(d, src, t, begin, end);
        break;
    case 3:
        fusedSSE<3>(d, src, t, begin, end);
        break;
    case 4:
        fusedSSE<4>(d, src, t, begin, end);
        break;
    case 5:
        fusedSSE<5>(d, src, t, begin, end);
        break;
    case 6:
        fusedSSE<6>(d, src, t, begin, end);
        break;
    case 7:
        fusedSSE<7>(d, src, t, begin, end);
        break;
    // The frame passes 1 to kMaxMixGroup sources, so this case means exactly 8. Raising that limit
    // needs further cases here, or the extra sources would be left out.
    default:
        fusedSSE<8>(d, src, t, begin, end);
        break;
    }
}

void mixGroupSSE(std::uint32_t channels, std::uint32_t tuples, float* const* dst,
                 const MixSource* sources, std::uint32_t count, float step) noexcept {
    detail::mixGroupFrame(channels, tuples, dst, sources, count, step, 4, fused,
                          detail::anyRampOutlastsFirstSampleSSE);
}

}  // namespace

namespace detail {

// rampOutlastsFirstSample, lane by lane: the packed compares give the
// scalar compares' answers, not-a-number operands included.
bool anyRampOutlastsFirstSampleSSE(const float* targets, const float* currents,
                                   std::uint32_t channels, float step) noexcept {
    const __m128 zero = _mm_setzero_ps();
    const __m128 by = _mm_set1_ps(step);
    __m128 any = zero;
    std::uint32_t c = 0;
    for (; c + 4 <= channels; c += 4) {
        // Unaligned loads, because gain arrays may be plain float arrays such as the targets in
        // mixRamped.
        const __m128 current = _mm_loadu_ps(currents + c);
        const __m128 target = _mm_loadu_ps(targets + c);
        // A value minus itself is 0 only when it is finite; infinities and not-a-number give
        // not-a-number, which fails the compare. The inequality alone would accept them.
        const __m128 applies =
            _mm_and_ps(_mm_cmpneq_ps(current, target),
                       _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(current, current), zero),
                                  _mm_cmpeq_ps(_mm_sub_ps(target, target), zero)));
        const __m128 rising = _mm_cmplt_ps(current, target);
        const __m128 reached =
            _mm_or_ps(_mm_and_ps(rising, _mm_cmpge_ps(_mm_add_ps(current, by), target)),
                      _mm_andnot_ps(rising, _mm_cmple_ps(_mm_sub_ps(current, by), target)));
        // With current 0.2, target 0.5 and step 0.1 the first step gives 0.3, so the lane is set.
        // With step 0.4 it gives 0.6, which passes the target, and the lane stays clear.
        any = _mm_or_ps(any, _mm_andnot_ps(reached, applies));
    }
    // The scalar test takes the last 0 to 3 channels, and is skipped when a packed lane has
    // already answered.
    return _mm_movemask_ps(any) != 0 ||
           anyRampOutlastsFirstSample(targets + c, currents + c, channels - c, step);
}

}  // namespace detail

const MixOps sseMixOps = {mixGroupSSE, "SSE"};

}  // namespace quorl
