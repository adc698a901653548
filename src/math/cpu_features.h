#pragma once
// The processor features that choose between the SSE and the scalar form of
// each block operation, read once when the library loads.

namespace hcml {

struct CpuFeatures {
    bool sse = false;   // the processor has SSE
    bool sse2 = false;  // the processor has SSE2
};

// Filled by a static initialiser from CPUID leaf 1 (EDX bits 25 and 26).
// Setting QUENVARIS_FORCE_SCALAR=1 in the environment clears both, so that
// the scalar forms run. Objects that run block operations copy this pair when
// they are built; tests may assign it before building them.
extern CpuFeatures cpuFeatures;

// Reads the features from the processor and the environment.
CpuFeatures detectCpuFeatures() noexcept;

// Whether the processor can run AVX2 code (read once). The AVX2 forms are
// chosen only where this holds and `cpuFeatures.sse` is set, so that
// QUENVARIS_FORCE_SCALAR still selects the scalar forms.
bool processorHasAvx2() noexcept;
// Whether it has BMI2's shifts as well (read once); the AVX2 sinc runs use them.
bool processorHasBmi2() noexcept;

}  // namespace hcml
