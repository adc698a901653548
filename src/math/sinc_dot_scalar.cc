#include "math/sinc_dot.h"

namespace hcml {

namespace {

template <int N>
float dot(const float* kernel, const float* x) noexcept {
    double sum = 0.0;
    for (int k = 0; k < N; ++k) {
        sum += static_cast<double>(kernel[k]) * static_cast<double>(x[k]);
    }
    return static_cast<float>(sum);
}

}  // namespace

float sincDot4(const float* kernel, const float* x) noexcept { return dot<4>(kernel, x); }
float sincDot8(const float* kernel, const float* x) noexcept { return dot<8>(kernel, x); }
float sincDot16(const float* kernel, const float* x) noexcept { return dot<16>(kernel, x); }

const SincDotOps scalarSincDotOps = {sincDot4, sincDot8, sincDot16};
const SincDotOps sseSincDotOps = {sincDot4SSE, sincDot8SSE, sincDot16SSE};

const SincDotOps& sincDotOpsFor(const CpuFeatures& features) noexcept {
    return features.sse2 ? sseSincDotOps : scalarSincDotOps;
}

}  // namespace hcml
