#pragma once
// One dispatch point for the block operations. An object that runs block
// operations copies hcml::cpuFeatures when it is built and takes the table
// for that copy once; every call then goes through the table, so the choice
// between the SSE and the scalar forms is made once and never per block.

#include <cstdint>

#include "math/block_ops.h"
#include "math/cpu_features.h"

namespace hcml {

struct BlockOps {
    void (*addTuples)(std::uint32_t n, float* dst, const float* src) noexcept;
    void (*scaledCopyTuples)(std::uint32_t n, float* dst, const float* src, float g) noexcept;
    void (*scaledAddTuples)(std::uint32_t n, float* dst, const float* src, float g) noexcept;
    void (*scaleTuples)(std::uint32_t n, float* x, float g) noexcept;
    void (*scaledCopyTail)(std::uint32_t n, float* dst, const float* src, float g,
                           std::uint32_t start) noexcept;
    void (*applyGainRamp)(std::uint32_t n, float* x, float target, float& gain, float step,
                          float rate) noexcept;
    void (*addWithGainRamp)(std::uint32_t n, float* dst, const float* src, float target,
                            float& gain, float step, float rate) noexcept;
    void (*spectrumMultiplyAccumulate)(std::uint32_t n, float* accRe, float* accIm,
                                       const SpectrumTerm* terms, std::uint32_t termCount) noexcept;
    void (*splitComplex)(std::uint32_t n, const float* interleaved, float* re, float* im) noexcept;
    void (*joinComplex)(std::uint32_t n, const float* re, const float* im,
                        float* interleaved) noexcept;
    void (*overlapAddStrided)(std::uint32_t n, float* out, std::uint32_t stride, const float* y,
                              float* tail, float scale) noexcept;
};

// The SSE forms when `features.sse` is set, else the scalar forms. Operations
// that have only a scalar form appear in both tables.
const BlockOps& blockOpsFor(const CpuFeatures& features) noexcept;

// The two tables, for tests and benchmarks that compare the forms.
extern const BlockOps scalarBlockOps;
extern const BlockOps sseBlockOps;

}  // namespace hcml
