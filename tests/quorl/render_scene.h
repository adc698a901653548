#pragma once
// A render copy of a scene for renderer tests and benchmarks: sources with
// their renderer states, buffers of constant or generated samples, slots.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quorl/context_parameters.h"
#include "quorl/effect_factory.h"
#include "test_buffers.h"
#include "vell3core/src/sinc_table.h"

namespace quorl::test {

// `n` samples of white noise in [-0.5, 0.5), the same for the same seed.
inline std::vector<float> noiseSamples(std::size_t n, std::uint32_t seed) {
    std::vector<float> samples(n);
    for (float& x : samples) {
        seed = seed * 1664525u + 1013904223u;
        x = 0.5f * float(std::int32_t(seed)) / 2147483648.0f;
    }
    return samples;
}

class RenderScene {
public:
    // A buffer of float32 samples (frames x channels, interleaved).
    Buffer* floatBuffer(const std::vector<float>& samples, std::int32_t format, float frequency) {
        const SampleFormatInfo* info = findSampleFormat(format);
        const std::uint32_t frames =
            static_cast<std::uint32_t>(samples.size() / static_cast<std::size_t>(info->channels));
        return buffers.make(frames, format, frequency, samples.data());
    }
    // `frames` frames with every channel of every frame at its value.
    Buffer* constantBuffer(const std::vector<float>& frameValues, std::int32_t format,
                           std::uint32_t frames = 1024, float frequency = 48000.0f) {
        std::vector<float> samples;
        samples.reserve(frames * frameValues.size());
        for (std::uint32_t f = 0; f < frames; ++f) {
            samples.insert(samples.end(), frameValues.begin(), frameValues.end());
        }
        return floatBuffer(samples, format, frequency);
    }

    // A playing, looping source on `buffer` with its renderer state set up
    // for `approach` (the sinc table is loaded on first use); returns its index.
    std::uint32_t addSource(Buffer* buffer,
                            vell3::src::Approach approach = vell3::src::Approach::Off) {
        Source& source = scene.sources.append();
        source.setDefaults();
        if (buffer) {
            source.queueBuffers(&buffer, 1);
            source.state = AL_PLAYING;
        }
        source.looping = true;
        SourceRendererState& state = scene.rendererStates.append();
        state.resizeSends(0);
        const bool sinc =
            approach != vell3::src::Approach::Off && approach != vell3::src::Approach::Linear;
        if (sinc && table.approach != static_cast<std::int32_t>(approach)) {
            table.setApproach(approach);
        }
        state.setUpResampler(approach, sinc ? &table : nullptr);
        state.resetFilters();
        return scene.sources.getLength() - 1;
    }

    // A slot holding a new effect of `type` (0: no effect); returns its name.
    std::uint32_t addSlot(std::int32_t type) {
        AuxSlotParameters& slot = scene.auxSlots.append();
        slot = AuxSlotParameters();
        if (type != 0) {
            createEffectParameters(slot.effect, type);
        }
        return scene.auxSlots.getLength();
    }

    // Send `sendIndex` of source `index` to slot `slotName`, no filter.
    void sendTo(std::uint32_t index, std::uint32_t sendIndex, std::uint32_t slotName) {
        scene.sources[index].setAuxSend(slotName, sendIndex, 0, vell3::gf::FilterParameters());
        scene.rendererStates[index].resizeSends(scene.sources[index].sends.getLength());
    }

    TestBuffers buffers;
    RenderContextParameters scene;
    vell3::src::VELL3SincTable table;
};

}  // namespace quorl::test
