// FIR fast convolution: hcml::FIRFastConvolver against two references
// measured in the same run, plus the streaming filter and the resampler.
//  - a plain FFTW3 overlap-add loop written here with the same transform size
//    and block size: the same algorithm, so the ratio shows what the
//    convolver's own code costs on top of it;
//  - a direct time-domain FIR over the same block: the ratio shows what the
//    fast convolution gains at each size.
// Sizes: the real-time case (255 taps in blocks of 256 samples), a short and
// a long filter in large blocks, and the resampler's 23521-tap filter.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "math/fft_planner_mutex.h"
#include "math/fir_fast_convolver.h"
#include "math/resample.h"

#include "ratio_reporter.h"

namespace {

struct Size {
    std::uint32_t taps;
    std::uint32_t maxBlock;
};

const Size kSizes[] = {{255, 256}, {161, 10000}, {1000, 10000}, {23521, 10000}};

hcml::GenericVector<float> makeTaps(std::uint32_t n) {
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    hcml::GenericVector<float> taps(n);
    for (float& t : taps) {
        t = dist(rng) / static_cast<float>(n);
    }
    return taps;
}

hcml::GenericVector<float> makeSignal(std::uint32_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    hcml::GenericVector<float> x(n);
    for (float& v : x) {
        v = dist(rng);
    }
    return x;
}

void convolver(benchmark::State& state, Size size) {
    hcml::FIRFastConvolver conv;
    conv.setupTaps(makeTaps(size.taps), size.maxBlock);
    const hcml::GenericVector<float> in = makeSignal(conv.getBlockSize());
    hcml::GenericVector<float> out;
    for (auto _ : state) {
        conv.process(in, out);
        benchmark::DoNotOptimize(out.getData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * conv.getBlockSize());
    state.counters["N"] = conv.getTransformSize();
}

// The textbook overlap-add with FFTW directly: same N and block size.
class PlainOverlapAdd {
public:
    PlainOverlapAdd(const hcml::GenericVector<float>& taps, std::uint32_t n)
        : n_(n), taps_(taps.getLength()), block_(n - taps.getLength()) {
        hcml::fftPlannerMutex.lock();
        real_ = fftwf_alloc_real(n);
        bins_ = fftwf_alloc_complex(n / 2 + 1);
        forward_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), real_, bins_, FFTW_ESTIMATE);
        inverse_ = fftwf_plan_dft_c2r_1d(static_cast<int>(n), bins_, real_, FFTW_ESTIMATE);
        hcml::fftPlannerMutex.unlock();
        std::fill(real_, real_ + n, 0.0f);
        for (std::uint32_t i = 0; i < taps_; ++i) {
            real_[taps_ - 1 - i] = taps[i];
        }
        fftwf_execute(forward_);
        filter_.assign(reinterpret_cast<std::complex<float>*>(bins_),
                       reinterpret_cast<std::complex<float>*>(bins_) + n / 2 + 1);
        tail_.assign(taps_, 0.0f);
    }
    ~PlainOverlapAdd() {
        hcml::fftPlannerMutex.lock();
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(inverse_);
        fftwf_free(real_);
        fftwf_free(bins_);
        hcml::fftPlannerMutex.unlock();
    }
    std::uint32_t blockSize() const { return block_; }

    void process(const float* in, float* out) {
        std::memcpy(real_, in, sizeof(float) * block_);
        std::fill(real_ + block_, real_ + n_, 0.0f);
        fftwf_execute(forward_);
        auto* bins = reinterpret_cast<std::complex<float>*>(bins_);
        for (std::uint32_t k = 0; k <= n_ / 2; ++k) {
            const float ar = bins[k].real(), ai = bins[k].imag();
            const float br = filter_[k].real(), bi = filter_[k].imag();
            bins[k] = std::complex<float>(ar * br - ai * bi, ar * bi + ai * br);
        }
        fftwf_execute(inverse_);
        const float scale = 1.0f / static_cast<float>(n_);
        for (std::uint32_t i = 0; i < block_; ++i) {
            out[i] = real_[i] * scale;
        }
        for (std::uint32_t i = 0; i < taps_; ++i) {
            out[i] += tail_[i];
            tail_[i] = real_[block_ + i] * scale;
        }
    }

private:
    std::uint32_t n_, taps_, block_;
    float* real_;
    fftwf_complex* bins_;
    fftwf_plan forward_, inverse_;
    std::vector<std::complex<float>> filter_;
    std::vector<float> tail_;
};

