// Spherical-harmonic encoding gains of order 5 per call: the closed form that
// the renderer runs per source per block, against evaluations of the same
// harmonics with trigonometry. Also the order gain table lookup. After the
// runs the program prints how many times faster the closed form was than each
// trigonometric evaluation in this same run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "math/spherical_harmonics.h"
#include "vell3core/encoding/order_gain_table.h"
#include "vell3core/encoding/sh_gains.h"

#include "ratio_reporter.h"

namespace {

struct Direction {
    float x, y, z;
};

const std::vector<Direction>& directions() {
    static const std::vector<Direction> list = [] {
        std::mt19937 rng(1);
        std::normal_distribution<double> normal;
        std::vector<Direction> out;
        while (out.size() < 1024) {
            const double x = normal(rng), y = normal(rng), z = normal(rng);
            const double r = std::sqrt(x * x + y * y + z * z);
            if (r > 1e-6) {
                out.push_back({float(x / r), float(y / r), float(z / r)});
            }
        }
        return out;
    }();
    return list;
}

void BM_ShGainsOrder5ClosedForm(benchmark::State& state) {
    const auto& dirs = directions();
    float gains[36];
    std::size_t i = 0;
    for (auto _ : state) {
        const Direction& d = dirs[i++ & 1023];
        vell3::computeShGainsOrder5(gains, d.x, d.y, d.z);
        benchmark::DoNotOptimize(gains);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShGainsOrder5ClosedForm);

// The library's trigonometric evaluation: azimuth by atan2, then for each
// channel the Legendre recurrence and cos or sin of m times the azimuth.
void BM_ShGainsOrder5TrigLibrary(benchmark::State& state) {
    hcml::RealSphericalHarmonicTable table;
    hcml::makeACNHarmonics(36, table);
    const auto& dirs = directions();
    float gains[36];
    std::size_t i = 0;
    for (auto _ : state) {
        const Direction& d = dirs[i++ & 1023];
        const double azimuth = std::atan2(double{d.y}, double{d.x});
        for (int k = 0; k < 36; ++k) {
            gains[k] =
                static_cast<float>(4.0 * 3.141592653589793 * table[k].evaluate(azimuth, d.z));
        }
        benchmark::DoNotOptimize(gains);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShGainsOrder5TrigLibrary);

// A lean trigonometric form in single precision: one atan2, one cos and sin
// per order m, and the Legendre functions of each m by their recurrence.
void BM_ShGainsOrder5TrigLean(benchmark::State& state) {
    hcml::RealSphericalHarmonicTable table;
    hcml::makeACNHarmonics(36, table);
    float norm[36];
    for (int k = 0; k < 36; ++k) {
        norm[k] = static_cast<float>(4.0 * 3.141592653589793 * table[k].norm *
                                     (table[k].order == 0 ? std::sqrt(0.5) : 1.0));
    }
    const auto& dirs = directions();
    float gains[36];
    std::size_t i = 0;
    for (auto _ : state) {
        const Direction& d = dirs[i++ & 1023];
        const float phi = std::atan2(d.y, d.x);
        const float s = std::sqrt((1.0f - d.z) * (1.0f + d.z));
        float pmm = 1.0f;
        for (int m = 0; m <= 5; ++m) {
            if (m > 0) {
                pmm *= -static_cast<float>(2 * m - 1) * s;
            }
            const float c = std::cos(m * phi);
            const float sn = std::sin(m * phi);
            float p0 = pmm;
            float p1 = d.z * static_cast<float>(2 * m + 1) * pmm;
            for (int l = m; l <= 5; ++l) {
                float p;
                if (l == m) {
                    p = p0;
                } else if (l == m + 1) {
                    p = p1;
                } else {
                    p = (d.z * static_cast<float>(2 * l - 1) * p1 -
                         static_cast<float>(l + m - 1) * p0) /
                        static_cast<float>(l - m);
                    p0 = p1;
                    p1 = p;
                }
                const int base = l * (l + 1);
                gains[base + m] = norm[base + m] * p * (m == 0 ? 1.0f : c);
                if (m > 0) {
                    gains[base - m] = norm[base - m] * p * sn;
                }
            }
        }
        benchmark::DoNotOptimize(gains);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShGainsOrder5TrigLean);

void BM_OrderGainTableLookup(benchmark::State& state) {
    const vell3::OrderGainTable table(5);
    std::vector<float> ratios(1024);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> logRatio(-6.0f, 6.0f);
    for (float& r : ratios) {
        r = std::exp(logRatio(rng));
    }
    float out[6];
    std::size_t i = 0;
    for (auto _ : state) {
        table.lookup(ratios[i++ & 1023], out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OrderGainTableLookup);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double closed = reporter.cpuTime("BM_ShGainsOrder5ClosedForm");
    std::printf("\nOrder-5 gains, closed form %.1f ns per call; speed-up over:\n", closed);
    for (const char* name : {"BM_ShGainsOrder5TrigLean", "BM_ShGainsOrder5TrigLibrary"}) {
        const double trig = reporter.cpuTime(name);
        if (closed > 0 && trig > 0) {
            std::printf("  %-28s %8.1f ns  ratio %.2fx\n", name, trig, trig / closed);
        }
    }
    benchmark::Shutdown();
    return 0;
}
