/*
 * Supplies the scalar mixing form, the choice of form at run time and the wrappers that mix a
 * single source. mixRamped turns gains into targets and passes them through mixChannels, as a
 * group of one, to the chosen form's mixGroup, which also advances the stored gains. The ramp flag
 * is set only afterwards, so a state's first block can jump to its targets and later blocks ramp.
 */
#include "quorl/ramped_mix.h"

namespace quorl {

namespace {

void fusedScalar(float* d, const float* const* src, const float* t, std::uint32_t n,
                 std::uint32_t begin, std::uint32_t end) noexcept {
    for (std::uint32_t i = begin; i < end; ++i) {
        float x = d[i];
        for (std::uint32_t s = 0; s < n; ++s) {
            // Each product is added to the running sample in source order; summing the products
            // first would round differently from the vector forms.
            x = x + t[s] * src[s][i];
        }
        d[i] = x;
    }
}

void mixGroupScalar(std::uint32_t channels, std::uint32_t tuples, float* const* dst,
                    const MixSource* sources, std::uint32_t count, float step) noexcept {
    detail::mixGroupFrame(channels, tuples, dst, sources, count, step, 1, fusedScalar,
                          detail::anyRampOutlastsFirstSample);
}

}  // namespace

const MixOps scalarMixOps = {mixGroupScalar, "scalar"};

const MixOps& mixOpsFor(const hcml::CpuFeatures& features) noexcept {
    if (!features.sse) {
        return scalarMixOps;
    }
    const MixOps* wide = avx2MixOps();
    if (wide && hcml::processorHasAvx2()) {
        return *wide;
    }
    return sseMixOps;
}

void mixTargets(std::uint32_t channels, const float* gains, float scale, float* targets) noexcept {
    for (std::uint32_t c = 0; c < channels; ++c) {
        // With a scaled gain of 1e-30 the sum rounds back to 1e-20 and the target is exactly 0,
        // while 0.5 passes unchanged. Folding the two constants would lose this.
        targets[c] = (scale * gains[c] + 1e-20f) - 1e-20f;
    }
}

void mixChannels(const MixOps& ops, std::uint32_t channels, std::uint32_t tuples, float* const* dst,
                 const float* src, const float* targets, float* currents, float step,
                 bool ramping) noexcept {
    const MixSource source{src, targets, currents, ramping};
    ops.mixGroup(channels, tuples, dst, &source, 1, step);
}

void mixRamped(SourceFilterState& state, hcml::ac::Bus& bus, const hcml::FloatTupleVector& samples,
               const float* gains, float scale, float step, const MixOps& ops) noexcept {
    const std::uint32_t channels = bus.channels ? bus.channelCount : 0;
    // mixTargets fills one entry per channel without a check, so the bus may have at most 36
    // channels.
    float targets[36];
    mixTargets(channels, gains, scale, targets);
    mixChannels(ops, channels, bus.tupleCount, bus.channels, samples.data, targets,
                state.currentGains, step, state.rampRunning);
    state.rampRunning = true;
}

}  // namespace quorl
