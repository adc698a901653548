#include <xmmintrin.h>

#include "quorl/ramped_mix.h"

namespace quorl {

namespace {

void mixChannelsSSE(std::uint32_t channels, std::uint32_t tuples, float* const* dst,
                    const float* src, const float* targets, float* currents, float step,
                    bool ramping) noexcept {
    const std::uint32_t samples = tuples * 4;
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* d = dst[c];
        const float t = targets[c];
        std::uint32_t i = detail::rampPart(d, src, samples, t, currents[c], step, ramping);
        if (t == 0.0f) {
            continue;
        }
        for (; i < samples && (i & 3u) != 0; ++i) {
            d[i] += t * src[i];
        }
        const __m128 vt = _mm_set1_ps(t);
        for (; i + 8 <= samples; i += 8) {
            const __m128 a = _mm_add_ps(_mm_load_ps(d + i), _mm_mul_ps(vt, _mm_load_ps(src + i)));
            const __m128 b =
                _mm_add_ps(_mm_load_ps(d + i + 4), _mm_mul_ps(vt, _mm_load_ps(src + i + 4)));
            _mm_store_ps(d + i, a);
            _mm_store_ps(d + i + 4, b);
        }
        for (; i < samples; i += 4) {
            _mm_store_ps(d + i, _mm_add_ps(_mm_load_ps(d + i), _mm_mul_ps(vt, _mm_load_ps(src + i))));
        }
    }
}

}  // namespace

const MixOps sseMixOps = {mixChannelsSSE, "SSE"};

}  // namespace quorl
