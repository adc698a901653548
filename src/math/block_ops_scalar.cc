// Scalar forms of the block operations: the readable reference that the SSE
// forms in block_ops_sse.cc must match. Loops are unrolled by the four
// samples of a tuple.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "math/block_ops.h"

namespace hcml {

namespace {

// dst + g * src with the product kept exact (a float product always fits a
// double) and one rounding after the sum.
inline float exactScaledAdd(float dst, float g, float src) noexcept {
    return static_cast<float>(static_cast<double>(dst) +
                              static_cast<double>(g) * static_cast<double>(src));
}

void zeroTuples(std::uint32_t n, float* x) noexcept {
    for (std::uint32_t t = 0; t < n; ++t, x += 4) {
        x[0] = 0.0f;
        x[1] = 0.0f;
        x[2] = 0.0f;
        x[3] = 0.0f;
    }
}

// Applies the constant target gain to samples [from, 4n). The samples up to
// the next tuple boundary are multiplied by the target one by one; the whole
// tuples after them take the cheapest path for the target.
void applyConstantGain(std::uint32_t n, float* x, std::uint64_t from, float target) noexcept {
    const std::uint64_t total = 4ull * n;
    for (; from < total && (from & 3u) != 0; ++from) {
        x[from] *= target;
    }
    const auto firstTuple = static_cast<std::uint32_t>(from / 4);
    const std::uint32_t tuples = n - firstTuple;
    float* rest = x + from;
    if (target == 1.0f) {
        return;
    }
    if (target == 0.0f) {
        zeroTuples(tuples, rest);
    } else {
        scaleTuples(tuples, rest, target);
    }
}

void addWithConstantGain(std::uint32_t n, float* dst, const float* src, std::uint64_t from,
                         float target) noexcept {
    const std::uint64_t total = 4ull * n;
    for (; from < total && (from & 3u) != 0; ++from) {
        dst[from] = exactScaledAdd(dst[from], target, src[from]);
    }
    const auto firstTuple = static_cast<std::uint32_t>(from / 4);
    const std::uint32_t tuples = n - firstTuple;
    if (target == 0.0f) {
        return;
    }
    if (target == 1.0f) {
        addTuples(tuples, dst + from, src + from);
    } else {
        scaledAddTuples(tuples, dst + from, src + from, target);
    }
}

}  // namespace

namespace detail {

std::uint64_t gainRampLength(float magnitude, float rate, std::uint64_t samples) noexcept {
    const double length = static_cast<double>(magnitude) * static_cast<double>(rate);
    if (!(length >= 0.0)) {
        return 0;
    }
    // Compared before the conversion so that a ramp longer than any integer
    // still covers the whole block.
    if (length >= static_cast<double>(samples)) {
        return samples;
    }
    return static_cast<std::uint64_t>(length);
}

bool planGainRamp(std::uint32_t n, float target, float gain, float step, float rate,
                  std::uint64_t& rampLength, float& signedStep) noexcept {
    if (gain == target || !std::isfinite(gain)) {
        return false;
    }
    const std::uint64_t total = 4ull * n;
    const float difference = target - gain;
    if (difference > 0.0f) {
        rampLength = gainRampLength(difference, rate, total);
        signedStep = step;
    } else {
        rampLength = gainRampLength(-difference, rate, total);
        signedStep = -step;
    }
    return true;
}

}  // namespace detail

void addTuples(std::uint32_t n, float* dst, const float* src) noexcept {
    for (std::uint32_t t = 0; t < n; ++t, dst += 4, src += 4) {
        dst[0] += src[0];
        dst[1] += src[1];
        dst[2] += src[2];
        dst[3] += src[3];
    }
}

void scaledCopyTuples(std::uint32_t n, float* dst, const float* src, float g) noexcept {
    for (std::uint32_t t = 0; t < n; ++t, dst += 4, src += 4) {
        dst[0] = g * src[0];
        dst[1] = g * src[1];
        dst[2] = g * src[2];
        dst[3] = g * src[3];
    }
}

void scaledAddTuples(std::uint32_t n, float* dst, const float* src, float g) noexcept {
    for (std::uint32_t t = 0; t < n; ++t, dst += 4, src += 4) {
        dst[0] = exactScaledAdd(dst[0], g, src[0]);
        dst[1] = exactScaledAdd(dst[1], g, src[1]);
        dst[2] = exactScaledAdd(dst[2], g, src[2]);
        dst[3] = exactScaledAdd(dst[3], g, src[3]);
    }
}

void scaleTuples(std::uint32_t n, float* x, float g) noexcept {
    for (std::uint32_t t = 0; t < n; ++t, x += 4) {
        x[0] *= g;
        x[1] *= g;
        x[2] *= g;
        x[3] *= g;
    }
}

void scaledCopyTail(std::uint32_t n, float* dst, const float* src, float g,
                    std::uint32_t start) noexcept {
    const std::uint64_t total = 4ull * n;
    for (std::uint64_t i = start; i < total; ++i) {
        dst[i] = g * src[i];
    }
}

void applyGainRamp(std::uint32_t n, float* x, float target, float& gain, float step,
                   float rate) noexcept {
    const std::uint64_t total = 4ull * n;
    std::uint64_t rampLength = 0;
    float signedStep = 0.0f;
    if (detail::planGainRamp(n, target, gain, step, rate, rampLength, signedStep)) {
        float g = gain;
        for (std::uint64_t i = 0; i < rampLength; ++i) {
            g += signedStep;
            x[i] *= g;
        }
        if (rampLength == total) {
            gain = g;
            return;
        }
    }
    gain = target;
    applyConstantGain(n, x, rampLength, target);
}

void addWithGainRamp(std::uint32_t n, float* dst, const float* src, float target, float& gain,
                     float step, float rate) noexcept {
    const std::uint64_t total = 4ull * n;
    std::uint64_t rampLength = 0;
    float signedStep = 0.0f;
    if (detail::planGainRamp(n, target, gain, step, rate, rampLength, signedStep)) {
        float g = gain;
        for (std::uint64_t i = 0; i < rampLength; ++i) {
            g += signedStep;
            dst[i] = exactScaledAdd(dst[i], g, src[i]);
        }
        if (rampLength == total) {
            gain = g;
            return;
        }
    }
    gain = target;
    addWithConstantGain(n, dst, src, rampLength, target);
}

void splitComplex(std::uint32_t n, const float* interleaved, float* re, float* im) noexcept {
    for (std::uint32_t b = 0; b < n; ++b) {
        re[b] = interleaved[2 * b];
        im[b] = interleaved[2 * b + 1];
    }
}

void joinComplex(std::uint32_t n, const float* re, const float* im, float* interleaved) noexcept {
    for (std::uint32_t b = 0; b < n; ++b) {
        interleaved[2 * b] = re[b];
        interleaved[2 * b + 1] = im[b];
    }
}

void overlapAddStrided(std::uint32_t n, float* out, std::uint32_t stride, const float* y,
                       float* tail, float scale) noexcept {
    for (std::uint32_t t = 0; t < n; ++t) {
        out[std::size_t{t} * stride] = scale * y[t] + tail[t];
        tail[t] = scale * y[n + t];
    }
}

void addAntiDenormalNoise(float* x, std::uint32_t n) noexcept {
    const float offset = 5e-8f;
    for (std::uint64_t i = 16; i < n; i += 32) {
        x[i - 16] += offset;
        x[i] -= offset;
    }
}

// Term by term over the whole block: every bin still receives its terms in
// order, so the sums are those of the SSE form, which keeps them in registers.
void spectrumMultiplyAccumulate(std::uint32_t n, float* accRe, float* accIm,
                                const SpectrumTerm* terms, std::uint32_t termCount) noexcept {
    const std::uint32_t bins = 4 * n;
    for (std::uint32_t k = 0; k < termCount; ++k) {
        const SpectrumTerm& t = terms[k];
        for (std::uint32_t b = 0; b < bins; ++b) {
            const float re = t.xRe[b] * t.hRe[b] - t.xIm[b] * t.hIm[b];
            const float im = t.xRe[b] * t.hIm[b] + t.xIm[b] * t.hRe[b];
            accRe[b] += re;
            accIm[b] += im;
        }
    }
}

}  // namespace hcml
