/*
 * Filters one block in two passes: the high stage reads the input and writes the output, then the
 * low stage reworks that output in place. filterBus and filterChannel both end in filterChannels,
 * which derives the target gains, settles the silent case and picks the filter order once, so the
 * sample loops need no order test. runStages cuts each pass into ramp segments and looks up
 * coefficients per segment. Filter memory and the gains reached live in FilterState between calls,
 * so a state has to stay with one signal and see its blocks in order.
 */
#include "vell3core/gf/filter_kernel.h"

#include <algorithm>
#include <type_traits>

#include "math/block_ops.h"
#include "math/flush_tiny.h"
#include "math/flush_to_zero_guard.h"
#include "slib/exceptions.h"

namespace vell3::gf {
namespace {

// One exponential ramp step of `value` towards `target` (which differ).
inline void rampStep(float& value, float target, float up, float down, float floor) noexcept {
    if (value > target) {
        value *= down;
        // Multiplying alone would not reach a target of 0, so a value that drops under the floor
        // lands on the target at once. With floor 0.001 and target 0, 0.00101 times 0.976 gives
        // 0.00099, which becomes 0.
        if (value < floor || value <= target) {
            value = target;
        }
    } else if (value >= floor) {
        value *= up;
        if (value >= target) {
            value = target;
        }
    } else {
        // A rise from 0 cannot be made by multiplying, so it starts with a jump: with floor 0.001,
        // a target of 0.5 gives 0.001 first, while a target of 0.0004 is taken directly.
        value = target <= floor ? target : floor;
    }
}

// Runs `fn` on groups of four channels side by side (their recursions then
// overlap in the pipeline instead of waiting on one another) and on the
// remaining channels one by one. Each channel's arithmetic is the same in
// either shape.
template <class Fn>
void inGroups(std::uint32_t channels, Fn&& fn) {
    std::uint32_t c = 0;
    // Six channels run as one group of four from channel 0, then channels 4 and 5 singly. The
    // group size travels as a type, so the callbacks can use it for array sizes and fixed loop
    // counts.
    for (; c + 4 <= channels; c += 4) {
        fn(std::integral_constant<int, 4>{}, c);
    }
    for (; c < channels; ++c) {
        fn(std::integral_constant<int, 1>{}, c);
    }
}

// The arguments that stay fixed during one filterChannels call. It owns nothing: history points
// into the caller's FilterState and tables is a reference, so it must not outlive the call.
struct Call {
    const float* const* input;
    float* const* output;
    std::uint32_t channels;
    std::uint32_t frames;
    float* history;
    const FilterTables& tables;
    bool sse;
};

// The high-frequency stage from input to output over frames [begin, end)
// with overall gain g and stage gain h. `toEnd`: the segment runs to the end
// of the block (whole tuples may be written there).
template <int Order>
void highStage(const Call& call, std::uint32_t begin, std::uint32_t end, bool toEnd, float g,
               float h) noexcept {
    if (h >= 1.0f) {
        // Counted from frame 0 of the block, not from begin, which is passed separately. Ten
        // frames give 3 tuples, so up to two spare floats may be written.
        const std::uint32_t tuples = (call.frames + 3) / 4;
        for (std::uint32_t c = 0; c < call.channels; ++c) {
            // Clearing the unused memory makes the filter start from zero, not from old samples,
            // when h later drops below 1.
            call.history[4 * c] = 0.0f;
            call.history[4 * c + 1] = 0.0f;
            const float* x = call.input[c];
            float* y = call.output[c];
            if (toEnd) {
                (call.sse ? hcml::scaledCopyTailSSE : hcml::scaledCopyTail)(tuples, y, x, g, begin);
            } else {
                // A segment inside the block must stop exactly at end. Writing whole tuples here
                // could scale samples that the next segment still has to read when input and
                // output are the same.
                for (std::uint32_t i = begin; i < end; ++i) {
                    y[i] = g * x[i];
                }
            }
        }
        return;
    }
    const std::int32_t entry = FilterTables::entryFor(h);
    float* history = call.history;
    if constexpr (Order == 1) {
        const FirstOrderCoefficients k = call.tables.hf1[entry];
        // The gain is folded into the input coefficient, so the stored y is already scaled by g
        // and a gain step passes through the low-pass.
        const float b = g * k.c0;
        inGroups(call.channels, [&](auto group, std::uint32_t first) {
            constexpr int G = decltype(group)::value;
            const float* x[G];
            float* out[G];
            float y[G];
            for (int j = 0; j < G; ++j) {
                x[j] = call.input[first + j];
                out[j] = call.output[first + j];
                y[j] = history[4 * (first + j)];
            }
            for (std::uint32_t i = begin; i < end; ++i) {
#pragma GCC unroll 4
                for (int j = 0; j < G; ++j) {
                    y[j] = b * x[j][i] + k.c1 * y[j];
                    out[j][i] = y[j];
                }
            }
            for (int j = 0; j < G; ++j) {
                // The loop runs on local copies; flushTiny is applied once per segment, as the
                // state goes back to history.
                history[4 * (first + j)] = hcml::flushTiny(y[j]);
            }
        });
    } else {
        // Entry 1024 holds (1, 0, 0), which in this form gives x + 2x[-1] + x[-2], a gain of 4 at
        // DC and not a pass-through, hence the cap at 1023.
        const SecondOrderCoefficients k = call.tables.hf2[std::min(entry, 1023)];
        // Here the gain acts on the output side, so w1 and w2 stay free of g and remain valid when
        // g changes between segments.
        const float b = g * k.b0;
        inGroups(call.channels, [&](auto group, std::uint32_t first) {
            constexpr int G = decltype(group)::value;
            const float* x[G];
            float* out[G];
            float w1[G];
            float w2[G];
            for (int j = 0; j < G; ++j) {
                x[j] = call.input[first + j];
                out[j] = call.output[first + j];
                w1[j] = history[4 * (first + j)];
                w2[j] = history[4 * (first + j) + 1];
            }
            for (std::uint32_t i = begin; i < end; ++i) {
#pragma GCC unroll 4
                for (int j = 0; j < G; ++j) {
                    const float w = x[j][i] - k.a1 * w1[j] - k.a2 * w2[j];
                    out[j][i] = b * (w + 2.0f * w1[j] + w2[j]);
                    // w2 has to take the old w1 before w1 is overwritten.
                    w2[j] = w1[j];
                    w1[j] = w;
                }
            }
            for (int j = 0; j < G; ++j) {
                history[4 * (first + j)] = hcml::flushTiny(w1[j]);
                history[4 * (first + j) + 1] = hcml::flushTiny(w2[j]);
            }
        });
    }
}

// The low-frequency stage in place on the output over [begin, end).
template <int Order>
void lowStage(const Call& call, std::uint32_t begin, std::uint32_t end, float l) noexcept {
    // At unity the output already holds the result of the high stage, so only this stage's two
    // floats per channel are cleared.
    if (l >= 1.0f) {
        for (std::uint32_t c = 0; c < call.channels; ++c) {
            call.history[4 * c + 2] = 0.0f;
            call.history[4 * c + 3] = 0.0f;
        }
        return;
    }
    const std::int32_t entry = FilterTables::entryFor(l);
    float* history = call.history;
    if constexpr (Order == 1) {
        const FirstOrderCoefficients k = call.tables.lf1[entry];
        inGroups(call.channels, [&](auto group, std::uint32_t first) {
            constexpr int G = decltype(group)::value;
            float* y[G];
            float s[G];
            for (int j = 0; j < G; ++j) {
                y[j] = call.output[first + j];
                s[j] = history[4 * (first + j) + 2];
            }
            for (std::uint32_t i = begin; i < end; ++i) {
#pragma GCC unroll 4
                for (int j = 0; j < G; ++j) {
                    // The sample is read before it is overwritten, because the high-pass result is
                    // this x minus its low-passed part. At entry 0, (1, 0), s equals x and the
                    // output is 0.
                    const float x = y[j][i];
                    s[j] = k.c0 * x + k.c1 * s[j];
                    y[j][i] = x - s[j];
                }
            }
            for (int j = 0; j < G; ++j) {
                history[4 * (first + j) + 2] = hcml::flushTiny(s[j]);
            }
        });
    } else {
        // The cap matters here too: with (1, 0, 0) this form would be a plain second difference,
        // not a pass-through.
        const SecondOrderCoefficients k = call.tables.lf2[std::min(entry, 1023)];
        inGroups(call.channels, [&](auto group, std::uint32_t first) {
            constexpr int G = decltype(group)::value;
            float* y[G];
            float w1[G];
            float w2[G];
            for (int j = 0; j < G; ++j) {
                y[j] = call.output[first + j];
                w1[j] = history[4 * (first + j) + 2];
                w2[j] = history[4 * (first + j) + 3];
            }
            for (std::uint32_t i = begin; i < end; ++i) {
#pragma GCC unroll 4
                for (int j = 0; j < G; ++j) {
                    const float w = y[j][i] - k.a1 * w1[j] - k.a2 * w2[j];
                    y[j][i] = k.b0 * (w - 2.0f * w1[j] + w2[j]);
                    w2[j] = w1[j];
                    w1[j] = w;
                }
            }
            for (int j = 0; j < G; ++j) {
                history[4 * (first + j) + 2] = hcml::flushTiny(w1[j]);
                history[4 * (first + j) + 3] = hcml::flushTiny(w2[j]);
            }
        });
    }
}

// Covers the whole block, even when just one segment ran below the floor.
void addOffsets(const Call& call) noexcept {
    for (std::uint32_t c = 0; c < call.channels; ++c) {
        hcml::addAntiDenormalNoise(call.output[c], call.frames);
    }
}

// g, h and l are updated in place, so the caller gets back the values the ramps reached.
template <int Order>
void runStages(const Call& call, float& g, float tg, float& h, float th, float& l, float tl,
               float floor) noexcept {
    const FilterTables& t = call.tables;
    const std::uint32_t block = static_cast<std::uint32_t>(t.rampBlock);
    const std::uint32_t n = call.frames;

    // High stage: g and h ramp together, each until it arrives.
    bool belowFloor = false;
    std::uint32_t pos = 0;
    // Gains step before their segment is filtered. With 12 frames and a ramp block of 5, frames
    // 0-4 and 5-9 each get a step, and frames 10-11 reuse the last gains; an unfinished ramp goes
    // on in the next call. pos cannot pass n, so the unsigned difference does not wrap.
    while ((g != tg || h != th) && n - pos >= block) {
        if (g != tg) {
            rampStep(g, tg, t.rampUp, t.rampDown, floor);
        }
        if (h != th) {
            rampStep(h, th, t.rampUp, t.rampDown, floor);
        }
        highStage<Order>(call, pos, pos + block, pos + block == n, g, h);
        belowFloor = belowFloor || g < floor || h < floor;
        pos += block;
    }
    if (pos < n) {
        highStage<Order>(call, pos, n, true, g, h);
        belowFloor = belowFloor || g < floor || h < floor;
    }
    if (belowFloor) {
        addOffsets(call);
    }

    // Low stage, in place, with its own ramp.
    belowFloor = false;
    // Restarts at frame 0, which needs the high stage to have finished the whole block.
    pos = 0;
    while (l != tl && n - pos >= block) {
        rampStep(l, tl, t.rampUp, t.rampDown, floor);
        lowStage<Order>(call, pos, pos + block, l);
        belowFloor = belowFloor || l < floor;
        pos += block;
    }
    if (pos < n) {
        lowStage<Order>(call, pos, n, l);
        belowFloor = belowFloor || l < floor;
    }
    if (belowFloor && l < 1.0f) {
        addOffsets(call);
    }
}

}  // namespace

std::int32_t filterChannels(const FilterParameters& parameters, FilterState& state,
                            const float* const* input, float* const* output, std::uint32_t channels,
                            std::uint32_t frames, const FilterTables& tables, float gainScale,
                            float hfScale, float floorScale, bool sseFlag,
                            std::int32_t defaultOrder) {
    // history has 32 floats, and channel 7 uses the last four, 28 to 31.
    if (channels > static_cast<std::uint32_t>(FilterState::kMaxChannels)) {
        throw slib::BadParameterException("A filter state holds at most 8 channels.");
    }
    hcml::DenormalsAreZeroGuard denormalMode;
    const float tg = parameters.gain * gainScale;
    const float th = parameters.gainHF * hfScale;
    const float tl = parameters.gainLF;
    const float floor = tables.rampFloor * floorScale;

    float g = state.currentGain;
    float h = state.currentGainHF;
    float l = state.currentGainLF;
    // After reset the cached count is -1, so the first call also comes through here and starts at
    // its targets.
    if (static_cast<std::int32_t>(channels) != state.cachedChannels) {
        std::fill(std::begin(state.history), std::end(state.history), 0.0f);
        state.cachedChannels = static_cast<std::int32_t>(channels);
        g = tg;
        h = th;
        l = tl;
    }
    // Both the current and the target gain must be 0. A fade to 0 is therefore still rendered, and
    // silence is reported from the following call. One silent gain zeroes all three, so on return
    // each one climbs again; from a floor of 0.001 to 1 is 60 dB, about 30 ms.
    if ((g == 0.0f && tg == 0.0f) || (h == 0.0f && th == 0.0f) || (l == 0.0f && tl == 0.0f)) {
        std::fill(std::begin(state.history), std::end(state.history), 0.0f);
        state.currentGain = 0.0f;
        state.currentGainHF = 0.0f;
        state.currentGainLF = 0.0f;
        return 1;
    }

    const Call call{input, output, channels, frames, state.history, tables, sseFlag};
    const bool secondOrder = parameters.slope == 2 || (parameters.slope == 0 && defaultOrder == 2);
    if (secondOrder) {
        runStages<2>(call, g, tg, h, th, l, tl, floor);
    } else {
        runStages<1>(call, g, tg, h, th, l, tl, floor);
    }
    state.currentGain = g;
    state.currentGainHF = h;
    state.currentGainLF = l;
    return 0;
}

std::int32_t filterBus(const FilterParameters& parameters, FilterState& state,
                       const hcml::ac::Bus& input, hcml::ac::Bus& output,
                       const FilterTables& tables, float gainScale, float hfScale, float floorScale,
                       bool sseFlag, std::int32_t defaultOrder) {
    // Checked before the resize as well, so that a rejected call leaves the output bus as it was.
    if (input.channelCount > static_cast<std::uint32_t>(FilterState::kMaxChannels)) {
        throw slib::BadParameterException("A filter state holds at most 8 channels.");
    }
    output.resize(input.frames, input.channelCount);
    return filterChannels(parameters, state, input.channels, output.channels, input.channelCount,
                          input.frames, tables, gainScale, hfScale, floorScale, sseFlag,
                          defaultOrder);
}

// The addresses of the two pointer parameters serve as channel arrays of length one, valid for the
// duration of the call.
std::int32_t filterChannel(const FilterParameters& parameters, FilterState& state,
                           const float* input, float* output, std::uint32_t frames,
                           const FilterTables& tables, float gainScale, float hfScale,
                           float floorScale, bool sseFlag, std::int32_t defaultOrder) {
    return filterChannels(parameters, state, &input, &output, 1, frames, tables, gainScale, hfScale,
                          floorScale, sseFlag, defaultOrder);
}

}  // namespace vell3::gf
