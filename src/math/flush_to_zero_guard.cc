/*
 * Each guard saves the whole MXCSR, ORs its bits in and later writes the saved word back, so
 * nested guards must end in reverse order.
 */
#include "math/flush_to_zero_guard.h"

#include <xmmintrin.h>

namespace hcml {

FlushToZeroGuard::FlushToZeroGuard() noexcept : savedMxcsr_(_mm_getcsr()) {
    _mm_setcsr(savedMxcsr_ | kFlushBits);
}

FlushToZeroGuard::~FlushToZeroGuard() { _mm_setcsr(savedMxcsr_); }

DenormalsAreZeroGuard::DenormalsAreZeroGuard() noexcept : savedMxcsr_(_mm_getcsr()) {
    _mm_setcsr(savedMxcsr_ | kBits);
}

DenormalsAreZeroGuard::~DenormalsAreZeroGuard() { _mm_setcsr(savedMxcsr_); }

}  // namespace hcml
