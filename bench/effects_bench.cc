// Cost of one render block of every effect, at field orders 3 and 5, as a
// share of the block's duration (1024 frames at 48000 Hz: 21.3 ms), and
// against a plain reference measured in the same run: adding the slot's
// input into the output bus with a gain (the least any slot does).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "math/block_ops.h"
#include "math/bus.h"
#include "math/cpu_features.h"
#include "math/flush_to_zero_guard.h"
#include "quorl/effect_factory.h"
#include "quorl/effect_processor.h"
#include "ratio_reporter.h"
#include "vell3core/encoding/listener_basis.h"
#include "vell3core/config/quorl_config.h"

namespace {

// Measures each effect the factory can make by processing the same noise block over and over, and
// sets the time beside a plain gain-and-add loop. main() first probes the factory, then registers
// a plain run and one run per available effect for both orders, and runs them all through one
// reporter. The summary finds each time again by its benchmark name, so registration and lookup
// both go through nameOf().
constexpr double kRate = 48000.0;
constexpr std::int32_t kBlock = 1024;

struct Effect {
    const char* name;
    std::int32_t type;
};

// An entry for which the factory returns no parameters is dropped in main(), so the table may list
// more effects than get run.
const Effect kEffects[] = {
    {"echo", quorl::effect_type::echo},
    {"chorus", quorl::effect_type::chorus},
    {"flanger", quorl::effect_type::flanger},
    {"distortion", quorl::effect_type::distortion},
    {"ringmodulator", quorl::effect_type::ringModulator},
    {"compressor", quorl::effect_type::compressor},
    {"dedicated", quorl::effect_type::dedicatedLowFrequency},
    {"equalizer", quorl::effect_type::equalizer},
    {"reverb", quorl::effect_type::reverb},
    {"eaxreverb", quorl::effect_type::eaxReverb},
};

// Any format other than mono or first order gets the full field of (order + 1) squared channels:
// 16 at order 3 and 36 at order 5.
std::uint32_t inputChannels(std::int32_t format, int order) {
    if (format == quorl::effect_input::mono)
        return 1;
    if (format == quorl::effect_input::firstOrder)
        return 4;
    return static_cast<std::uint32_t>((order + 1) * (order + 1));
}

std::uint32_t outputChannels(std::int32_t kind, int order) {
    static const std::uint32_t arrays[] = {1, 2, 4, 6, 8};
    // Kinds 0 to 4 index the table directly, so kind 3 gives 6 channels. Other kinds fall through
    // to the sound field size or to a single channel.
    if (kind >= 0 && kind <= 4)
        return arrays[kind];
    if (kind == quorl::effect_output::soundField)
        return static_cast<std::uint32_t>((order + 1) * (order + 1));
    return 1;
}

struct Buses {
    hcml::ac::Bus in;
    hcml::ac::Bus out;
    void fill(std::uint32_t inputs, std::uint32_t outputs) {
        in.resize(kBlock, inputs);
        out.resize(kBlock, outputs);
        // The fixed seed gives the same noise on every run, which keeps timings comparable between
        // effects with the same input width.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (std::uint32_t c = 0; c < inputs; ++c)
            for (std::int32_t f = 0; f < kBlock; ++f)
                in.channels[c][f] = noise(random);
        out.clear();
    }
};

void runEffect(benchmark::State& state, std::int32_t type, int order) {
    // settings, basis and creation are declared before the effect, so they are destroyed after it
    // and the pointers in creation stay valid for its whole life.
    vell3::QuorlConfig settings;
    settings.Order = order;
    vell3::ListenerBasis basis{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    quorl::EffectCreationContext creation;
    creation.sampleRate = kRate;
    creation.blockLength = kBlock;
    creation.settings = &settings;
    creation.listenerBasis = &basis;
    auto parameters = quorl::makeEffectParameters(type);
    auto effect = parameters->createState(creation);
    Buses buses;
    // The bus widths come from the created state, so this has to follow createState() and precede
    // the copying of channel pointers into the context.
    buses.fill(inputChannels(effect->inputFormat, order),
               outputChannels(effect->outputKind, order));
    quorl::EffectProcessContext context;
    context.parameters = parameters.get();
    context.input = buses.in.channels;
    context.output = buses.out.channels;
    context.frames = kBlock;
    // 1024 frames make 256 groups of four samples, so kBlock must remain a multiple of four.
    context.groups = kBlock / 4;
    context.sse = context.sse2 = hcml::cpuFeatures.sse;
    // The guard covers the whole timed loop, because denormal values in decaying feedback can make
    // float arithmetic many times slower and distort the timing.
    hcml::FlushToZeroGuard guard;
    // One effect state serves all iterations, so whatever it carries from block to block
    // continues, as in a running stream.
    for (auto _ : state) {
        effect->process(context);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void runPlain(benchmark::State& state, int order) {
    // The slot's input, one channel per output channel, added with a gain.
    const std::uint32_t channels = static_cast<std::uint32_t>((order + 1) * (order + 1));
    Buses buses;
    buses.fill(channels, channels);
    for (auto _ : state) {
        // The plain work grows with the order, 16 channels against 36, so ratios are to be read
        // within one order.
        for (std::uint32_t c = 0; c < channels; ++c)
            hcml::scaledAddTuplesSSE(kBlock / 4, buses.out.channels[c], buses.in.channels[c], 0.5f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

std::string nameOf(const char* effect, int order) {
    return std::string(effect) + "/order" + std::to_string(order);
}

}  // namespace

int main(int argc, char** argv) {
    // The pointers refer to entries of kEffects, which has static storage, so they hold through
    // registration and the summary.
    std::vector<const Effect*> present;
    for (const Effect& e : kEffects) {
        if (quorl::makeEffectParameters(e.type))
            present.push_back(&e);
    }
    for (int order : {3, 5}) {
        // Times stay in nanoseconds, the unit the summary reads.
        benchmark::RegisterBenchmark(nameOf("plain", order).c_str(), runPlain, order);
        for (const Effect* e : present)
            benchmark::RegisterBenchmark(nameOf(e->name, order).c_str(), runEffect, e->type, order);
    }
    benchmark::Initialize(&argc, argv);
    qvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // 1024 / 48000 s is about 21333333 ns, so an effect that takes 213333 ns prints as 1% of the
    // block.
    const double blockNs = kBlock / kRate * 1e9;
    std::printf("\nCost per block of %d frames at %.0f Hz (%.1f ms):\n", kBlock, kRate,
                blockNs / 1e6);
    for (int order : {3, 5}) {
        const double plain = reporter.realTime(nameOf("plain", order));
        std::printf(" order %d (plain add of %d channels: %.2f us)\n", order,
                    (order + 1) * (order + 1), plain / 1e3);
        for (const Effect* e : present) {
            const double t = reporter.realTime(nameOf(e->name, order));
            // Effects without a positive time are left out of the table. If only the plain time is
            // missing, the ratio prints as 0.00 instead of dividing by zero.
            if (t <= 0.0)
                continue;
            std::printf("  %-14s %9.2f us  %7.4f%% of the block  ratio to plain %7.2f\n", e->name,
                        t / 1e3, 100.0 * t / blockNs, plain > 0.0 ? t / plain : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
