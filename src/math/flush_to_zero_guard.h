#pragma once
// Scope guard that switches the calling thread's SSE unit to flush-to-zero
// for the duration of a block, so that decaying filter states never slow the
// render loop with denormal arithmetic. MXCSR is per thread: the guard affects
// only the thread that builds it and must be destroyed on that thread.

#include <cstdint>

namespace hcml {

class FlushToZeroGuard {
public:
    // Saves MXCSR and sets bit 15 (flush to zero) and bit 11 (underflow
    // exception masked).
    FlushToZeroGuard() noexcept;
    // Restores the saved MXCSR.
    ~FlushToZeroGuard();

    FlushToZeroGuard(const FlushToZeroGuard&) = delete;
    FlushToZeroGuard& operator=(const FlushToZeroGuard&) = delete;

    // The bits the guard sets.
    static constexpr std::uint32_t kFlushBits = 0x8800u;

private:
    std::uint32_t savedMxcsr_;
};

// The same with denormals-are-zero as well (bit 6): denormal inputs are read
// as 0, so a denormal that arrives from outside (a caller's buffer) cannot
// slow a recursive filter either. For the filter kernels and the reverb.
class DenormalsAreZeroGuard {
public:
    DenormalsAreZeroGuard() noexcept;
    ~DenormalsAreZeroGuard();

    DenormalsAreZeroGuard(const DenormalsAreZeroGuard&) = delete;
    DenormalsAreZeroGuard& operator=(const DenormalsAreZeroGuard&) = delete;

    // The bits the guard sets: flush to zero, underflow masked, denormals are zero.
    static constexpr std::uint32_t kBits = 0x8840u;

private:
    std::uint32_t savedMxcsr_;
};

}  // namespace hcml
