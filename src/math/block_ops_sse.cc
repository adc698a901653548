// SSE forms of the block operations. They must match the scalar reference in
// block_ops_scalar.cc, except for the roundings told in block_ops.h. Every
// block is 16-byte aligned and a whole number of tuples, so the loops use
// aligned loads and stores and need no tail code.

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "math/block_ops.h"

namespace hcml {

namespace {

// Stores zeros without reading x, so an infinity or NaN left there is wiped too, which multiplying
// by 0 would not do.
void zeroTuplesSSE(std::uint32_t n, float* x) noexcept {
    const __m128 zero = _mm_setzero_ps();
    for (std::uint32_t t = 0; t < n; ++t, x += 4) {
        _mm_store_ps(x, zero);
    }
}

void scaleTuplesSSE(std::uint32_t n, float* x, float g) noexcept {
    const __m128 gain = _mm_set1_ps(g);
    for (std::uint32_t t = 0; t < n; ++t, x += 4) {
        _mm_store_ps(x, _mm_mul_ps(_mm_load_ps(x), gain));
    }
}

// Lane gains for the tuple in which a ramp ends after r lanes (0 < r < 4):
// the first r lanes continue the ramp, the others are at the target.
__m128 rampEndGains(__m128 laneGains, std::uint32_t r, float target) noexcept {
    // r is known only at run time, so the gains go through aligned memory, where single lanes can
    // be overwritten. Gains 0.5, 0.75, 1.0, 1.25 with r = 2 and target 0.8 become 0.5, 0.75, 0.8,
    // 0.8.
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, laneGains);
    for (std::uint32_t j = r; j < 4; ++j) {
        lanes[j] = target;
    }
    return _mm_load_ps(lanes);
}

// The ramp state shared by both ramp forms.
struct SseRamp {
    __m128 laneGains;           // gains of the next tuple's four lanes
    __m128 increment;           // 4 * step, added to every lane per tuple
    std::uint32_t wholeTuples;  // floor(L / 4)
    std::uint32_t endLanes;     // L mod 4
    float gainAfter;            // gain + 4 * floor(L / 4) * step, rounded once
};

// The incoming gain belongs to the sample before the ramp, so the first lane is already one step
// on. With gain 0, step 0.125 and length 10, the lanes start at 0.125, 0.25, 0.375 and 0.5, the
// increment is 0.5, there are two whole tuples and two end lanes, and gainAfter is 1.0.
SseRamp startRamp(float gain, float signedStep, std::uint64_t rampLength) noexcept {
    SseRamp ramp;
    const float g0 = gain + signedStep;
    const float g1 = g0 + signedStep;
    const float g2 = g1 + signedStep;
    const float g3 = g2 + signedStep;
    ramp.laneGains = _mm_setr_ps(g0, g1, g2, g3);
    ramp.increment = _mm_set1_ps(4.0f * signedStep);
    ramp.wholeTuples = static_cast<std::uint32_t>(rampLength / 4);
    ramp.endLanes = static_cast<std::uint32_t>(rampLength % 4);
    // Worked out in double from the starting gain, so the rounding that laneGains gathers by
    // repeated addition is not carried into the next block. The ramp functions use it only when
    // the ramp fills the block.
    ramp.gainAfter =
        static_cast<float>(static_cast<double>(gain) + 4.0 * static_cast<double>(ramp.wholeTuples) *
                                                           static_cast<double>(signedStep));
    return ramp;
}

}  // namespace

void addTuplesSSE(std::uint32_t n, float* dst, const float* src) noexcept {
    for (std::uint32_t t = 0; t < n; ++t, dst += 4, src += 4) {
        _mm_store_ps(dst, _mm_add_ps(_mm_load_ps(dst), _mm_load_ps(src)));
    }
}

void scaledAddTuplesSSE(std::uint32_t n, float* dst, const float* src, float g) noexcept {
    const __m128 gain = _mm_set1_ps(g);
    for (std::uint32_t t = 0; t < n; ++t, dst += 4, src += 4) {
        _mm_store_ps(dst, _mm_add_ps(_mm_load_ps(dst), _mm_mul_ps(gain, _mm_load_ps(src))));
    }
}

