// Generating a transform at another sample rate for the largest conversion of
// the project's own library (the most filter samples of any conversion), at
// every kind of rate a device may ask for: common ones, ones whose ratio to
// the base rate reduces to nothing small (44101 / 48000), and the ends of
// the accepted range. The reference is the common case, 48000 Hz to
// 44100 Hz, measured in the same run; the table prints each rate's time and
// its ratio to it.
//
// Usage: bench_transform_generation_bench [--library PATH] [benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "slib/log.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/librarian_factory.h"
#include "vell3core/strans/transform_resampling.h"

namespace {

namespace fl = vell3::fl;

const int kRates[] = {8000,  11025, 16000,  22050,  32000,  44100,  44101,  47999,
                      88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};

struct Source {
    std::string name;
    fl::FloatTransform transform;  // the base transform at 48000 Hz
};

Source& source() {
    static Source s;
    return s;
}

bool loadLargestConversion(const std::string& path) {
    vell3::aspace::BasicAcousticFactory factory;
    slib::NullLog log;
    std::unique_ptr<fl::ProcessingFormatLibrarian> stack(
        fl::createLibrarianStack(path, &factory, &log, true));
    std::uint64_t largest = 0;
    for (std::uint32_t i = 0; i < stack->getConversionCount(); ++i) {
        fl::Conversion c;
        stack->getConversion(i, c);
        if (c.CompositeChain.getLength() != 0)
            continue;
        fl::FloatTransform t;
        stack->loadTransformFloat(i, 48000, t);
        const std::uint64_t samples = std::uint64_t{t.filters.getCount()} * t.width;
        if (samples > largest) {
            largest = samples;
            source().name = c.FromFormat + "->" + c.ToFormat + "(" + c.Method + ")";
            source().transform = t;
        }
    }
    return largest != 0;
}

void generate(benchmark::State& state, int rate) {
    for (auto _ : state) {
        fl::FloatTransform t = source().transform;
        // As the processing librarian does: 0.025 of the lower rate.
        vell3::strans::resampleTransform(t, rate, 0.025 * std::min(rate, 48000));
        benchmark::DoNotOptimize(t.filters.getCount());
    }
}

std::string nameOf(int rate) { return "generate/48000to" + std::to_string(rate); }

}  // namespace

int main(int argc, char** argv) {
    std::string path = std::string(QV_BUILD_DIR) + "/library/quenvaris.afl";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc)
            path = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    try {
        if (!loadLargestConversion(path)) {
            std::fprintf(stderr, "No conversion with a transform at 48000 Hz in '%s'.\n",
                         path.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot read the library '%s': %s\n", path.c_str(), e.what());
        return 1;
    }
    const fl::FloatTransform& t = source().transform;
    std::printf("Largest conversion: %s, %u x %u filters of %u samples (window %u) at 48000 Hz\n",
                source().name.c_str(), t.filters.getRows(), t.filters.getCols(), t.filterLength(),
                t.width);

    for (const int rate : kRates)
        benchmark::RegisterBenchmark(nameOf(rate).c_str(), generate, rate)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&restCount, rest.data());
    qvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double reference = reporter.realSeconds(nameOf(44100));
    std::printf("\nGenerating %s from 48000 Hz (transition width 0.025 x the lower rate):\n",
                source().name.c_str());
    std::printf("  %8s  %12s  %s\n", "rate Hz", "time ms", "time / time at 44100 Hz");
    for (const int rate : kRates) {
        const double s = reporter.realSeconds(nameOf(rate));
        std::printf("  %8d  %12.2f  %.2f\n", rate, s * 1e3, reference > 0 ? s / reference : 0.0);
    }
    return 0;
}
