// Every effect at extreme settings on a long stretch of loud noise followed by
// silence, under the flush-to-zero mode that the renderer sets for each
// block: the output stays finite and never holds a denormal number.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "math/bus.h"
#include "math/flush_to_zero_guard.h"
#include "quorl/effect_factory.h"
#include "quorl/effect_processor.h"
#include "vell3core/encoding/listener_basis.h"
#include "vell3core/config/quorl_config.h"

namespace {

namespace type = quorl::effect_type;

// One parameter value, held as a float for both kinds. With integer set it is cast to int32 before
// it reaches setInteger; whole numbers such as -180 survive that exactly, while a fraction would
// be cut off.
struct Setting {
    std::int32_t parameter;
    bool integer;
    float value;
};

struct SoakCase {
    const char* name;
    std::int32_t type;
    std::vector<Setting> settings;
};

// Width of the input bus for a state's inputFormat. Anything other than mono and first order is
// taken as the full field of (order + 1)^2 channels, so order 1 gives 4 and order 3 gives 16.
std::uint32_t inputChannels(std::int32_t format, int order) {
    switch (format) {
    case quorl::effect_input::mono:
        return 1;
    case quorl::effect_input::firstOrder:
        return 4;
    default:
        return static_cast<std::uint32_t>((order + 1) * (order + 1));
    }
}

// Counterpart for outputKind. Only a sound field depends on the order; an unlisted kind falls back
// to one channel.
std::uint32_t outputChannels(std::int32_t kind, int order) {
    switch (kind) {
    case quorl::effect_output::monoArray:
        return 1;
    case quorl::effect_output::stereoArray:
        return 2;
    case quorl::effect_output::quadArray:
        return 4;
    case quorl::effect_output::surround51Array:
        return 6;
    case quorl::effect_output::surround71Array:
        return 8;
    case quorl::effect_output::soundField:
        return static_cast<std::uint32_t>((order + 1) * (order + 1));
    default:
        return 1;
    }
}

// Each case keeps one state through the noise and the silence, so that whatever the effect
// remembers decays from full level towards zero, the stretch where denormals would arise.
TEST(EffectSoak, NoNaNOrDenormalsAfterNoiseThenSilence) {
    // Parameters not listed keep the value they have in a fresh parameter object. Where an effect
    // has two cases, they pull in opposite directions: the equalizer gains are 7.943 in one and
    // 0.126, about 1 / 7.943, in the other.
    const std::vector<SoakCase> cases = {
        {"echo",
         type::echo,
         {{1, false, 0.207f},
          {2, false, 0.404f},
          {3, false, 0.0f},
          {4, false, 1.0f},
          {5, false, 1.0f}}},
        {"echo short",
         type::echo,
         {{1, false, 0.0f}, {2, false, 0.0f}, {3, false, 0.99f}, {4, false, 1.0f}}},
        {"chorus",
         type::chorus,
         {{1, true, 0},
          {2, true, 180},
          {3, false, 10.0f},
          {4, false, 1.0f},
          {5, false, 1.0f},
          {6, false, 0.016f}}},
        {"flanger",
         type::flanger,
         {{1, true, 1},
          {2, true, -180},
          {3, false, 0.0f},
          {4, false, 1.0f},
          {5, false, -1.0f},
          {6, false, 0.0f}}},
        {"distortion",
         type::distortion,
         {{1, false, 1.0f},
          {2, false, 1.0f},
          {3, false, 80.0f},
          {4, false, 24000.0f},
          {5, false, 80.0f}}},
        {"distortion narrow",
         type::distortion,
         {{1, false, 1.0f},
          {2, false, 1.0f},
          {3, false, 24000.0f},
          {4, false, 80.0f},
          {5, false, 80.0f}}},
        {"ring modulator",
         type::ringModulator,
         {{1, false, 8000.0f}, {2, false, 24000.0f}, {3, true, 1}}},
        {"ring modulator low",
         type::ringModulator,
         {{1, false, 0.0f}, {2, false, 0.0f}, {3, true, 2}}},
        {"compressor", type::compressor, {{1, true, 1}}},
        {"dedicated", type::dedicatedLowFrequency, {{1, false, 1e6f}}},
        {"eax reverb",
         type::eaxReverb,
         {{1, false, 1.0f},    {2, false, 1.0f},     {3, false, 1.0f},     {4, false, 1.0f},
          {5, false, 1.0f},    {6, false, 20.0f},    {7, false, 2.0f},     {8, false, 2.0f},
          {9, false, 3.16f},   {10, false, 0.3f},    {12, false, 10.0f},   {13, false, 0.1f},
          {15, false, 0.075f}, {16, false, 1.0f},    {17, false, 0.04f},   {18, false, 1.0f},
          {19, false, 1.0f},   {20, false, 1000.0f}, {21, false, 1000.0f}, {23, true, 0}}},
        {"eax reverb short",
         type::eaxReverb,
         {{1, false, 0.0f},
          {2, false, 0.0f},
          {6, false, 0.1f},
          {7, false, 0.1f},
          {8, false, 0.1f},
          {10, false, 0.0f},
          {13, false, 0.0f},
          {15, false, 0.25f},
          {16, false, 1.0f},
          {17, false, 4.0f},
          {19, false, 0.892f},
          {20, false, 20000.0f},
          {21, false, 20.0f}}},
        {"reverb",
         type::reverb,
         {{5, false, 20.0f},
          {6, false, 2.0f},
          {9, false, 10.0f},
          {11, false, 1.0f},
          {13, true, 0}}},
        {"equalizer boost",
         type::equalizer,
         {{1, false, 7.943f},
          {2, false, 50.0f},
          {3, false, 7.943f},
          {4, false, 200.0f},
          {5, false, 0.01f},
          {6, false, 7.943f},
          {7, false, 8000.0f},
          {8, false, 0.01f},
          {9, false, 7.943f},
          {10, false, 16000.0f}}},
        {"equalizer cut",
         type::equalizer,
         {{1, false, 0.126f},
          {2, false, 800.0f},
          {3, false, 0.126f},
          {4, false, 3000.0f},
          {5, false, 1.0f},
          {6, false, 0.126f},
          {7, false, 1000.0f},
          {8, false, 1.0f},
          {9, false, 0.126f},
          {10, false, 4000.0f}}},
    };
    const double fs = 48000.0;
    const int order = 1;
    const std::int32_t block = 1024;
    // 50 * 48000 / 1024 is 2343.75, cut to 2343 whole blocks; likewise 468.75 becomes 468 for the
    // silence, just under ten seconds.
    const int noiseBlocks = static_cast<int>(50.0 * fs / block);
    const int silentBlocks = static_cast<int>(10.0 * fs / block);
    vell3::QuorlConfig settings;
    settings.Order = order;
    quorl::EffectCreationContext creation;
    creation.sampleRate = fs;
    creation.blockLength = block;
    creation.settings = &settings;
    const vell3::ListenerBasis basis{{0, 1, 0, -1, 0, 0, 0, 0, 1}};  // turned a quarter left
    creation.listenerBasis = &basis;

    for (const SoakCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = quorl::makeEffectParameters(c.type);
        ASSERT_NE(p, nullptr);
        for (const Setting& s : c.settings) {
            const std::int32_t answer =
                s.integer ? p->setInteger(s.parameter, static_cast<std::int32_t>(s.value))
                          : p->setFloat(s.parameter, s.value);
            // Zero means the setter took the value. ASSERT leaves the whole test function, so one
            // refused setting also skips the cases after it.
            ASSERT_EQ(answer, 0) << s.parameter;
        }
        // The state comes before the buses because its inputFormat and outputKind decide how many
        // channels they need.
        auto state = p->createState(creation);
        hcml::ac::Bus in;
        hcml::ac::Bus out;
        in.resize(block, inputChannels(state->inputFormat, order));
        out.resize(block, outputChannels(state->outputKind, order));
        // Seeded anew for each case, so its noise does not depend on the cases that ran before it.
        std::mt19937 random(12345);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        quorl::EffectProcessContext context;
        // The context is filled once and reused for every block. The channel pointers are taken
        // after the resize calls, so neither bus may be resized from here on, and p has to stay
        // alive as long as the context is used.
        context.parameters = p.get();
        context.input = in.channels;
        context.output = out.channels;
        context.frames = block;
        context.groups = block / 4;
        context.slotGain = 1.0f;
        // Bad samples are counted rather than asserted one by one, so a state that goes wrong
        // gives one failure per check instead of one per sample.
        std::uint64_t nonFinite = 0;
        std::uint64_t denormal = 0;
        float loudest = 0.0f;
        for (int b = 0; b < noiseBlocks + silentBlocks; ++b) {
            in.clear();
            if (b < noiseBlocks) {
                for (std::uint32_t ch = 0; ch < in.channelCount; ++ch)
                    for (std::int32_t f = 0; f < block; ++f)
                        in.channels[ch][f] = noise(random);
            }
            // The state adds to the bus, so without this the checks would see a running sum and
            // not one block's output.
            out.clear();
            {
                // The inner scope ends the guard right after process, so the noise and the checks
                // run outside the flush-to-zero mode.
                hcml::FlushToZeroGuard guard;
                state->process(context);
            }
            for (std::uint32_t ch = 0; ch < out.channelCount; ++ch) {
                for (std::int32_t f = 0; f < block; ++f) {
                    const float v = out.channels[ch][f];
                    // Infinities and NaNs are sorted out first and denormals next, so loudest
                    // takes only zeros and normal finite values.
                    if (!std::isfinite(v))
                        ++nonFinite;
                    else if (std::fpclassify(v) == FP_SUBNORMAL)
                        ++denormal;
                    else
                        loudest = std::max(loudest, std::fabs(v));
                }
            }
        }
        // EXPECT lets the remaining cases run after a failure. A state that wrote only zeros would
        // pass these two checks, which is why the third is needed.
        EXPECT_EQ(nonFinite, 0u);
        EXPECT_EQ(denormal, 0u);
        EXPECT_GT(loudest, 0.0f);  // the effect did produce sound
    }
}

}  // namespace