// n counts tuples but start counts single samples. Samples of dst before start keep their values,
// and a start at or past 4 * n writes nothing.
void scaledCopyTailSSE(std::uint32_t n, float* dst, const float* src, float g,
                       std::uint32_t start) noexcept {
    const std::uint64_t total = 4ull * n;
    std::uint64_t i = start;
    // Single samples bring i to a multiple of 4, which the aligned loads below need: from start =
    // 6 this handles 6 and 7. As total is a multiple of 4 too, the last vector ends exactly on it.
    for (; i < total && (i & 3u) != 0; ++i) {
        dst[i] = g * src[i];
    }
    const __m128 gain = _mm_set1_ps(g);
    for (; i < total; i += 4) {
        _mm_store_ps(dst + i, _mm_mul_ps(gain, _mm_load_ps(src + i)));
    }
}

// Scales x in place and leaves in gain the value from which the next block starts. When
// planGainRamp returns false, the whole block is taken at target. With n = 4 and rampLength 10,
// tuples 0 and 1 ramp, tuple 2 is mixed and tuple 3 is constant.
void applyGainRampSSE(std::uint32_t n, float* x, float target, float& gain, float step,
                      float rate) noexcept {
    std::uint64_t rampLength = 0;
    float signedStep = 0.0f;
    std::uint32_t constantFrom = 0;  // first tuple at the constant target
    if (detail::planGainRamp(n, target, gain, step, rate, rampLength, signedStep)) {
        SseRamp ramp = startRamp(gain, signedStep, rampLength);
        float* p = x;
        for (std::uint32_t t = 0; t < ramp.wholeTuples; ++t, p += 4) {
            _mm_store_ps(p, _mm_mul_ps(_mm_load_ps(p), ramp.laneGains));
            ramp.laneGains = _mm_add_ps(ramp.laneGains, ramp.increment);
        }
        // The ramp covers every lane, so there is no constant part. gain takes the ramp's own
        // value rather than target, and the next call goes on from there.
        if (rampLength == 4ull * n) {
            gain = ramp.gainAfter;
            return;
        }
        constantFrom = ramp.wholeTuples;
        if (ramp.endLanes != 0) {
            const __m128 lanes = rampEndGains(ramp.laneGains, ramp.endLanes, target);
            _mm_store_ps(p, _mm_mul_ps(_mm_load_ps(p), lanes));
            // The mixed tuple is done, so the constant part starts after it; otherwise its lanes
            // would be scaled twice.
            ++constantFrom;
        }
    }
    gain = target;
    const std::uint32_t tuples = n - constantFrom;
    float* rest = x + 4ull * constantFrom;
    if (target == 1.0f) {
        return;
    }
    if (target == 0.0f) {
        zeroTuplesSSE(tuples, rest);
    } else {
        scaleTuplesSSE(tuples, rest, target);
    }
}