void plainFftw(benchmark::State& state, Size size) {
    hcml::FIRFastConvolver reference;  // only to learn N
    const hcml::GenericVector<float> taps = makeTaps(size.taps);
    reference.setupTaps(taps, size.maxBlock);
    PlainOverlapAdd plain(taps, reference.getTransformSize());
    const hcml::GenericVector<float> in = makeSignal(plain.blockSize());
    std::vector<float> out(plain.blockSize());
    for (auto _ : state) {
        plain.process(in.getData(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * plain.blockSize());
    state.counters["N"] = reference.getTransformSize();
}

// The textbook direct form over one block: each output sample is the dot
// product of the taps with the L samples that end at it, the L - 1 samples
// before the block kept from the previous one. Same orientation as the
// convolver (the taps reversed).
class DirectFir {
public:
    DirectFir(const hcml::GenericVector<float>& taps, std::uint32_t block)
        : taps_(taps.begin(), taps.end()),
          block_(block),
          window_(taps.getLength() - 1 + block, 0.0f) {}

    void process(const float* in, float* out) {
        const std::size_t history = taps_.size() - 1;
        std::copy(window_.end() - static_cast<std::ptrdiff_t>(history), window_.end(),
                  window_.begin());
        std::copy(in, in + block_, window_.begin() + static_cast<std::ptrdiff_t>(history));
        for (std::uint32_t i = 0; i < block_; ++i) {
            const float* x = window_.data() + i;
            float acc = 0.0f;
            for (std::size_t k = 0; k < taps_.size(); ++k) {
                acc += x[k] * taps_[k];
            }
            out[i] = acc;
        }
    }

private:
    std::vector<float> taps_;
    std::uint32_t block_;
    std::vector<float> window_;  // L - 1 samples of history, then the block
};

void directFir(benchmark::State& state, Size size) {
    hcml::FIRFastConvolver reference;  // only to learn the block size
    const hcml::GenericVector<float> taps = makeTaps(size.taps);
    reference.setupTaps(taps, size.maxBlock);
    DirectFir direct(taps, reference.getBlockSize());
    const hcml::GenericVector<float> in = makeSignal(reference.getBlockSize());
    std::vector<float> out(reference.getBlockSize());
    // A reference that computed something else would make the ratio
    // meaningless: from silence, both give the same first block.
    hcml::GenericVector<float> fast;
    reference.process(in, fast);
    direct.process(in.getData(), out.data());
    for (std::uint32_t i = 0; i < reference.getBlockSize(); ++i) {
        if (std::fabs(out[i] - fast[i]) > 1e-4f) {
            state.SkipWithError("the direct FIR disagrees with the convolver");
            return;
        }
    }
    for (auto _ : state) {
        direct.process(in.getData(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * reference.getBlockSize());
}

// One block's worth of samples through the streaming filter.
void streamingFilter(benchmark::State& state) {
    hcml::FIRFastConvolverFilter filter;
    filter.setupTaps(makeTaps(161), 10000);
    const hcml::GenericVector<float> in = makeSignal(filter.getBlockSize());
    for (auto _ : state) {
        float acc = 0;
        for (float x : in) {
            acc += filter.filterSample(x);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * filter.getBlockSize());
}

// One second of audio, 44.1 kHz to 48 kHz (a 23521-tap filter at 7.056 MHz).
void resample44100To48000(benchmark::State& state) {
    const hcml::GenericVector<float> in = makeSignal(44100);
    hcml::GenericVector<float> out;
    for (auto _ : state) {
        hcml::resampleSignal(in, out, 44100, 48000, 1200);
        benchmark::DoNotOptimize(out.getData());
    }
    state.SetItemsProcessed(state.iterations() * 44100);
}

std::string nameOf(const char* kind, Size s) {
    return std::string(kind) + "/taps:" + std::to_string(s.taps) +
           "/maxBlock:" + std::to_string(s.maxBlock);
}

// One line per size: the convolver's time, the reference's, and their ratio
// (the reference's time over the convolver's when referenceOverConvolver).
void printRatios(const qvbench::RatioReporter& reporter, const char* reference, const char* label,
                 bool referenceOverConvolver) {
    for (const Size& s : kSizes) {
        const double ours = reporter.realTime(nameOf("FIRFastConvolver", s));
        const double theirs = reporter.realTime(nameOf(reference, s));
        if (ours > 0 && theirs > 0) {
            std::printf("  taps %5u maxBlock %5u: convolver %10.1f us  %s %10.1f us  ratio %.2f\n",
                        s.taps, s.maxBlock, ours, label, theirs,
                        referenceOverConvolver ? theirs / ours : ours / theirs);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const Size& s : kSizes) {
        benchmark::RegisterBenchmark(nameOf("FIRFastConvolver", s).c_str(), convolver, s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(nameOf("PlainFftwOverlapAdd", s).c_str(), plainFftw, s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(nameOf("DirectFir", s).c_str(), directFir, s)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("FIRFastConvolverFilter/filterSample/taps:161", streamingFilter)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("resampleSignal/44100to48000/1s", resample44100To48000)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    qvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nFIRFastConvolver time / plain FFTW overlap-add time (same algorithm, N and block "
        "size: the wrapper's overhead; median times; 1.00 = equal, target <= 1.30):\n");
    printRatios(reporter, "PlainFftwOverlapAdd", "plain", false);
    std::printf(
        "\nDirect time-domain FIR time / FIRFastConvolver time (same block; the speed-up of "
        "the fast convolution; above 1.00 = the convolver is faster):\n");
    printRatios(reporter, "DirectFir", "direct", true);
    benchmark::Shutdown();
    return 0;
}
