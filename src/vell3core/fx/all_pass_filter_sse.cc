// The SSE form of the all-pass section. With a delay of d >= 4 samples the
// four samples n .. n + 3 read w[n - d .. n + 3 - d], all written before
// them, so they are computed together with the scalar form's operations in
// its order. The ring runs backwards in time, so each group's ring samples
// are four adjacent floats in reverse order.

#include <xmmintrin.h>

#include <algorithm>

#include "vell3core/fx/all_pass_filter.h"

namespace vell3::fx {
namespace {

__m128 reversed(__m128 v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

}  // namespace

void AllPassFilter::processSSE(float* samples, std::uint32_t n, float gScaled) noexcept {
    if (delay_ < 4) {
        process(samples, n, gScaled);
        return;
    }
    float* ring = line_.getBuffer();
    const std::uint32_t mask = line_.getMask();
    const __m128 g = _mm_set1_ps(gScaled);
    const __m128 tiny = _mm_set1_ps(1e-20f);
    // The write position of the next sample; it reads `delay` samples back.
    std::uint32_t write = (line_.getPosition() + mask) & mask;
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t read = (write + delay_) & mask;
        // Samples until either position wraps, at most the rest of the block.
        const std::uint32_t stretch = std::min(std::min(write, read) + 1, n - i);
        float* w = ring + write;
        const float* b = ring + read;
        std::uint32_t k = 0;
        for (; k + 4 <= stretch; k += 4) {
            const __m128 back = reversed(_mm_loadu_ps(b - k - 3));
            const __m128 x = _mm_loadu_ps(samples + i + k);
            const __m128 next =
                _mm_sub_ps(_mm_add_ps(_mm_add_ps(x, _mm_mul_ps(g, back)), tiny), tiny);
            _mm_storeu_ps(w - k - 3, reversed(next));
            _mm_storeu_ps(samples + i + k, _mm_sub_ps(back, _mm_mul_ps(g, next)));
        }
        for (; k < stretch; ++k) {
            const float back = *(b - k);
            const float next = (samples[i + k] + gScaled * back + 1e-20f) - 1e-20f;
            *(w - k) = next;
            samples[i + k] = back - gScaled * next;
        }
        i += stretch;
        write = (write - stretch) & mask;
    }
    line_.setPosition(write + 1);
}

}  // namespace vell3::fx