// Follows the same plan as applyGainRampSSE, but adds the scaled source to dst and leaves src
// alone. d and s advance together, so after the loop both stand at the mixed tuple.
void addWithGainRampSSE(std::uint32_t n, float* dst, const float* src, float target, float& gain,
                        float step, float rate) noexcept {
    std::uint64_t rampLength = 0;
    float signedStep = 0.0f;
    std::uint32_t constantFrom = 0;
    if (detail::planGainRamp(n, target, gain, step, rate, rampLength, signedStep)) {
        SseRamp ramp = startRamp(gain, signedStep, rampLength);
        float* d = dst;
        const float* s = src;
        for (std::uint32_t t = 0; t < ramp.wholeTuples; ++t, d += 4, s += 4) {
            _mm_store_ps(d, _mm_add_ps(_mm_load_ps(d), _mm_mul_ps(ramp.laneGains, _mm_load_ps(s))));
            ramp.laneGains = _mm_add_ps(ramp.laneGains, ramp.increment);
        }
        if (rampLength == 4ull * n) {
            gain = ramp.gainAfter;
            return;
        }
        constantFrom = ramp.wholeTuples;
        if (ramp.endLanes != 0) {
            const __m128 lanes = rampEndGains(ramp.laneGains, ramp.endLanes, target);
            _mm_store_ps(d, _mm_add_ps(_mm_load_ps(d), _mm_mul_ps(lanes, _mm_load_ps(s))));
            ++constantFrom;
        }
    }
    gain = target;
    const std::uint32_t tuples = n - constantFrom;
    const std::uint64_t offset = 4ull * constantFrom;
    // A zero gain adds nothing, so the rest of src is not even read. gain is already updated, so
    // the next ramp starts from 0.
    if (target == 0.0f) {
        return;
    }
    if (target == 1.0f) {
        addTuplesSSE(tuples, dst + offset, src + offset);
    } else {
        scaledAddTuplesSSE(tuples, dst + offset, src + offset, target);
    }
}

