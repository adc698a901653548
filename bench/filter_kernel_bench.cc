// The EFX filter kernel on the renderer's shapes: one mono source block and
// a 36-channel bus (order 5), steady and with the gains ramping on every
// call, against a plain single-precision biquad loop on the same shapes.
// After the runs the program prints nanoseconds per sample per channel and
// the ratio of each kernel run to the plain loop of the same shape.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "math/bus.h"
#include "math/cpu_features.h"
#include "ratio_reporter.h"
#include "vell3core/gf/filter_kernel.h"

namespace {

// Times the filter kernel on a mono block and on a wide bus, for two slopes and for constant or
// alternating gains, next to a simple biquad loop. The BM_ functions only choose arguments for
// monoKernel(), busKernel() and plainBiquad(). main() runs them all, then divides each time by
// frames and channels so that both shapes can be compared. It looks the times up by function name
// as a string, so renaming a benchmark means changing the shapes table too.
constexpr std::uint32_t kFrames = 512;
constexpr std::uint32_t kBusChannels = 36;
// The bus needs 36 / 4 = 9 states. kBusChannels must be divisible by this value, since the integer
// division would otherwise leave the last channels unfiltered.
constexpr std::uint32_t kGroup = 4;  // channels per filter state on the wide bus

const vell3::gf::FilterTables& tables() {
    // Built on the first call and shared by all later ones, so the kernel runs read the same
    // tables, prepared for 48000 Hz.
    static const vell3::gf::FilterTables t = [] {
        vell3::gf::FilterTables built;
        built.prepare(48000.0, false);
        return built;
    }();
    return t;
}

void fillNoise(hcml::ac::Bus& bus) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    // Channels are filled one after another from a fixed seed, so the mono input holds the same
    // noise as channel 0 of the bus.
    for (std::uint32_t c = 0; c < bus.channelCount; ++c) {
        for (std::uint32_t i = 0; i < bus.frames; ++i) {
            bus.channels[c][i] = d(rng);
        }
    }
}

vell3::gf::FilterParameters lowPass(int slope, float gain, float gainHF) {
    vell3::gf::FilterParameters p;
    // The type is set before the other fields, so the slope and gains given by the caller are the
    // values that stand.
    p.setType(vell3::gf::FilterParameters::kLowPass);
    p.slope = slope;
    p.gain = gain;
    p.gainHF = gainHF;
    return p;
}

// Mono: one source block through its direct-path filter.
void monoKernel(benchmark::State& state, int slope, bool ramping) {
    hcml::ac::Bus in;
    hcml::ac::Bus out;
    in.resize(kFrames, 1);
    out.resize(kFrames, 1);
    fillNoise(in);
    // The state lives outside the loop, so each call continues from where the previous one left
    // the filter.
    vell3::gf::FilterState s;
    const bool sse = hcml::cpuFeatures.sse;
    std::uint64_t call = 0;
    for (auto _ : state) {
        // Ramping: the targets alternate, so every call ramps its whole block.
        const bool high = ramping && (call++ & 1);
        // Steady runs ask for 0.9 and 0.6 each time. Ramping runs ask for 0.9 and 0.6 on even
        // calls and 0.3 and 0.2 on odd ones.
        const auto p = lowPass(slope, high ? 0.3f : 0.9f, high ? 0.2f : 0.6f);
        // Consuming the return value here and clobbering memory below keep the compiler from
        // discarding the filter's work as unused.
        benchmark::DoNotOptimize(vell3::gf::filterChannel(
            p, s, in.channels[0], out.channels[0], kFrames, tables(), 1.0f, 1.0f, 1.0f, sse, 1));
        benchmark::ClobberMemory();
    }
}

// The 36-channel bus, four channels per filter state.
void busKernel(benchmark::State& state, int slope, bool ramping) {
    hcml::ac::Bus in;
    hcml::ac::Bus out;
    in.resize(kFrames, kBusChannels);
    out.resize(kFrames, kBusChannels);
    fillNoise(in);
    std::vector<vell3::gf::FilterState> states(kBusChannels / kGroup);
    const bool sse = hcml::cpuFeatures.sse;
    std::uint64_t call = 0;
    for (auto _ : state) {
        // The choice is made once per pass over the bus, so all nine groups move to the same
        // targets together.
        const bool high = ramping && (call++ & 1);
        const auto p = lowPass(slope, high ? 0.3f : 0.9f, high ? 0.2f : 0.6f);
        for (std::uint32_t g = 0; g < kBusChannels / kGroup; ++g) {
            // Group g covers four neighbouring channels and has its own state: g = 2 filters
            // channels 8 to 11 with states[2].
            benchmark::DoNotOptimize(vell3::gf::filterChannels(
                p, states[g], in.channels + g * kGroup, out.channels + g * kGroup, kGroup, kFrames,
                tables(), 1.0f, 1.0f, 1.0f, sse, 1));
        }
        benchmark::ClobberMemory();
    }
}

