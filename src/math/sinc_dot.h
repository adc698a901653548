#pragma once
// The inner products of the polyphase sinc readers: one kernel row of 4, 8
// or 16 taps against as many consecutive input samples, summed in double
// precision and rounded to float once.
//
// Two forms: the scalar one (sinc_dot_scalar.cc) adds the products in tap
// order; the SSE2 one (sinc_dot_sse.cc) adds them in two or four interleaved
// double-precision partial sums, so the two may differ in the last bit of the
// float result (the double sums differ by a few units of 2^-52 relative).
// Callers pick a form through sincDotOpsFor. Pointers need no alignment.
// Re-entrant, allocate nothing.

#include "math/cpu_features.h"

namespace hcml {

float sincDot4(const float* kernel, const float* x) noexcept;
float sincDot8(const float* kernel, const float* x) noexcept;
float sincDot16(const float* kernel, const float* x) noexcept;
float sincDot4SSE(const float* kernel, const float* x) noexcept;
float sincDot8SSE(const float* kernel, const float* x) noexcept;
float sincDot16SSE(const float* kernel, const float* x) noexcept;

struct SincDotOps {
    float (*dot4)(const float* kernel, const float* x) noexcept;
    float (*dot8)(const float* kernel, const float* x) noexcept;
    float (*dot16)(const float* kernel, const float* x) noexcept;
};

// The SSE2 forms when `features.sse2` is set, else the scalar forms.
const SincDotOps& sincDotOpsFor(const CpuFeatures& features) noexcept;

extern const SincDotOps scalarSincDotOps;
extern const SincDotOps sseSincDotOps;

}  // namespace hcml