// Two tuples at a time: four accumulators stay in registers while every term
// is applied, so each accumulator is loaded and stored once per call instead
// of once per term.
// The spectrum and transform buffers are not tuple-aligned in general (a
// DFT buffer, a bus row with an odd offset), so these use unaligned loads.
void splitComplexSSE(std::uint32_t n, const float* interleaved, float* re, float* im) noexcept {
    std::uint32_t b = 0;
    for (; b + 4 <= n; b += 4) {
        const __m128 lo = _mm_loadu_ps(interleaved + 2 * b);      // r0 i0 r1 i1
        const __m128 hi = _mm_loadu_ps(interleaved + 2 * b + 4);  // r2 i2 r3 i3
        // The mask takes lanes 0 and 2 of lo, then of hi, giving r0 r1 r2 r3; the next one takes
        // lanes 1 and 3 for the imaginary parts.
        _mm_storeu_ps(re + b, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(im + b, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; b < n; ++b) {
        re[b] = interleaved[2 * b];
        im[b] = interleaved[2 * b + 1];
    }
}

void joinComplexSSE(std::uint32_t n, const float* re, const float* im,
                    float* interleaved) noexcept {
    std::uint32_t b = 0;
    for (; b + 4 <= n; b += 4) {
        const __m128 r = _mm_loadu_ps(re + b);
        const __m128 i = _mm_loadu_ps(im + b);
        // The low halves interleave to r0 i0 r1 i1 and the high halves to r2 i2 r3 i3, the order
        // splitComplexSSE reads.
        _mm_storeu_ps(interleaved + 2 * b, _mm_unpacklo_ps(r, i));
        _mm_storeu_ps(interleaved + 2 * b + 4, _mm_unpackhi_ps(r, i));
    }
    for (; b < n; ++b) {
        interleaved[2 * b] = re[b];
        interleaved[2 * b + 1] = im[b];
    }
}

// y holds 2 * n samples: the first half plus the old tail goes out, and the second half becomes
// the tail for the next call, stored already scaled. Only one float in every stride of out is
// written; those between keep their values.
void overlapAddStridedSSE(std::uint32_t n, float* out, std::uint32_t stride, const float* y,
                          float* tail, float scale) noexcept {
    const __m128 g = _mm_set1_ps(scale);
    std::uint32_t t = 0;
    alignas(16) float sums[4];
    for (; t + 4 <= n; t += 4) {
        // The old tail must be read here, before the next statement overwrites it.
        const __m128 sum = _mm_add_ps(_mm_mul_ps(g, _mm_loadu_ps(y + t)), _mm_loadu_ps(tail + t));
        _mm_storeu_ps(tail + t, _mm_mul_ps(g, _mm_loadu_ps(y + n + t)));
        _mm_store_ps(sums, sum);
        // SSE has no scattered store, so the four lanes are placed one by one from sums. With
        // stride 2 and t = 4 they go to out[8], out[10], out[12] and out[14].
        float* o = out + std::size_t{t} * stride;
        o[0] = sums[0];
        o[stride] = sums[1];
        o[2 * std::size_t{stride}] = sums[2];
        o[3 * std::size_t{stride}] = sums[3];
    }
    for (; t < n; ++t) {
        out[std::size_t{t} * stride] = scale * y[t] + tail[t];
        tail[t] = scale * y[n + t];
    }
}

// Adds x * h of every term to the accumulator, bin by bin. n counts tuples, and with termCount 0
// the accumulator is stored back unchanged.
void spectrumMultiplyAccumulateSSE(std::uint32_t n, float* accRe, float* accIm,
                                   const SpectrumTerm* terms, std::uint32_t termCount) noexcept {
    std::uint32_t offset = 0;
    // For n = 5 this makes two passes, at offsets 0 and 8, and leaves offset at 16 for the odd
    // tuple below.
    for (std::uint32_t pair = 0; pair < n / 2; ++pair, offset += 8) {
        __m128 re0 = _mm_load_ps(accRe + offset);
        __m128 im0 = _mm_load_ps(accIm + offset);
        __m128 re1 = _mm_load_ps(accRe + offset + 4);
        __m128 im1 = _mm_load_ps(accIm + offset + 4);
        for (std::uint32_t k = 0; k < termCount; ++k) {
            const SpectrumTerm& t = terms[k];
            const __m128 xr0 = _mm_load_ps(t.xRe + offset);
            const __m128 xi0 = _mm_load_ps(t.xIm + offset);
            const __m128 hr0 = _mm_load_ps(t.hRe + offset);
            const __m128 hi0 = _mm_load_ps(t.hIm + offset);
            // Complex product on separate parts: (1 + 2i)(3 + 4i) gives 3 - 8 = -5 here and 4 + 6
            // = 10 in the imaginary line.
            re0 = _mm_add_ps(re0, _mm_sub_ps(_mm_mul_ps(xr0, hr0), _mm_mul_ps(xi0, hi0)));
            im0 = _mm_add_ps(im0, _mm_add_ps(_mm_mul_ps(xr0, hi0), _mm_mul_ps(xi0, hr0)));
            const __m128 xr1 = _mm_load_ps(t.xRe + offset + 4);
            const __m128 xi1 = _mm_load_ps(t.xIm + offset + 4);
            const __m128 hr1 = _mm_load_ps(t.hRe + offset + 4);
            const __m128 hi1 = _mm_load_ps(t.hIm + offset + 4);
            re1 = _mm_add_ps(re1, _mm_sub_ps(_mm_mul_ps(xr1, hr1), _mm_mul_ps(xi1, hi1)));
            im1 = _mm_add_ps(im1, _mm_add_ps(_mm_mul_ps(xr1, hi1), _mm_mul_ps(xi1, hr1)));
        }
        _mm_store_ps(accRe + offset, re0);
        _mm_store_ps(accIm + offset, im0);
        _mm_store_ps(accRe + offset + 4, re1);
        _mm_store_ps(accIm + offset + 4, im1);
    }
    if ((n & 1u) != 0) {
        __m128 re = _mm_load_ps(accRe + offset);
        __m128 im = _mm_load_ps(accIm + offset);
        for (std::uint32_t k = 0; k < termCount; ++k) {
            const SpectrumTerm& t = terms[k];
            const __m128 xr = _mm_load_ps(t.xRe + offset);
            const __m128 xi = _mm_load_ps(t.xIm + offset);
            const __m128 hr = _mm_load_ps(t.hRe + offset);
            const __m128 hi = _mm_load_ps(t.hIm + offset);
            re = _mm_add_ps(re, _mm_sub_ps(_mm_mul_ps(xr, hr), _mm_mul_ps(xi, hi)));
            im = _mm_add_ps(im, _mm_add_ps(_mm_mul_ps(xr, hi), _mm_mul_ps(xi, hr)));
        }
        _mm_store_ps(accRe + offset, re);
        _mm_store_ps(accIm + offset, im);
    }
}

}  // namespace hcml
