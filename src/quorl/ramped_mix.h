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
#include <cstring>

#include "math/bus.h"
#include "math/cpu_features.h"
#include "math/float_tuple_vector.h"
#include "quorl/source_renderer_state.h"

namespace quorl {

// One source of a group mix: its samples (at least `tuples` tuples), its
// per-channel targets, the gains its ramp has reached (read and written) and
// whether its ramp runs.
struct MixSource {
    const float* samples;
    const float* targets;
    float* currents;
    bool ramping;
};

struct MixOps {
    // For each channel c < channels over tuples x 4 samples (spare lanes
    // included), for each source s in order:
    //   dst[c][i] += w_sc(i) x samples_s[i].
    // Without its ramp, or when its current gain equals its target or either
    // is not finite, w_sc is the target throughout. Otherwise the gain steps
    // by `step` towards the target before each sample; from the sample at
    // which it would reach or pass the target, w_sc is the target; a block
    // that ends first leaves the last stepped gain. The currents receive the
    // gains reached. A target of 0 adds nothing after the ramp. Each sample
    // receives the sources' contributions in source order, one rounding per
    // product and per sum, so a group gives exactly what the sources give one
    // after another; the group only saves passes over the bus.
    void (*mixGroup)(std::uint32_t channels, std::uint32_t tuples, float* const* dst,
                     const MixSource* sources, std::uint32_t count, float step) noexcept;
    const char* name;  // "scalar", "SSE" or "AVX2"
};

// Sources a group mix takes at most.
inline constexpr std::uint32_t kMaxMixGroup = 8;

// One source: mixGroup with a group of one.
void mixChannels(const MixOps& ops, std::uint32_t channels, std::uint32_t tuples, float* const* dst,
                 const float* src, const float* targets, float* currents, float step,
                 bool ramping) noexcept;

extern const MixOps scalarMixOps;
extern const MixOps sseMixOps;
// Null when the build has no AVX2 form.
const MixOps* avx2MixOps() noexcept;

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

// The renderer's targets: (scale x gains[c] + 1e-20) - 1e-20 in single
// precision, so that tiny targets become exactly 0.
void mixTargets(std::uint32_t channels, const float* gains, float scale, float* targets) noexcept;

namespace detail {

inline bool rampApplies(float current, float target, bool ramping) noexcept {
    return ramping && current != target && current - current == 0.0f && target - target == 0.0f;
}

// Whether rampLength(1, target, current, step, true) is not 0, without
// branches (the answer varies from channel to channel).
inline bool rampOutlastsFirstSample(float target, float current, float step) noexcept {
    const bool applies =
        (current != target) & (current - current == 0.0f) & (target - target == 0.0f);
    const bool rising = current < target;
    const bool reached =
        (rising & (current + step >= target)) | (!rising & (current - step <= target));
    return applies & !reached;
}

// Whether rampOutlastsFirstSample holds for any of `channels` channels.
inline bool anyRampOutlastsFirstSample(const float* targets, const float* currents,
                                       std::uint32_t channels, float step) noexcept {
    bool any = false;
    for (std::uint32_t c = 0; c < channels; ++c) {
        any |= rampOutlastsFirstSample(targets[c], currents[c], step);
    }
    return any;
}

// The same answer, four channels per step with SSE compares (the SSE and
// AVX2 forms; ramped_mix_sse.cc).
bool anyRampOutlastsFirstSampleSSE(const float* targets, const float* currents,
                                   std::uint32_t channels, float step) noexcept;

// The number of samples the ramp from `current` to `target` covers in a
// block of `samples` (0 when it does not apply), without touching anything.
inline std::uint32_t rampLength(std::uint32_t samples, float target, float current, float step,
                                bool ramping) noexcept {
    if (!rampApplies(current, target, ramping)) {
        return 0;
    }
    float c = current;
    std::uint32_t k = 0;
    if (c < target) {
        for (; k < samples && !(c + step >= target); ++k) {
            c = c + step;
        }
    } else {
        for (; k < samples && !(c - step <= target); ++k) {
            c = c - step;
        }
    }
    return k;
}

// The ramp part: adds the stepped samples, updates `current` and returns the
// first sample that takes the target (`samples` when the block ended first).
inline std::uint32_t rampPart(float* dst, const float* src, std::uint32_t samples, float target,
                              float& current, float step, bool ramping) noexcept {
    if (!rampApplies(current, target, ramping)) {
        current = target;
        return 0;
    }
    float c = current;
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

// The shared frame of every form: per channel, the ramps and the samples up
// to the first multiple of `align` (1, 4 or 8) after the last ramp are done here in
// plain single precision; `fused(dst, sources, targets, n, begin, end)` adds
// the n sources with non-zero targets from `begin` (a multiple of `align`)
// to `end`, in source order per sample; `anyRamp` is one of the
// anyRampOutlastsFirstSample forms.
template <class Fused, class AnyRamp>
inline void mixGroupFrame(std::uint32_t channels, std::uint32_t tuples, float* const* dst,
                          const MixSource* sources, std::uint32_t count, float step,
                          std::uint32_t align, Fused fused, AnyRamp anyRamp) noexcept {
    const std::uint32_t samples = tuples * 4;
    // Most ramps are over before their first sample (the step is large next
    // to the gains); a source whose ramps all are needs no ramp work at all.
    bool stepped[kMaxMixGroup];
    bool anyStepped = false;
    for (std::uint32_t s = 0; s < count; ++s) {
        const MixSource& source = sources[s];
        const bool any = samples != 0 && source.ramping &&
                         anyRamp(source.targets, source.currents, channels, step);
        stepped[s] = any;
        anyStepped |= any;
        if (!any && channels != 0) {
            std::memmove(source.currents, source.targets, channels * sizeof(float));
        }
    }
    if (!anyStepped) {
        // No ramp work: per channel, the sources with a gain. Which gains are
        // 0 varies from channel to channel, so they are found without a
        // branch per source: one bit per source, then only the set bits are
        // visited (in source order). Channels the renderer masks have no
        // gain at all and cost one test.
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::uint32_t withGain = 0;
            for (std::uint32_t s = 0; s < count; ++s) {
                withGain |= static_cast<std::uint32_t>(sources[s].targets[c] != 0.0f) << s;
            }
            if (withGain == 0 || samples == 0) {
                continue;
            }
            const float* active[kMaxMixGroup];
            float gains[kMaxMixGroup];
            std::uint32_t n = 0;
            for (; withGain != 0; withGain &= withGain - 1, ++n) {
                const auto s = static_cast<std::uint32_t>(__builtin_ctz(withGain));
                active[n] = sources[s].samples;
                gains[n] = sources[s].targets[c];
            }
            fused(dst[c], active, gains, n, 0, samples);
        }
        return;
    }
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* d = dst[c];
        std::uint32_t start = 0;
        for (std::uint32_t s = 0; s < count; ++s) {
            if (stepped[s]) {
                const std::uint32_t k =
                    rampLength(samples, sources[s].targets[c], sources[s].currents[c], step,
                               sources[s].ramping);
                start = k > start ? k : start;
            }
        }
        // align is a power of two: a mask, not a division per channel.
        start = (start + align - 1) & ~(align - 1);
        if (start > samples) {
            start = samples;
        }
        const float* active[kMaxMixGroup];
        float gains[kMaxMixGroup];
        std::uint32_t n = 0;
        for (std::uint32_t s = 0; s < count; ++s) {
            const float* src = sources[s].samples;
            const float t = sources[s].targets[c];
            std::uint32_t i = stepped[s] ? rampPart(d, src, samples, t, sources[s].currents[c],
                                                    step, sources[s].ramping)
                                         : 0;
            if (t == 0.0f) {
                continue;
            }
            for (; i < start; ++i) {
                d[i] += t * src[i];
            }
            active[n] = src;
            gains[n] = t;
            ++n;
        }
        if (n != 0 && start < samples) {
            fused(d, active, gains, n, start, samples);
        }
    }
}

}  // namespace detail

}  // namespace quorl
