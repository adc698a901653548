#pragma once
// Runs an effect state over whole signals, block by block, the way the
// renderer does: fresh aligned input and output blocks, the output cleared
// (or preset) before each call, the process arguments filled in.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "math/bus.h"
#include "quorl/effect_processor.h"

namespace quorl::fx::testing {

using Signal = std::vector<float>;
using Signals = std::vector<Signal>;

struct RunOptions {
    std::int32_t blockLength = 256;
    float slotGain = 1.0f;
    bool sse = false;
    float outputPreset = 0.0f;  // the output bus holds this before each call
};

// input: one signal per input channel, all of one length. Returns one signal
// per output channel of the same length, holding what the state added (the
// preset subtracted again).
inline Signals runEffect(EffectProcessorState& state, const EffectProcessorParameters& parameters,
                         const Signals& input, std::uint32_t outputChannels,
                         const RunOptions& options = {}) {
    const std::size_t length = input.empty() ? 0 : input[0].size();
    Signals output(outputChannels, Signal(length, 0.0f));
    hcml::ac::Bus in;
    hcml::ac::Bus out;
    in.resize(static_cast<std::uint32_t>(options.blockLength),
              static_cast<std::uint32_t>(input.size()));
    out.resize(static_cast<std::uint32_t>(options.blockLength), outputChannels);
    for (std::size_t start = 0; start < length; start += options.blockLength) {
        const std::size_t frames =
            std::min<std::size_t>(static_cast<std::size_t>(options.blockLength), length - start);
        in.clear();
        for (std::size_t c = 0; c < input.size(); ++c)
            for (std::size_t f = 0; f < frames; ++f)
                in.channels[c][f] = input[c][start + f];
        for (std::uint32_t c = 0; c < outputChannels; ++c)
            for (std::uint32_t f = 0; f < out.tupleCount * 4; ++f)
                out.channels[c][f] = options.outputPreset;
        EffectProcessContext context;
        context.parameters = &parameters;
        context.input = in.channels;
        context.output = out.channels;
        context.frames = static_cast<std::int32_t>(frames);
        context.groups = static_cast<std::int32_t>((frames + 3) / 4);
        context.sse = options.sse;
        context.sse2 = options.sse;
        context.slotGain = options.slotGain;
        state.process(context);
        for (std::uint32_t c = 0; c < outputChannels; ++c)
            for (std::size_t f = 0; f < frames; ++f)
                output[c][start + f] = out.channels[c][f] - options.outputPreset;
    }
    return output;
}

inline EffectCreationContext creationContext(double sampleRate = 48000.0,
                                             std::int32_t blockLength = 256) {
    EffectCreationContext context;
    context.sampleRate = sampleRate;
    context.blockLength = blockLength;
    return context;
}

// Amplitude of the `hz` component of `signal` over [start, end), by
// correlation with a sine and a cosine (a single-bin DFT).
inline double toneAmplitude(const Signal& signal, double hz, double sampleRate, std::size_t start,
                            std::size_t end) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t n = start; n < end; ++n) {
        const double w = 2.0 * 3.141592653589793 * hz * static_cast<double>(n) / sampleRate;
        re += signal[n] * std::cos(w);
        im += signal[n] * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(end - start);
}

inline Signal sine(double hz, double amplitude, double sampleRate, std::size_t length) {
    Signal s(length);
    for (std::size_t n = 0; n < length; ++n)
        s[n] = static_cast<float>(amplitude * std::sin(2.0 * 3.141592653589793 * hz *
                                                       static_cast<double>(n) / sampleRate));
    return s;
}

}  // namespace quorl::fx::testing
