/*
 * Fills the SSE and SSE2 flags during static initialisation, and answers the AVX2 and BMI2 queries
 * from values cached at the first call.
 */
#include "math/cpu_features.h"

#include <cstdlib>
#include <cstring>

#include "platform/cpu/cpu_info.h"

namespace hcml {

CpuFeatures detectCpuFeatures() noexcept {
    CpuFeatures f;
    const platform::cpu::CpuidRegisters r = platform::cpu::cpuid(1, 0);
    f.sse = (r.edx >> 25) & 1u;
    f.sse2 = (r.edx >> 26) & 1u;
    const char* force = std::getenv("QUENVARIS_FORCE_SCALAR");
    // Only the exact text "1" clears the flags; the AVX2 and BMI2 queries do not look at it.
    if (force && std::strcmp(force, "1") == 0) {
        f.sse = false;
        f.sse2 = false;
    }
    return f;
}

CpuFeatures cpuFeatures = detectCpuFeatures();

bool processorHasAvx2() noexcept {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

bool processorHasBmi2() noexcept {
    static const bool has = __builtin_cpu_supports("bmi2") != 0;
    return has;
}

}  // namespace hcml
