// Block operations over a bus of 36 channels x 256 frames, the SSE forms
// against the scalar forms (the ones QUENVARIS_FORCE_SCALAR=1 selects). After
// the runs the program prints, per operation, how many times faster the SSE
// form was in this same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "math/block_ops_dispatch.h"
#include "math/bus.h"
#include "math/cpu_features.h"

#include "ratio_reporter.h"

namespace {

constexpr std::uint32_t kChannels = 36;
constexpr std::uint32_t kFrames = 256;

struct Buses {
    hcml::ac::Bus dst;
    hcml::ac::Bus src;
    Buses() {
        dst.resize(kFrames, kChannels);
        src.resize(kFrames, kChannels);
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            for (std::uint32_t i = 0; i < 4 * dst.tupleCount; ++i) {
                dst.channels[c][i] = 0.001f * static_cast<float>((i * 7 + c) % 101);
                src.channels[c][i] = 0.002f * static_cast<float>((i * 3 + c) % 97);
            }
        }
    }
};

const hcml::BlockOps& formOf(bool sse) { return hcml::blockOpsFor(hcml::CpuFeatures{sse, sse}); }

void addTuples(benchmark::State& state, bool sse) {
    const hcml::BlockOps& ops = formOf(sse);
    Buses b;
    for (auto _ : state) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            ops.addTuples(b.dst.tupleCount, b.dst.channels[c], b.src.channels[c]);
        }
        benchmark::ClobberMemory();
    }
}

void scaledAddTuples(benchmark::State& state, bool sse) {
    const hcml::BlockOps& ops = formOf(sse);
    Buses b;
    for (auto _ : state) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            ops.scaledAddTuples(b.dst.tupleCount, b.dst.channels[c], b.src.channels[c], 0.7f);
        }
        benchmark::ClobberMemory();
    }
}

void scaledCopyTail(benchmark::State& state, bool sse) {
    const hcml::BlockOps& ops = formOf(sse);
    Buses b;
    for (auto _ : state) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            ops.scaledCopyTail(b.dst.tupleCount, b.dst.channels[c], b.src.channels[c], 0.7f, 3);
        }
        benchmark::ClobberMemory();
    }
}

// A ramp across the whole block (the slow part of a gain change), restarted
// every block at gain 1 with a step of 1/48000. The in-place form alternates
// between ramping up and down so that the samples neither grow nor decay
// towards denormal numbers over the run.
void applyGainRamp(benchmark::State& state, bool sse) {
    const hcml::BlockOps& ops = formOf(sse);
    Buses b;
    const float step = 1.0f / 48000.0f;
    float target = 2.0f;
    for (auto _ : state) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            float gain = 1.0f;
            ops.applyGainRamp(b.dst.tupleCount, b.dst.channels[c], target, gain, step, 48000.0f);
        }
        target = 2.0f - target;
        benchmark::ClobberMemory();
    }
}

void addWithGainRamp(benchmark::State& state, bool sse) {
    const hcml::BlockOps& ops = formOf(sse);
    Buses b;
    const float step = 1.0f / 48000.0f;
    for (auto _ : state) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            float gain = 0.5f;
            ops.addWithGainRamp(b.dst.tupleCount, b.dst.channels[c], b.src.channels[c], 1.0f, gain,
                                step, 48000.0f);
        }
        benchmark::ClobberMemory();
    }
}

struct Entry {
    const char* name;
    void (*run)(benchmark::State&, bool);
};

const Entry kEntries[] = {
    {"addTuples", addTuples},
    {"scaledAddTuples", scaledAddTuples},
    {"scaledCopyTail", scaledCopyTail},
    {"applyGainRamp", applyGainRamp},
    {"addWithGainRamp", addWithGainRamp},
};

}  // namespace

int main(int argc, char** argv) {
    for (const Entry& e : kEntries) {
        benchmark::RegisterBenchmark((std::string(e.name) + "/scalar").c_str(), e.run, false);
        benchmark::RegisterBenchmark((std::string(e.name) + "/sse").c_str(), e.run, true);
    }
    benchmark::Initialize(&argc, argv);
    qvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSSE speed-up over the scalar form, 36 channels x 256 frames (median times):\n");
    for (const Entry& e : kEntries) {
        const double scalar = reporter.realTime(std::string(e.name) + "/scalar");
        const double sse = reporter.realTime(std::string(e.name) + "/sse");
        if (scalar > 0 && sse > 0) {
            std::printf("  %-16s scalar %9.0f ns  sse %9.0f ns  ratio %.2fx\n", e.name, scalar, sse,
                        scalar / sse);
        }
    }
    benchmark::Shutdown();
    return 0;
}
