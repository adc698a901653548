#pragma once
// Float samples to 32-bit integer PCM.

#include <cstddef>
#include <cstdint>

namespace audiopipe::directsound {

// Scales by 2^31 and rounds to nearest with halves away from zero, clipping to
// the 32-bit range: 1 and above give 2147483647, -1 and below -2147483648.
// NaN gives -2147483648. Computed in double precision, so every float maps
// exactly.
inline std::int32_t convertSampleToPcm32(float sample) noexcept {
    const double x = sample;
    if (x > 0.0)
        return x < 1.0 ? static_cast<std::int32_t>(x * 2147483648.0 + 0.5) : 2147483647;
    // Not above 0, NaN included.
    return x > -1.0 ? static_cast<std::int32_t>(x * 2147483648.0 - 0.5) : -2147483647 - 1;
}

// convertSampleToPcm32 over n samples, the same values sample for sample:
// the AVX form where the processor has AVX2 (which implies AVX), else the
// SSE2 form.
void convertSamplesToPcm32(const float* in, std::int32_t* out, std::size_t n) noexcept;

// The forms behind it (tests and figures): two samples per double vector;
// four (only on a processor with AVX).
void convertSamplesToPcm32SSE2(const float* in, std::int32_t* out, std::size_t n) noexcept;
void convertSamplesToPcm32AVX(const float* in, std::int32_t* out, std::size_t n) noexcept;

}  // namespace audiopipe::directsound
