#pragma once
// The decoder's mixes of its inputs onto common filters: x[t] = the sum over
// the terms, in order, of weight x input[t], from 0, with one rounding per
// product and per sum as the plain loop. Every form gives the same bits for
// every sample, whatever its vector width.

#include <cstdint>

namespace vell3 {

struct WeightedInput {
    std::uint32_t input;  // index into the input pointers
    float weight;
};

using WeightedMixFunction = void (*)(float* x, const WeightedInput* terms, std::uint32_t count,
                                     const float* const* inputs, std::uint32_t samples) noexcept;

// Sixteen samples at a time in four independent SSE sums.
void weightedMixSSE(float* x, const WeightedInput* terms, std::uint32_t count,
                    const float* const* inputs, std::uint32_t samples) noexcept;
// Thirty-two samples at a time in four AVX sums (no fused multiply-add, so
// the roundings stay those of the plain loop); the rest as the SSE form.
// Only on a processor with AVX.
void weightedMixAVX(float* x, const WeightedInput* terms, std::uint32_t count,
                    const float* const* inputs, std::uint32_t samples) noexcept;

// The AVX form where the processor has AVX2 (which implies AVX), else SSE.
WeightedMixFunction weightedMixForThisProcessor() noexcept;

namespace detail {
// Samples [from, samples) of the SSE form; the AVX form ends with it.
void weightedMixSSEFrom(float* x, const WeightedInput* terms, std::uint32_t count,
                        const float* const* inputs, std::uint32_t from,
                        std::uint32_t samples) noexcept;
}  // namespace detail

}  // namespace vell3
