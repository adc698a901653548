// One reverb core per slot at 48000 Hz, blocks of 512 frames, fed with noise:
// the share of one core that a reverb takes in real time, for both qualities
// and the slot bus orders 3 and 5 (the core adds into the first four
// channels of the slot's bus, so its cost does not grow with the order). A
// plain reference in the same run: four single-precision feedback combs on
// the W channel with one one-pole damper each, no diffusion, no ramps.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "math/bus.h"
#include "ratio_reporter.h"
#include "vell3core/fx/eax_reverb.h"

namespace {

constexpr std::uint32_t kBlock = 512;
constexpr double kRate = 48000.0;
const vell3::ListenerBasis kBasis{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

void fillNoise(hcml::ac::Bus& bus) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (std::uint32_t c = 0; c < bus.channelCount; ++c) {
        for (std::uint32_t i = 0; i < bus.frames; ++i) {
            bus.channels[c][i] = d(rng);
        }
    }
}

void reverb(benchmark::State& state, bool highQuality, int order) {
    vell3::fx::EAXReverb core(kBasis, kBlock, highQuality, static_cast<float>(kRate));
    hcml::ac::Bus in;
    hcml::ac::Bus slot;
    in.resize(kBlock, 4);
    slot.resize(kBlock, static_cast<std::uint32_t>((order + 1) * (order + 1)));
    fillNoise(in);
    slot.clear();
    vell3::fx::EAXReverbParameters p;
    p.modulationDepth = 0.3f;
    p.echoDepth = 0.2f;
    const float* input[4] = {in.channels[0], in.channels[1], in.channels[2], in.channels[3]};
    float* output[4] = {slot.channels[0], slot.channels[1], slot.channels[2], slot.channels[3]};
    for (auto _ : state) {
        core.process(p, input, output, 1.0f);
        benchmark::ClobberMemory();
    }
}

void plainCombs(benchmark::State& state) {
    hcml::ac::Bus in;
    hcml::ac::Bus out;
    in.resize(kBlock, 1);
    out.resize(kBlock, 1);
    fillNoise(in);
    const std::uint32_t lengths[4] = {4205, 4730, 5796, 5281};
    std::vector<float> rings[4];
    std::uint32_t pos[4] = {};
    float damp[4] = {};
    for (int k = 0; k < 4; ++k) {
        rings[k].assign(8192, 0.0f);
    }
    for (auto _ : state) {
        const float* x = in.channels[0];
        float* y = out.channels[0];
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                const float delayed = rings[k][(pos[k] + lengths[k]) & 8191];
                damp[k] = 0.7f * delayed + 0.3f * damp[k];
                pos[k] = (pos[k] + 8191) & 8191;
                rings[k][pos[k]] = x[i] + 0.8f * damp[k];
                sum += delayed;
            }
            y[i] = sum;
        }
        benchmark::ClobberMemory();
    }
}

void BM_ReverbLowOrder3(benchmark::State& s) { reverb(s, false, 3); }
void BM_ReverbLowOrder5(benchmark::State& s) { reverb(s, false, 5); }
void BM_ReverbHighOrder3(benchmark::State& s) { reverb(s, true, 3); }
void BM_ReverbHighOrder5(benchmark::State& s) { reverb(s, true, 5); }
void BM_PlainCombs(benchmark::State& s) { plainCombs(s); }
BENCHMARK(BM_ReverbLowOrder3);
BENCHMARK(BM_ReverbLowOrder5);
BENCHMARK(BM_ReverbHighOrder3);
BENCHMARK(BM_ReverbHighOrder5);
BENCHMARK(BM_PlainCombs);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double blockNs = kBlock / kRate * 1e9;
    const double plain = reporter.cpuTime("BM_PlainCombs");
    std::printf(
        "\nShare of one core in real time (%u frames at %.0f Hz); ratio to the plain combs:\n",
        kBlock, kRate);
    for (const char* name : {"BM_ReverbLowOrder3", "BM_ReverbLowOrder5", "BM_ReverbHighOrder3",
                             "BM_ReverbHighOrder5", "BM_PlainCombs"}) {
        const double t = reporter.cpuTime(name);
        if (t > 0.0 && plain > 0.0) {
            std::printf("  %-22s %9.0f ns per block  %6.3f %%  ratio %.2f\n", name, t,
                        100.0 * t / blockNs, t / plain);
        }
    }
    benchmark::Shutdown();
    return 0;
}
