#pragma once
// The inner loops of the audio path: adding, scaling and ramping whole blocks
// of samples.
//
// Every length n counts tuples: a tuple is four consecutive floats (16 bytes)
// and every block starts on a 16-byte boundary (the buffers of FloatTupleVector
// and ac::Bus are 128-byte aligned). The operations validate nothing: each
// block must hold n tuples.
//
// Two forms exist for the hot operations. The scalar form (block_ops_scalar.cc)
// is the readable reference; the SSE form (block_ops_sse.cc) must give the
// same results except where noted:
// - additions, scalings and scaled copies are identical (one rounding each);
// - the scalar scaled add keeps g * src exact and rounds once after the sum,
//   the SSE form rounds the product and then the sum (last-bit differences);
// - the ramp gains differ by rounding (see applyGainRamp).
// Callers pick a form through blockOpsFor (block_ops_dispatch.h).
//
// All operations are re-entrant, allocate nothing and touch only their
// arguments.

#include <cstdint>

namespace hcml {

// dst[i] += src[i] for i < 4n.
void addTuples(std::uint32_t n, float* dst, const float* src) noexcept;
void addTuplesSSE(std::uint32_t n, float* dst, const float* src) noexcept;

// dst[i] = g * src[i] for i < 4n. Scalar form only.
void scaledCopyTuples(std::uint32_t n, float* dst, const float* src, float g) noexcept;

// dst[i] += g * src[i] for i < 4n.
void scaledAddTuples(std::uint32_t n, float* dst, const float* src, float g) noexcept;
void scaledAddTuplesSSE(std::uint32_t n, float* dst, const float* src, float g) noexcept;

// x[i] *= g for i < 4n, in place. Scalar form only.
void scaleTuples(std::uint32_t n, float* x, float g) noexcept;

// dst[i] = g * src[i] for start <= i < 4n; samples before `start` are left
// alone. The SSE form does the samples up to the next multiple of 4 one by
// one and the remaining whole tuples with SSE.
void scaledCopyTail(std::uint32_t n, float* dst, const float* src, float g,
                    std::uint32_t start) noexcept;
void scaledCopyTailSSE(std::uint32_t n, float* dst, const float* src, float g,
                       std::uint32_t start) noexcept;

// Gain ramp in place over 4n samples: moves `gain` towards `target` by `step`
// (more than 0) per sample; `rate` is samples per unit of gain (callers pass
// 1 / step). The first L = min(trunc(|target - gain| * rate), 4n) samples are
// ramped, the rest are at `target` (1: unchanged, 0: zeroed, else scaled).
// A gain that equals the target or is not finite jumps to the target. The
// gain reached is written back to `gain`.
// Scalar form: each sample steps the gain once (rounded to float) and then
// uses it. SSE form: the first tuple's lane gains are stepped one by one,
// later tuples add 4 * step to each lane, and the gain written back after a
// ramp that fills the block is gain + 4 * floor(L / 4) * step rounded once.
void applyGainRamp(std::uint32_t n, float* x, float target, float& gain, float step,
                   float rate) noexcept;
void applyGainRampSSE(std::uint32_t n, float* x, float target, float& gain, float step,
                      float rate) noexcept;

// dst[i] += gain * src[i] with the same ramp as applyGainRamp; after the ramp
// a target of 0 leaves dst unchanged.
void addWithGainRamp(std::uint32_t n, float* dst, const float* src, float target, float& gain,
                     float step, float rate) noexcept;
void addWithGainRampSSE(std::uint32_t n, float* dst, const float* src, float target, float& gain,
                        float step, float rate) noexcept;

// One term of a spectral multiply-accumulate: the spectrum x (an input) times
// the spectrum h (a filter), each as separate real and imaginary parts of
// 16-byte aligned tuples.
struct SpectrumTerm {
    const float* xRe;
    const float* xIm;
    const float* hRe;
    const float* hIm;
};

// Complex multiply-accumulate over n tuples of bins: for every bin b and for
// the terms in order,
//   accRe[b] += xRe[b] * hRe[b] - xIm[b] * hIm[b]
//   accIm[b] += xRe[b] * hIm[b] + xIm[b] * hRe[b]
// (each product rounded, then the difference or sum, then the addition). The
// accumulators stay in registers across the terms, so the result equals
// applying the terms one by one; both forms round identically. No pointer of
// a term may alias the accumulators.
void spectrumMultiplyAccumulate(std::uint32_t n, float* accRe, float* accIm,
                                const SpectrumTerm* terms, std::uint32_t termCount) noexcept;
void spectrumMultiplyAccumulateSSE(std::uint32_t n, float* accRe, float* accIm,
                                   const SpectrumTerm* terms, std::uint32_t termCount) noexcept;

// Moves between a spectrum of n interleaved complex bins (re, im, re, im, ...)
// and its real and imaginary parts in two arrays; n counts bins and may be
// any number. Pure moves, so both forms give the same values.
void splitComplex(std::uint32_t n, const float* interleaved, float* re, float* im) noexcept;
void splitComplexSSE(std::uint32_t n, const float* interleaved, float* re, float* im) noexcept;
void joinComplex(std::uint32_t n, const float* re, const float* im, float* interleaved) noexcept;
void joinComplexSSE(std::uint32_t n, const float* re, const float* im, float* interleaved) noexcept;

// Overlap-add of n samples of an inverse transform y (2n samples): out[t *
// stride] = scale * y[t] + tail[t], then tail[t] = scale * y[n + t]. The
// product is rounded before the sum in both forms, so they agree exactly.
void overlapAddStrided(std::uint32_t n, float* out, std::uint32_t stride, const float* y,
                       float* tail, float scale) noexcept;
void overlapAddStridedSSE(std::uint32_t n, float* out, std::uint32_t stride, const float* y,
                          float* tail, float scale) noexcept;

// Tiny offsets that keep recursive filters out of denormal numbers. Here n
// counts samples, not tuples. With c = 5e-8f, for i = 16, 48, 80, ... while
// i < n: x[i - 16] += c and x[i] -= c. Pairs of opposite sign add no DC; a
// block of 16 samples or fewer is unchanged.
void addAntiDenormalNoise(float* x, std::uint32_t n) noexcept;

namespace detail {

// Length of the ramp part of a block of `samples` samples: trunc(magnitude *
// rate) (|target - gain| * samples per unit of gain, the product formed
// exactly in double precision), limited to `samples`. A product that is
// negative or not a number gives 0.
std::uint64_t gainRampLength(float magnitude, float rate, std::uint64_t samples) noexcept;

// The ramp of a block of n tuples from gain towards target, shared by the
// scalar and SSE forms so that both ramp over the same samples. Returns false
// (rampLength and signedStep untouched) when gain already equals target or
// is not finite; else sets rampLength (gainRampLength of |target - gain| over
// 4n samples) and signedStep (step, negated for a falling gain).
bool planGainRamp(std::uint32_t n, float target, float gain, float step, float rate,
                  std::uint64_t& rampLength, float& signedStep) noexcept;

}  // namespace detail

}  // namespace hcml
