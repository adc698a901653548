// Transform files: packing and unpacking a decoder-sized transform (36 inputs
// x 16 outputs, 1024-tap filters with a 1000-sample window), reading its text
// form, and resampling one filter from 44.1 to 48 kHz.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "vell3core/strans/packed_transform_file.h"
#include "vell3core/strans/text_transform_file.h"
#include "vell3core/strans/transform_resampling.h"

namespace {

using vell3::strans::TimeDomainTransform;

// Every transform-file benchmark counts the same items: the samples inside
// the window of every filter (36 x 16 filters, 1000 samples each), so that
// their rates compare directly.
constexpr std::int64_t kWindowSamples = 36 * 16 * 1000;

// Each call returns the same data: the seed starts at 1 and is carried from filter to filter, so
// runs are repeatable while the filters differ from one another.
TimeDomainTransform<double, 1> decoderSizedTransform() {
    TimeDomainTransform<double, 1> t;
    t.sampleRate = 48000;
    t.start = 0;
    t.width = 1000;
    t.filters.resize(36, 16);
    std::uint32_t seed = 1;
    for (auto& filter : t.filters) {
        filter.resize(1024);
        for (std::uint32_t i = 0; i < 1024; ++i) {
            // A linear congruential step; the unsigned product wraps modulo 2^32 by design. From
            // seed 1 it gives 1015568748, whose upper 24 bits are 3967065, so the first noise
            // value is 3967065 / 16777216 - 0.5, about -0.264.
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
            // Noise in [-0.5, 0.5) decays by a factor of e per 200 samples, to about 0.7 % at the
            // window's end. The last 24 samples lie outside the width of 1000 and stay zero.
            filter[i] = i < 1000 ? noise * std::exp(-static_cast<double>(i) / 200.0) : 0.0;
        }
    }
    return t;
}

void BM_WritePacked16(benchmark::State& state) {
    const auto t = decoderSizedTransform();
    for (auto _ : state) {
        // A new stream per iteration keeps output from piling up; its growth, and the copy made by
        // str() below, are part of the measured time.
        std::ostringstream out;
        vell3::strans::writePackedTransform(t, out, 16);
        benchmark::DoNotOptimize(out.str().size());
    }
    state.SetItemsProcessed(state.iterations() * kWindowSamples);
}
BENCHMARK(BM_WritePacked16)->Unit(benchmark::kMillisecond);

// Packing happens once, before the loop, so the time covers the unpacking and the input stream's
// copy of the bytes. Samples are written from double and read into float.
void BM_ReadPacked16(benchmark::State& state) {
    std::ostringstream out;
    vell3::strans::writePackedTransform(decoderSizedTransform(), out, 16);
    const std::string bytes = out.str();
    state.counters["bytes"] = static_cast<double>(bytes.size());
    for (auto _ : state) {
        std::istringstream in(bytes);
        TimeDomainTransform<float, 1> t;
        vell3::strans::readPackedTransform(in, t);
        benchmark::DoNotOptimize(t.filters[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * kWindowSamples);
}
BENCHMARK(BM_ReadPacked16)->Unit(benchmark::kMillisecond);

// Same shape as BM_ReadPacked16 with the text form as input, so the two rates can be set side by
// side.
void BM_ReadText(benchmark::State& state) {
    std::ostringstream out;
    vell3::strans::writeTextTransform(decoderSizedTransform(), out);
    const std::string text = out.str();
    for (auto _ : state) {
        std::istringstream in(text);
        TimeDomainTransform<float, 1> t;
        vell3::strans::readTextTransform(in, t);
        benchmark::DoNotOptimize(t.filters[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * kWindowSamples);
}
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);

void BM_ResampleOneFilter(benchmark::State& state) {
    for (auto _ : state) {
        // Resampling changes the transform in place, so each iteration needs a fresh 44.1 kHz
        // input; building it is kept off the clock.
        state.PauseTiming();
        TimeDomainTransform<float, 1> t;
        t.sampleRate = 44100;
        t.start = 0;
        t.width = 1000;
        t.filters.resize(1, 1);
        t.filters[0].resize(1024);
        for (std::uint32_t i = 0; i < 1024; ++i) {
            t.filters[0][i] = i < 1000 ? 1.0f / static_cast<float>(i + 1) : 0.0f;
        }
        state.ResumeTiming();
        vell3::strans::resampleTransform(t, 48000, 0.025 * 48000);
        benchmark::DoNotOptimize(t.width);
    }
}
BENCHMARK(BM_ResampleOneFilter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
