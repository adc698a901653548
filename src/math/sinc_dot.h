#pragma once
// The inner products of the polyphase sinc readers: one kernel row of 4, 8
// or 16 taps against as many consecutive input samples.
//
// Two forms: the scalar reference (sinc_dot_scalar.cc) adds the products in
// tap order in double precision and rounds once; the SSE form
// (sinc_dot_sse.cc) multiplies and adds four lanes in single precision and
// adds the lanes at the end. They differ by rounding only: a few units of
// 2^-24 of the sum of the products' magnitudes (for 16-bit input, below
// 0.01 of one input step). Callers pick a form through sincDotOpsFor. On
// processors with AVX2 and BMI2 the 8- and 16-tap runs and the 16-bit
// widening have a third form (sinc_dot_avx2.cc) whose outputs are the SSE
// form's bit for bit.
// Pointers need no alignment. Re-entrant, allocate nothing.

#include "math/cpu_features.h"

namespace hcml {

float sincDot4(const float* kernel, const float* x) noexcept;
float sincDot8(const float* kernel, const float* x) noexcept;
float sincDot16(const float* kernel, const float* x) noexcept;
float sincDot4SSE(const float* kernel, const float* x) noexcept;
float sincDot8SSE(const float* kernel, const float* x) noexcept;
float sincDot16SSE(const float* kernel, const float* x) noexcept;

// A run of outputs from one ring: output k uses position
// p = readPhase + k x step, kernel row ((p >> phaseShift) & phaseMask) of
// `kernelSet` (rows of N floats) against ring[j .. j + N - 1] with
// j = (p >> 19) & 1023. The ring must hold 1024 + N floats, the last N a copy
// of the first N, so that no kernel wraps.
struct SincRun {
    const float* kernelSet;
    const float* ring;
    unsigned readPhase;  // 19 fraction bits
    unsigned step;
    int phaseShift;
    unsigned phaseMask;
};

// Writes `count` outputs to `out` and returns the read position after them.
unsigned sincRun4(const SincRun& run, float* out, unsigned count) noexcept;
unsigned sincRun8(const SincRun& run, float* out, unsigned count) noexcept;
unsigned sincRun16(const SincRun& run, float* out, unsigned count) noexcept;
unsigned sincRun4SSE(const SincRun& run, float* out, unsigned count) noexcept;
unsigned sincRun8SSE(const SincRun& run, float* out, unsigned count) noexcept;
unsigned sincRun16SSE(const SincRun& run, float* out, unsigned count) noexcept;

// Little-endian signed 16-bit samples to floats of the same value (exact in
// both forms): `count` samples from `samples` (2 x count bytes) to `out`.
// No alignment needed; the ranges must not overlap.
void widenPcm16(const unsigned char* samples, float* out, unsigned count) noexcept;
void widenPcm16SSE(const unsigned char* samples, float* out, unsigned count) noexcept;

struct SincDotOps {
    float (*dot4)(const float* kernel, const float* x) noexcept;
    float (*dot8)(const float* kernel, const float* x) noexcept;
    float (*dot16)(const float* kernel, const float* x) noexcept;
    unsigned (*run4)(const SincRun& run, float* out, unsigned count) noexcept;
    unsigned (*run8)(const SincRun& run, float* out, unsigned count) noexcept;
    unsigned (*run16)(const SincRun& run, float* out, unsigned count) noexcept;
    void (*widen16)(const unsigned char* samples, float* out, unsigned count) noexcept;
};

// The SSE forms when `features.sse` is set (with the AVX2 forms where the
// processor has AVX2 and BMI2), else the scalar forms.
const SincDotOps& sincDotOpsFor(const CpuFeatures& features) noexcept;

extern const SincDotOps scalarSincDotOps;
extern const SincDotOps sseSincDotOps;
// The SSE forms with the AVX2 8- and 16-tap runs and 16-bit widening; null
// on a processor without AVX2 and BMI2.
const SincDotOps* avx2SincDotOps() noexcept;

}  // namespace hcml
