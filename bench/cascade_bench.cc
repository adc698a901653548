// The three-section biquad cascade per sample (one per spherical-harmonic
// channel in the equalizer), and the 50 x 50 product that the performance
// rating counts.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "math/fixed_cascade_processor.h"
#include "math/matrix_arithmetic.h"

namespace {

// The cascade is built once, outside the timed loop, so its filter state runs on from one pass
// over the block to the next. Each sample goes through `process` on its own, as a recursive
// filter's output depends on the outputs before it.
void BM_FixedCascade3Block(benchmark::State& state) {
    hcml::dsp::FixedCascadeProcessor<float, 3> cascade;
    for (auto& s : cascade.sections) {
        s.b0 = 1.02f;
        s.b1 = -1.9f;
        s.b2 = 0.89f;
        s.a1 = -1.9f;
        s.a2 = 0.91f;
    }
    const int frames = static_cast<int>(state.range(0));
    std::vector<float> block(frames);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (float& x : block) {
        x = noise(rng);
    }
    std::vector<float> out(frames);
    for (auto _ : state) {
        for (int n = 0; n < frames; ++n) {
            out[n] = cascade.process(block[n]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_FixedCascade3Block)->Arg(256)->Arg(1024);

void BM_PerformanceRatingProduct(benchmark::State& state) {
    for (auto _ : state) {
        // A new matrix each time keeps the values finite: the product of 2s holds 50 x 2 x 2 =
        // 200, and squaring that again and again would overflow a float by the fifth product.
        // Allocation and filling are therefore part of the measured time.
        hcml::FloatMatrix m(50, 50);
        for (float& e : m) {
            e = 2.0f;
        }
        m = hcml::multiply(m, m);
        benchmark::DoNotOptimize(m.getData());
    }
}
BENCHMARK(BM_PerformanceRatingProduct);

}  // namespace

BENCHMARK_MAIN();
