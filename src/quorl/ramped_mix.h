#pragma once
// The gain-ramped mix of one mono signal into every channel of a bus: the
// innermost loop of the renderer (one call per source path per block, up to
// 36 channels). While a channel's gain moves it steps linearly, sample by
// sample, towards its target; once there, whole four-sample groups are added
// at the target gain.
//
// Forms: the scalar form is the reference; the SSE form (and, where the
// processor has it, the AVX2 form) give exactly the same samples: the ramp
// part is the same scalar code in every form, and the constant part rounds
// the product and then the sum in all of them. Callers pick a form once
// through mixOpsFor. Re-entrant; allocates nothing.

#include <cstdint>

#include "math/bus.h"
#include "math/cpu_features.h"
#include "math/float_tuple_vector.h"
#include "quorl/source_renderer_state.h"

namespace quorl {

struct MixOps {
    // For each channel c < channels over tuples x 4 samples (spare lanes
    // included): dst[c][i] += w_c(i) x src[i]. Without `ramping`, or when
    // currents[c] equals targets[c] or either is not finite, w_c is the
    // target throughout. Otherwise the gain steps by `step` towards the
    // target before each sample; from the sample at which it would reach or
    // pass the target, w_c is the target; a block that ends first leaves
    // the last stepped gain. currents[c] receives the gain reached. A target
    // of 0 adds nothing after the ramp.
    void (*mixChannels)(std::uint32_t channels, std::uint32_t tuples, float* const* dst,
                        const float* src, const float* targets, float* currents, float step,
                        bool ramping) noexcept;
    const char* name;  // "scalar", "SSE" or "AVX2"
};

extern const MixOps scalarMixOps;
extern const MixOps sseMixOps;
// Null when the build has no AVX2 form.
const MixOps* avx2MixOps() noexcept;
// Whether this processor can run the AVX2 form (read once).
bool processorHasAvx2() noexcept;

// AVX2 when the processor has it and `features.sse` is set, SSE when
// `features.sse` is set, else scalar. QUENVARIS_FORCE_SCALAR clears
// features.sse and so selects the scalar form.
const MixOps& mixOpsFor(const hcml::CpuFeatures& features) noexcept;

// The renderer's ramped mix: targets t_c = (scale x gains[c] + 1e-20) - 1e-20
// in single precision (so that tiny targets become 0) for every channel of
// `bus`, mixed from `samples` (at least bus.tupleCount tuples) with the
// state's stored gains, ramping only when the state's ramp flag is set; the
// flag is set afterwards.
void mixRamped(SourceFilterState& state, hcml::ac::Bus& bus, const hcml::FloatTupleVector& samples,
               const float* gains, float scale, float step, const MixOps& ops) noexcept;

namespace detail {
// The ramp part shared by every form: returns the first sample that takes
// the target weight (`samples` when the block ended first); `current` is
// updated.
inline std::uint32_t rampPart(float* dst, const float* src, std::uint32_t samples, float target,
                              float& current, float step, bool ramping) noexcept {
    const float c0 = current;
    if (!ramping || c0 == target || !(c0 - c0 == 0.0f) || !(target - target == 0.0f)) {
        current = target;
        return 0;
    }
    float c = c0;
    std::uint32_t k = 0;
    if (c < target) {
        for (; k < samples; ++k) {
            const float next = c + step;
            if (next >= target) {
                current = target;
                return k;
            }
            c = next;
            dst[k] += c * src[k];
        }
    } else {
        for (; k < samples; ++k) {
            const float next = c - step;
            if (next <= target) {
                current = target;
                return k;
            }
            c = next;
            dst[k] += c * src[k];
        }
    }
    current = c;
    return samples;
}
}  // namespace detail

}  // namespace quorl
