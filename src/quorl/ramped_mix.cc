#include "quorl/ramped_mix.h"

namespace quorl {

namespace {

void mixChannelsScalar(std::uint32_t channels, std::uint32_t tuples, float* const* dst,
                       const float* src, const float* targets, float* currents, float step,
                       bool ramping) noexcept {
    const std::uint32_t samples = tuples * 4;
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* d = dst[c];
        const float t = targets[c];
        std::uint32_t i = detail::rampPart(d, src, samples, t, currents[c], step, ramping);
        if (t == 0.0f) {
            continue;
        }
        for (; i < samples; ++i) {
            d[i] += t * src[i];
        }
    }
}

}  // namespace

const MixOps scalarMixOps = {mixChannelsScalar, "scalar"};

bool processorHasAvx2() noexcept {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

const MixOps& mixOpsFor(const hcml::CpuFeatures& features) noexcept {
    if (!features.sse) {
        return scalarMixOps;
    }
    const MixOps* wide = avx2MixOps();
    if (wide && processorHasAvx2()) {
        return *wide;
    }
    return sseMixOps;
}

void mixRamped(SourceFilterState& state, hcml::ac::Bus& bus, const hcml::FloatTupleVector& samples,
               const float* gains, float scale, float step, const MixOps& ops) noexcept {
    const std::uint32_t channels = bus.channels ? bus.channelCount : 0;
    float targets[36];
    for (std::uint32_t c = 0; c < channels; ++c) {
        // Rounds targets below about 1e-27 to exactly 0.
        targets[c] = (scale * gains[c] + 1e-20f) - 1e-20f;
    }
    ops.mixChannels(channels, bus.tupleCount, bus.channels, samples.data, targets,
                    state.currentGains, step, state.rampRunning);
    state.rampRunning = true;
}

}  // namespace quorl
