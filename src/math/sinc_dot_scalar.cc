/*
 * Computes sinc inner products of 4, 8 or 16 taps in plain C++ and picks the table of routines to
 * use. A run steps a fixed-point phase through a ring of samples, taking a kernel row and a window
 * of samples for each output. It returns the advanced phase, from which a following run can
 * continue.
 */
#include "math/sinc_dot.h"

namespace hcml {

namespace {

template <int N>
[[gnu::always_inline]] inline float dot(const float* kernel, const float* x) noexcept {
    // Summed in double and rounded to float once, so the last bits can differ from the
    // single-precision SSE forms.
    double sum = 0.0;
    for (int k = 0; k < N; ++k) {
        sum += static_cast<double>(kernel[k]) * static_cast<double>(x[k]);
    }
    return static_cast<float>(sum);
}

template <int N>
unsigned run(const SincRun& r, float* out, unsigned count) noexcept {
    unsigned p = r.readPhase;
    for (unsigned k = 0; k < count; ++k, p += r.step) {
        const float* row = r.kernelSet + ((p >> r.phaseShift) & r.phaseMask) * N;
        // Bits 19 to 28 of p index the ring, so a step of 1 << 19 advances one sample. A window
        // starting at 1023 reads N - 1 floats beyond it.
        out[k] = dot<N>(row, r.ring + ((p >> 19) & 1023u));
    }
    return p;
}

}  // namespace

unsigned sincRun4(const SincRun& r, float* out, unsigned count) noexcept {
    return run<4>(r, out, count);
}
unsigned sincRun8(const SincRun& r, float* out, unsigned count) noexcept {
    return run<8>(r, out, count);
}
unsigned sincRun16(const SincRun& r, float* out, unsigned count) noexcept {
    return run<16>(r, out, count);
}

void widenPcm16(const unsigned char* samples, float* out, unsigned count) noexcept {
    for (unsigned k = 0; k < count; ++k) {
        // Low byte first: 0xFF 0xFF gives 65535, which becomes -1 as a short.
        const auto v = static_cast<short>(
            static_cast<unsigned short>(samples[2 * k] | (samples[2 * k + 1] << 8)));
        out[k] = static_cast<float>(v);
    }
}

float sincDot4(const float* kernel, const float* x) noexcept { return dot<4>(kernel, x); }
float sincDot8(const float* kernel, const float* x) noexcept { return dot<8>(kernel, x); }
float sincDot16(const float* kernel, const float* x) noexcept { return dot<16>(kernel, x); }

const SincDotOps scalarSincDotOps = {sincDot4, sincDot8,  sincDot16, sincRun4,
                                     sincRun8, sincRun16, widenPcm16};
const SincDotOps sseSincDotOps = {sincDot4SSE, sincDot8SSE,  sincDot16SSE, sincRun4SSE,
                                  sincRun8SSE, sincRun16SSE, widenPcm16SSE};

const SincDotOps& sincDotOpsFor(const CpuFeatures& features) noexcept {
    if (!features.sse) {
        return scalarSincDotOps;
    }
    // A null table means no AVX2 forms, leaving SSE.
    const SincDotOps* wide = avx2SincDotOps();
    return wide != nullptr ? *wide : sseSincDotOps;
}

}  // namespace hcml
