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

// convertSampleToPcm32 over n samples, four at a time where the processor
// has SSE2; the same values sample for sample.
void convertSamplesToPcm32(const float* in, std::int32_t* out, std::size_t n) noexcept;

}  // namespace audiopipe::directsound
