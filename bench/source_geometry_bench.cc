// The per-source geometry and gain product of the mono path, as the renderer
// runs it once per source per block: quorl::sourceGeometry (distance and
// direction, with its double-precision fallback for positions too far apart
// for single precision) and the saturated gain product, against the plain
// single-precision formula without either guard, measured in the same run.
// After the runs the program prints the cost ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "quorl/spatialisation.h"
#include "ratio_reporter.h"

namespace {

struct Pair {
    float source[3];
    float listener[3];
    float gain;
};

// Ordinary scenes: positions within a few hundred units, gains around 1.
const std::vector<Pair>& pairs() {
    static const std::vector<Pair> list = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> position(-300.0f, 300.0f);
        std::uniform_real_distribution<float> gain(0.0f, 2.0f);
        std::vector<Pair> out(1024);
        for (Pair& p : out) {
            for (int k = 0; k < 3; ++k) {
                p.source[k] = position(rng);
                p.listener[k] = position(rng);
            }
            p.gain = gain(rng);
        }
        return out;
    }();
    return list;
}

void BM_GuardedGeometry(benchmark::State& state) {
    const auto& list = pairs();
    std::size_t i = 0;
    for (auto _ : state) {
        const Pair& p = list[i++ & 1023];
        const quorl::SourceGeometry g = quorl::sourceGeometry(p.source, p.listener, false);
        const float gain = quorl::saturateGain(std::max(std::min(p.gain / g.distance, 1.0f), 0.0f));
        benchmark::DoNotOptimize(g);
        benchmark::DoNotOptimize(gain);
    }
}
BENCHMARK(BM_GuardedGeometry);

// The formula the guards wrap, inline and unguarded.
void BM_PlainGeometry(benchmark::State& state) {
    const auto& list = pairs();
    std::size_t i = 0;
    for (auto _ : state) {
        const Pair& p = list[i++ & 1023];
        const float v[3] = {p.source[0] - p.listener[0], p.source[1] - p.listener[1],
                            p.source[2] - p.listener[2]};
        const float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 1e-20f;
        const float u[3] = {v[0] / d, v[1] / d, v[2] / d};
        const float gain = std::max(std::min(p.gain / d, 1.0f), 0.0f);
        benchmark::DoNotOptimize(u);
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(gain);
    }
}
BENCHMARK(BM_PlainGeometry);

// The fallback itself: every pair at opposite corners of the float range.
void BM_FarApartGeometry(benchmark::State& state) {
    const float far[3] = {FLT_MAX, -FLT_MAX, FLT_MAX};
    const float near[3] = {-FLT_MAX, FLT_MAX, -1.0f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(far);
        const quorl::SourceGeometry g = quorl::sourceGeometry(far, near, false);
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_FarApartGeometry);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double guarded = reporter.cpuTime("BM_GuardedGeometry");
    const double plain = reporter.cpuTime("BM_PlainGeometry");
    const double far = reporter.cpuTime("BM_FarApartGeometry");
    if (guarded > 0.0 && plain > 0.0) {
        std::printf(
            "\nSource geometry and gain per source and block: guarded %.2f ns, plain %.2f "
            "ns, ratio %.2fx\n",
            guarded, plain, guarded / plain);
    }
    if (far > 0.0 && plain > 0.0) {
        std::printf("Positions too far apart for single precision: %.2f ns, ratio %.2fx\n", far,
                    far / plain);
    }
    return 0;
}
