/*
 * Sets the size of the circular buffer and clears it, keeping the mask in step with the size.
 */
#include "math/delay_line.h"

#include <string>

#include "math/aligned_memory.h"
#include "slib/exceptions.h"

namespace hcml::dsp {

DelayLine::~DelayLine() { alignedFree(buffer); }

void DelayLine::resize(std::uint32_t n) {
    // Clears the lowest set bit: 8 & 7 is 0, 6 & 5 is 4. Zero passes too.
    if ((n & (n - 1)) != 0) {
        throw slib::BadParameterException("Delay line size " + std::to_string(n) +
                                          " is not a power of two.");
    }
    if (n != size) {
        // Allocated before the old buffer is freed, so a throw changes nothing.
        float* fresh = n == 0 ? nullptr : alignedAllocateFloats(n);
        alignedFree(buffer);
        buffer = fresh;
        size = n;
    }
    mask = n - 1;
    position = 0;
}

void DelayLine::clear() noexcept {
    for (std::uint32_t i = 0; i < size; ++i) {
        buffer[i] = 0.0f;
    }
}

}  // namespace hcml::dsp