// The plain reference: a direct-form-II biquad per channel, coefficients
// fixed, no ramps and no guards.
void plainBiquad(benchmark::State& state, std::uint32_t channels) {
    hcml::ac::Bus in;
    hcml::ac::Bus out;
    in.resize(kFrames, channels);
    out.resize(kFrames, channels);
    fillNoise(in);
    // These values form a stable low-pass with a gain of about one at zero frequency: 0.27 / (1 -
    // 1.143 + 0.4128) is roughly 1.0. a1 and a2 carry their denominator signs, hence the
    // subtractions in the loop.
    const float b0 = 0.0675f, b1 = 0.135f, b2 = 0.0675f, a1 = -1.143f, a2 = 0.4128f;
    std::vector<float> w1(channels, 0.0f);
    std::vector<float> w2(channels, 0.0f);
    for (auto _ : state) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const float* x = in.channels[c];
            float* y = out.channels[c];
            // The history is worked on in locals and stored back after the block, so the inner
            // loop need not write it to memory for each sample, and the next iteration still
            // continues the stream.
            float s1 = w1[c];
            float s2 = w2[c];
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                const float w = x[i] - a1 * s1 - a2 * s2;
                y[i] = b0 * w + b1 * s1 + b2 * s2;
                // s2 has to take the old s1 before s1 is overwritten, or both delays would hold
                // the newest value.
                s2 = s1;
                s1 = w;
            }
            w1[c] = s1;
            w2[c] = s2;
        }
        benchmark::ClobberMemory();
    }
}

void BM_MonoLowPassSteady(benchmark::State& s) { monoKernel(s, 1, false); }
void BM_MonoLowPassRamping(benchmark::State& s) { monoKernel(s, 1, true); }
void BM_MonoLowPass2Steady(benchmark::State& s) { monoKernel(s, 2, false); }
void BM_MonoLowPass2Ramping(benchmark::State& s) { monoKernel(s, 2, true); }
void BM_MonoPlainBiquad(benchmark::State& s) { plainBiquad(s, 1); }
void BM_Bus36LowPassSteady(benchmark::State& s) { busKernel(s, 1, false); }
void BM_Bus36LowPassRamping(benchmark::State& s) { busKernel(s, 1, true); }
void BM_Bus36LowPass2Steady(benchmark::State& s) { busKernel(s, 2, false); }
void BM_Bus36LowPass2Ramping(benchmark::State& s) { busKernel(s, 2, true); }
void BM_Bus36PlainBiquad(benchmark::State& s) { plainBiquad(s, kBusChannels); }
// No registration sets a unit, so the library's default of nanoseconds applies, which the ns
// labels in the summary rely on.
BENCHMARK(BM_MonoLowPassSteady);
BENCHMARK(BM_MonoLowPassRamping);
BENCHMARK(BM_MonoLowPass2Steady);
BENCHMARK(BM_MonoLowPass2Ramping);
BENCHMARK(BM_MonoPlainBiquad);
BENCHMARK(BM_Bus36LowPassSteady);
BENCHMARK(BM_Bus36LowPassRamping);
BENCHMARK(BM_Bus36LowPass2Steady);
BENCHMARK(BM_Bus36LowPass2Ramping);
BENCHMARK(BM_Bus36PlainBiquad);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // One group of the summary: the reference run, the channel count that scales its times, and
    // the kernel runs compared with it.
    struct Shape {
        const char* plain;
        std::uint32_t channels;
        std::vector<const char*> runs;
    };
    const Shape shapes[] = {
        {"BM_MonoPlainBiquad",
         1,
         {"BM_MonoLowPassSteady", "BM_MonoLowPassRamping", "BM_MonoLowPass2Steady",
          "BM_MonoLowPass2Ramping"}},
        {"BM_Bus36PlainBiquad",
         kBusChannels,
         {"BM_Bus36LowPassSteady", "BM_Bus36LowPassRamping", "BM_Bus36LowPass2Steady",
          "BM_Bus36LowPass2Ramping"}},
    };
    std::printf("\nns per sample per channel (%u frames per block); ratio to the plain biquad:\n",
                kFrames);
    for (const Shape& shape : shapes) {
        // A mono block holds 512 samples and a bus block 512 * 36 = 18432, so a bus pass of 18432
        // ns prints as 1.000 ns.
        const double perSample = 1.0 / (static_cast<double>(kFrames) * shape.channels);
        const double plain = reporter.cpuTime(shape.plain) * perSample;
        std::printf("  %-26s %7.3f ns\n", shape.plain, plain);
        for (const char* name : shape.runs) {
            const double t = reporter.cpuTime(name) * perSample;
            // A kernel line appears only if both times are positive, which also keeps the ratio
            // from dividing by zero.
            if (plain > 0.0 && t > 0.0) {
                std::printf("  %-26s %7.3f ns  ratio %.2f\n", name, t, t / plain);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
