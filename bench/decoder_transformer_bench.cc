// The decoding transformer at the sizes the driver runs: the project's own
// library's dual-band decoders (255 taps at 48 kHz) from orders 1 to 5 to 2,
// 6 and 8 outputs, transformer blocks of 256 and 512 frames, and one long
// synthetic transform of 4096 taps. Two references are measured in the same
// run on the same transform and blocks: a direct time-domain FIR and one
// whole-filter FFT overlap-add (one DFT per input and per output each block,
// no partitions). The table at the end gives each block's cost as a share of
// the block's duration at 48 kHz and the ratios against both references; a
// second table compares a silent field's repeated output with computing it.
//
// The 2-output case takes the first two outputs of the 5.1 decoder: the
// library's stereo decoders are gain matrices (width 1).
//
// Library: build/library/quenvaris.afl, or the path in QV_LIBRARY.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "math/cpu_features.h"
#include "math/fft_planner_mutex.h"
#include "ratio_reporter.h"
#include "slib/log.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/decoder/unbuffered_partitioned_transformer_v4.h"
#include "vell3core/decoder/weighted_mix.h"
#include "vell3core/fl/conversion.h"
#include "vell3core/fl/librarian_factory.h"

namespace {

using Transform = vell3::strans::TimeDomainTransform<float, 1>;
constexpr double kRate = 48000.0;

struct Case {
    int order;    // 1 to 5, or 0 for the long synthetic transform
    int outputs;  // 2, 6 or 8
    std::uint32_t block;
    // The name is also the key under which `main` looks up the times, so registration and tables
    // must both build it here, behind the same prefix. Order 3 to 6 outputs at 256 frames gives
    // "order:3/outputs:6/block:256".
    std::string name() const {
        return "order:" + std::to_string(order) + "/outputs:" + std::to_string(outputs) +
               "/block:" + std::to_string(block);
    }
};

std::string libraryPath() {
    const char* path = std::getenv("QV_LIBRARY");
    return path != nullptr ? path : "build/library/quenvaris.afl";
}

// Transforms by (order, outputs); order 0 is the 4096-tap synthetic one.
std::map<std::pair<int, int>, Transform>& transforms() {
    // Filled by `loadTransforms` before any benchmark runs. The benchmarks read it with `at`,
    // which throws for a pair that was not loaded, and they hold references to the entries, which
    // a std::map keeps valid when others are inserted.
    static std::map<std::pair<int, int>, Transform> all;
    return all;
}

void loadTransforms() {
    slib::NullLog log;
    vell3::aspace::BasicAcousticFactory factory;
    // The factory and the log are handed over by address. They are declared before the library, so
    // they are destroyed after it.
    std::unique_ptr<vell3::fl::FormatLibrarian> library(
        vell3::fl::createFormatLibrarian(libraryPath(), &factory, &log, false));
    for (int order = 1; order <= 5; ++order) {
        for (const char* target : {"surround51", "surround71"}) {
            vell3::fl::ConversionTag tag;
            tag.FromFormat = "fsa" + std::to_string(order);
            tag.ToFormat = target;
            tag.Method = "dualband";
            Transform t;
            library->loadTransformFloat(library->findConversion(tag), 48000, t);
            // Rows of `filters` are inputs and columns are outputs, so the key comes from what was
            // loaded and not from the target's name: "surround51" has to yield 6 columns and
            // "surround71" 8 for the cases in `main` to find their transforms.
            const int outputs = static_cast<int>(t.filters.getCols());
            if (outputs == 6) {
                Transform two;
                // The two-output transform keeps the input count, `start` and `width` of its
                // source, so the filter window is the same and only the number of columns differs.
                two.sampleRate = t.sampleRate;
                two.start = t.start;
                two.width = t.width;
                two.filters.resize(t.filters.getRows(), 2);
                for (std::uint32_t r = 0; r < t.filters.getRows(); ++r) {
                    for (std::uint32_t c = 0; c < 2; ++c) {
                        two.filters(r, c) = t.filters(r, c);
                    }
                }
                transforms()[{order, 2}] = two;
            }
            transforms()[{order, outputs}] = t;
        }
    }
    Transform longOne;
    longOne.sampleRate = kRate;
    longOne.start = 0;
    longOne.width = 4096;
    // 36 inputs are those of a full order 5 field, (5 + 1)^2, although the key says order 0. Here
    // the window is the whole filter: it starts at 0 and is as wide as the filter is long.
    longOne.filters.resize(36, 8);
    std::mt19937 rng(4096);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (auto& filter : longOne.filters) {
        filter.resize(4096);
        for (std::uint32_t k = 0; k < 4096; ++k) {
            // Noise under an exponential decay: the bound on a tap falls from 0.05 at k = 0 to
            // about 0.0003 at k = 4095, since exp(-4095 / 800) is about 0.006. The fixed seed
            // gives the same filters in every run of the program.
            filter[k] = dist(rng) * std::exp(-static_cast<float>(k) / 800.0f) * 0.05f;
        }
    }
    transforms()[{0, 8}] = longOne;
}

// Noise with one row per frame and one column per channel. The generator starts from the same seed
// on each call, so benchmarks of the same size get identical input and their times can be
// compared.
hcml::GenericMatrix<float> signal(std::uint32_t frames, std::uint32_t channels) {
    hcml::GenericMatrix<float> m(frames, channels);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (float& v : m) {
        v = dist(rng);
    }
    return m;
}

// Reference 1: every filter's window convolved sample by sample, with the
// last width - 1 input frames kept as history.
class DirectFir {
public:
    // Copies each filter's window into one contiguous array, ordered by input, output and tap, so
    // that the innermost loop of `process` reads consecutive floats. The tap index is taken modulo
    // the filter length because a window may run past the filter's end: with 1024 taps and a start
    // of 900, k = 124 reads tap 0.
    DirectFir(const Transform& t, std::uint32_t block)
        : rows_(t.filters.getRows()), cols_(t.filters.getCols()), width_(t.width), block_(block) {
        taps_.resize(std::size_t{rows_} * cols_ * width_);
        for (std::uint32_t i = 0; i < rows_; ++i) {
            for (std::uint32_t j = 0; j < cols_; ++j) {
                for (std::uint32_t k = 0; k < width_; ++k) {
                    taps_[(std::size_t{i} * cols_ + j) * width_ + k] =
                        t.filters(i, j)[(t.start + k) % t.filterLength()];
                }
            }
        }
        // Each input has its own stretch of width - 1 + block samples, old ones first: 254 + 256 =
        // 510 for 255 taps and 256 frames. Zeros stand for silence before the first block.
        history_.assign(std::size_t{rows_} * (width_ - 1 + block_), 0.0f);
    }
    // Takes one block of exactly `block_` frames per call and writes interleaved output, so `out`
    // must hold block_ * cols_ floats. The work grows with inputs x outputs x frames x taps: order
    // 5 to 6 outputs with 256 frames and 255 taps takes 36 x 6 x 256 x 255, about 14.1 million
    // multiply-adds.
    void process(const hcml::GenericMatrix<float>& in, std::vector<float>& out) {
        const std::uint32_t span = width_ - 1 + block_;
        for (std::uint32_t i = 0; i < rows_; ++i) {
            float* h = history_.data() + std::size_t{i} * span;
            // The newest width - 1 samples move to the front before the new block is written
            // behind them. It has to be memmove because the ranges overlap when width - 1 exceeds
            // the block, as with 4096 taps and 256 frames.
            std::memmove(h, h + block_, sizeof(float) * (width_ - 1));
            for (std::uint32_t t = 0; t < block_; ++t) {
                h[width_ - 1 + t] = in(t, i);
            }
        }
        // Each input adds its share to the outputs below, so what the last block left there must
        // be cleared first.
        std::fill(out.begin(), out.end(), 0.0f);
        for (std::uint32_t i = 0; i < rows_; ++i) {
            const float* h = history_.data() + std::size_t{i} * span;
            for (std::uint32_t j = 0; j < cols_; ++j) {
                const float* taps = taps_.data() + (std::size_t{i} * cols_ + j) * width_;
                for (std::uint32_t t = 0; t < block_; ++t) {
                    // `x` points at the current input sample and x[-k] is the one k frames
                    // earlier. For t = 0 and k = width - 1 this is h[0], the oldest sample kept.
                    // The cast makes k signed before it is negated; an unsigned 32-bit k would
                    // wrap to a huge positive index.
                    const float* x = h + width_ - 1 + t;
                    float acc = 0.0f;
                    for (std::uint32_t k = 0; k < width_; ++k) {
                        acc += taps[k] * x[-static_cast<std::ptrdiff_t>(k)];
                    }
                    out[std::size_t{t} * cols_ + j] += acc;
                }
            }
        }
    }

private:
    std::uint32_t rows_, cols_, width_, block_;
    std::vector<float> taps_;
    std::vector<float> history_;
};

// Reference 2: one overlap-add over the whole window: N >= block + width - 1,
// one forward DFT per input, one complex product per filter, one inverse DFT
// per output, a tail of width - 1 samples per output.
class WholeFilterOverlapAdd {
public:
    // The DFT length is the smallest power of two that holds the full linear convolution of one
    // block with one window, so nothing wraps round into the start of the result. With 255 taps,
    // 256 frames need 510 and get 512, and 512 frames need 766 and get 1024. With 4096 taps both
    // block sizes get 8192.
    WholeFilterOverlapAdd(const Transform& t, std::uint32_t block)
        : rows_(t.filters.getRows()), cols_(t.filters.getCols()), width_(t.width), block_(block) {
        n_ = 1;
        while (n_ < block + width_ - 1) {
            n_ <<= 1;
        }
        // The spectrum of a real signal is conjugate symmetric, so n / 2 + 1 bins describe it
        // fully: 257 for a length of 512.
        bins_ = n_ / 2 + 1;
        // Creating and destroying FFTW plans touches state shared by the whole process and may not
        // run in two threads at once; only executing a plan may. Both the constructor and the
        // destructor therefore hold the planner mutex.
        hcml::fftPlannerMutex.lock();
        real_ = fftwf_alloc_real(n_);
        spectrum_ = fftwf_alloc_complex(bins_);
        forward_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n_), real_, spectrum_, FFTW_ESTIMATE);
        inverse_ = fftwf_plan_dft_c2r_1d(static_cast<int>(n_), spectrum_, real_, FFTW_ESTIMATE);
        hcml::fftPlannerMutex.unlock();
        filters_.resize(std::size_t{rows_} * cols_ * bins_);
        for (std::uint32_t i = 0; i < rows_; ++i) {
            for (std::uint32_t j = 0; j < cols_; ++j) {
                // Everything behind the window must be zero, as the transform reads all `n_`
                // samples and the buffer still holds the previous filter.
                std::fill(real_, real_ + n_, 0.0f);
                for (std::uint32_t k = 0; k < width_; ++k) {
                    real_[k] = t.filters(i, j)[(t.start + k) % t.filterLength()];
                }
                fftwf_execute(forward_);
                std::memcpy(static_cast<void*>(&filters_[(std::size_t{i} * cols_ + j) * bins_]),
                            spectrum_, sizeof(std::complex<float>) * bins_);
            }
        }
        inputs_.resize(std::size_t{rows_} * bins_);
        acc_.resize(bins_);
        // Each output has a full `n_` samples of tail, because `process` adds a whole inverse
        // transform to it before it takes out the finished block.
        tails_.assign(std::size_t{cols_} * n_, 0.0f);
    }
    ~WholeFilterOverlapAdd() {
        hcml::fftPlannerMutex.lock();
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(inverse_);
        fftwf_free(real_);
        fftwf_free(spectrum_);
        hcml::fftPlannerMutex.unlock();
    }
    // The spectra of all inputs are computed first and then shared by every output, so a block
    // takes rows + cols transforms and not one per filter. For order 5 to 6 outputs this means 36
    // + 6 = 42 transforms and 216 spectrum products.
    void process(const hcml::GenericMatrix<float>& in, std::vector<float>& out) {
        for (std::uint32_t i = 0; i < rows_; ++i) {
            std::fill(real_, real_ + n_, 0.0f);
            for (std::uint32_t t = 0; t < block_; ++t) {
                real_[t] = in(t, i);
            }
            fftwf_execute(forward_);
            std::memcpy(static_cast<void*>(&inputs_[std::size_t{i} * bins_]), spectrum_,
                        sizeof(std::complex<float>) * bins_);
        }
        // FFTW does not normalise: a forward and an inverse transform together multiply the signal
        // by `n_`.
        const float scale = 1.0f / static_cast<float>(n_);
        for (std::uint32_t j = 0; j < cols_; ++j) {
            std::fill(acc_.begin(), acc_.end(), std::complex<float>());
            for (std::uint32_t i = 0; i < rows_; ++i) {
                const std::complex<float>* x = &inputs_[std::size_t{i} * bins_];
                const std::complex<float>* h = &filters_[(std::size_t{i} * cols_ + j) * bins_];
                for (std::uint32_t b = 0; b < bins_; ++b) {
                    acc_[b] += x[b] * h[b];
                }
            }
            // The inverse plan reads from `spectrum_` and may overwrite it, so the sum is built in
            // `acc_` and copied in for each output.
            std::memcpy(spectrum_, acc_.data(), sizeof(std::complex<float>) * bins_);
            fftwf_execute(inverse_);
            float* tail = &tails_[std::size_t{j} * n_];
            // The new result is laid over what earlier blocks still owe this output. After that
            // the first `block_` samples are final, as later blocks can only add to samples behind
            // them.
            for (std::uint32_t t = 0; t < n_; ++t) {
                tail[t] += real_[t] * scale;
            }
            for (std::uint32_t t = 0; t < block_; ++t) {
                out[std::size_t{t} * cols_ + j] = tail[t];
            }
            // The unfinished samples move to the front and the freed end is zeroed; without that,
            // the next block would add to stale values. With n = 512 and 256 frames, samples 256
            // to 511 become 0 to 255.
            std::memmove(tail, tail + block_, sizeof(float) * (n_ - block_));
            std::fill(tail + (n_ - block_), tail + n_, 0.0f);
        }
    }

private:
    std::uint32_t rows_, cols_, width_, block_, n_ = 0, bins_ = 0;
    // Owned by this object and freed in the destructor. Both plans are tied to these two buffers,
    // so every transform has to copy its data in and out through them.
    float* real_;
    fftwf_complex* spectrum_;
    fftwf_plan forward_, inverse_;
    std::vector<std::complex<float>> filters_;
    std::vector<std::complex<float>> inputs_;
    std::vector<std::complex<float>> acc_;
    std::vector<float> tails_;
};

void setBlockCounters(benchmark::State& state, std::uint32_t block) {
    state.SetItemsProcessed(state.iterations() * block);
}

// Cold runs have a fixed count: emptying the caches takes far longer than a
// block, and that time is not measured.
constexpr const char* kColdRuns = "/iterations:3000";

// Overwrites more than a core's own caches hold, as the rest of the process and the
// machine do while the render thread sleeps between blocks.
void evictCaches() {
    // 2 MiB, written in steps of 64 bytes, the size of a cache line on x86: 32768 writes reach
    // every line of the array. The value changes with each call, so the writes store something
    // new.
    static std::vector<char> junk(2u << 20);
    static char value = 0;
    ++value;
    for (std::size_t i = 0; i < junk.size(); i += 64) {
        junk[i] = value;
    }
    benchmark::DoNotOptimize(junk.data());
}

// `factoring`: whether the transformer may mix the inputs onto the common
// filters of a dual-band decoder (its default) or must multiply every term.
// `cold`: every block starts with caches that hold none of the transformer's
// data, as in the engine.
void transformer(benchmark::State& state, Case c, bool sse, bool factoring, bool cold) {
    // The transformer is set up and the input made before the timed loop, so only the processing
    // of blocks counts. The transformer keeps its state from one iteration to the next, as it does
    // in a running stream.
    const Transform& t = transforms().at({c.order, c.outputs});
    vell3::UnbufferedPartitionedTransformer_v4 upt;
    upt.setVectorFormForTesting(sse);
    upt.allowFactoringForTesting(factoring);
    upt.setUp(t, 1e-8f, c.block);
    const auto in = signal(c.block, t.filters.getRows());
    hcml::GenericMatrix<float> out;
    for (auto _ : state) {
        if (cold) {
            // The eviction is left out of the measured time. It also pushes the input and output
            // blocks out of the caches, so a cold time includes fetching those again.
            state.PauseTiming();
            evictCaches();
            state.ResumeTiming();
        }
        upt.processInterleaved(in, out);
        benchmark::DoNotOptimize(out.getData());
        benchmark::ClobberMemory();
    }
    setBlockCounters(state, c.block);
    // These counters describe how the transformer was set up and appear beside its time in the
    // benchmark's own output; the tables at the end do not use them.
    state.counters["P"] = upt.getPartitionCount();
    state.counters["spectra"] = upt.getStoredSpectrumCount();
    state.counters["mixed"] = upt.isFactored() ? 1 : 0;
}

// A silent field: every input carries only the anti-denormal offsets, the
// same in every block. With `repeat` the transformer gives its last output
// again; without, it computes every block (the reference).
void transformerSteady(benchmark::State& state, Case c, bool repeat) {
    const Transform& t = transforms().at({c.order, c.outputs});
    vell3::UnbufferedPartitionedTransformer_v4 upt;
    upt.setUp(t, 1e-8f, c.block);
    if (!repeat) {
        upt.computeEveryBlockForTesting();
    }
    hcml::GenericMatrix<float> in(c.block, t.filters.getRows());
    for (std::uint32_t f = 0; f < c.block; ++f) {
        for (std::uint32_t i = 0; i < in.getCols(); ++i) {
            // One positive and one negative offset every 32 frames, 16 frames apart, with zeros
            // between. Blocks of 256 and 512 frames are whole multiples of 32, so the pattern runs
            // on across block borders without a break.
            in(f, i) = f % 32 == 0 ? 5e-8f : f % 32 == 16 ? -5e-8f : 0.0f;
        }
    }
    hcml::GenericMatrix<float> out;
    for (auto _ : state) {
        upt.processInterleaved(in, out);
        benchmark::DoNotOptimize(out.getData());
        benchmark::ClobberMemory();
    }
    setBlockCounters(state, c.block);
    // The transformer is new in each run, so the count belongs to this run alone, and dividing by
    // the iterations gives the share of blocks that were repeated.
    state.counters["repeated"] =
        static_cast<double>(upt.getRepeatedBlockCount()) / static_cast<double>(state.iterations());
}

void directFir(benchmark::State& state, Case c) {
    const Transform& t = transforms().at({c.order, c.outputs});
    // Built from the same transform and fed the same noise as `transformer`, so the two times
    // differ by the method and not by the data. The input history carries over between iterations.
    DirectFir fir(t, c.block);
    const auto in = signal(c.block, t.filters.getRows());
    std::vector<float> out(std::size_t{c.block} * t.filters.getCols());
    for (auto _ : state) {
        fir.process(in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setBlockCounters(state, c.block);
}

void wholeFilter(benchmark::State& state, Case c) {
    const Transform& t = transforms().at({c.order, c.outputs});
    WholeFilterOverlapAdd ola(t, c.block);
    const auto in = signal(c.block, t.filters.getRows());
    std::vector<float> out(std::size_t{c.block} * t.filters.getCols());
    for (auto _ : state) {
        ola.process(in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setBlockCounters(state, c.block);
}

// The plain reference for the mix: sample after sample, term after term.
void plainWeightedMix(float* x, const vell3::WeightedInput* terms, std::uint32_t count,
                      const float* const* inputs, std::uint32_t samples) noexcept {
    // Each sample is summed in full before it is stored, so `x` needs no clearing and a count of
    // zero gives silence. The signature is that of vell3::WeightedMixFunction, which lets
    // `weightedMix` time this loop and the vector forms in the same way.
    for (std::uint32_t t = 0; t < samples; ++t) {
        float sum = 0.0f;
        for (std::uint32_t e = 0; e < count; ++e) {
            sum += terms[e].weight * inputs[terms[e].input][t];
        }
        x[t] = sum;
    }
}

// One of the mixes the dual-band decoders make per output and block: all 25
// inputs of order 4 onto one common filter, 256 samples.
void weightedMix(benchmark::State& state, vell3::WeightedMixFunction form) {
    // Order 4 has (4 + 1)^2 = 25 channels.
    constexpr std::uint32_t kInputs = 25;
    constexpr std::uint32_t kSamples = 256;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<std::vector<float>> channels(kInputs, std::vector<float>(kSamples));
    std::vector<const float*> inputs;
    std::vector<vell3::WeightedInput> terms;
    for (std::uint32_t i = 0; i < kInputs; ++i) {
        for (float& v : channels[i]) {
            v = dist(rng);
        }
        // The pointers stay valid because `channels` has its final size from the start. Samples
        // and weights come from one generator with a fixed seed, so every form mixes the same
        // data.
        inputs.push_back(channels[i].data());
        terms.push_back({i, dist(rng)});
    }
    std::vector<float> x(kSamples);
    for (auto _ : state) {
        form(x.data(), terms.data(), kInputs, inputs.data(), kSamples);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    loadTransforms();
    // This list drives both the registration and the tables, so the rows come in this order: for
    // each block size, five orders with three output counts and then the long transform, 2 x 16 =
    // 32 cases in all.
    std::vector<Case> cases;
    for (std::uint32_t block : {256u, 512u}) {
        for (int order = 1; order <= 5; ++order) {
            for (int outputs : {2, 6, 8}) {
                cases.push_back({order, outputs, block});
            }
        }
        cases.push_back({0, 8, block});
    }
    for (const Case& c : cases) {
        // The three flags are `sse`, `factoring` and `cold`. UPT-scalar differs from this run only
        // in the first and UPT-SSE-terms only in the second, so each comparison isolates one
        // choice.
        benchmark::RegisterBenchmark(("UPT-SSE/" + c.name()).c_str(), transformer, c, true, true,
                                     false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("UPT-scalar/" + c.name()).c_str(), transformer, c, false,
                                     true, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("UPT-SSE-terms/" + c.name()).c_str(), transformer, c, true,
                                     false, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("DirectFIR/" + c.name()).c_str(), directFir, c)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("WholeFilterOLA/" + c.name()).c_str(), wholeFilter, c)
            ->Unit(benchmark::kMicrosecond);
        // The cold and the silent runs are made for 6 outputs only. The other cases have no such
        // times, and the last two tables leave their rows out.
        if (c.outputs == 6) {
            benchmark::RegisterBenchmark(("UPT-SSE-cold/" + c.name()).c_str(), transformer, c, true,
                                         true, true)
                ->Iterations(3000)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("UPT-SSE-terms-cold/" + c.name()).c_str(), transformer, c,
                                         true, false, true)
                ->Iterations(3000)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("UPT-steady/" + c.name()).c_str(), transformerSteady, c,
                                         true)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("UPT-steady-computed/" + c.name()).c_str(),
                                         transformerSteady, c, false)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark("WeightedMix/plain", weightedMix, plainWeightedMix)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("WeightedMix/SSE", weightedMix, vell3::weightedMixSSE)
        ->Unit(benchmark::kNanosecond);
    // The AVX form is registered only on a processor with AVX2; elsewhere it gets no time and its
    // line is missing from the table below.
    if (hcml::processorHasAvx2()) {
        benchmark::RegisterBenchmark("WeightedMix/AVX", weightedMix, vell3::weightedMixAVX)
            ->Unit(benchmark::kNanosecond);
    }
    benchmark::Initialize(&argc, argv);
    // Collects the times under the benchmarks' full names while they run. The code below treats a
    // time of zero or less as no result, so a run narrowed by a filter still prints the tables for
    // what was measured.
    qvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plainMix = reporter.cpuSeconds("WeightedMix/plain");
    if (plainMix > 0.0) {
        std::printf("\nOne mix of 25 inputs, 256 samples, against the plain loop (%.0f ns):\n",
                    1e9 * plainMix);
        for (const char* form : {"SSE", "AVX"}) {
            const double t = reporter.cpuSeconds(std::string("WeightedMix/") + form);
            if (t > 0.0) {
                std::printf("  %-3s %6.0f ns  ratio %.3f\n", form, 1e9 * t, t / plainMix);
            }
        }
    }
    std::printf(
        "\nCost per block as a share of the block's duration at 48 kHz (one core), and the\n"
        "transformer's time relative to the two references (< 1: the transformer is faster).\n"
        "order 0 = synthetic 4096 taps; the others are the library's 255-tap decoders.\n");
    std::printf(
        "terms %%: the same transformer made to multiply every (input, output) term; mixed/terms:\n"
        "the dual-band decoders' inputs mixed onto their two common filters against that.\n");
    std::printf("%-5s %-7s %-5s %9s %9s %9s %9s %9s %10s %10s %11s\n", "order", "outputs", "block",
                "SSE %", "scalar %", "terms %", "FIR %", "OLA %", "SSE/FIR", "SSE/OLA",
                "mixed/terms");
    for (const Case& c : cases) {
        // The time a block lasts when played, which is the budget for computing it: 256 frames at
        // 48 kHz last 5.33 ms, so a cost of 53.3 microseconds prints as 1 %.
        const double duration = c.block / kRate;
        const double sse = reporter.cpuSeconds("UPT-SSE/" + c.name());
        const double scalar = reporter.cpuSeconds("UPT-scalar/" + c.name());
        const double fir = reporter.cpuSeconds("DirectFIR/" + c.name());
        const double ola = reporter.cpuSeconds("WholeFilterOLA/" + c.name());
        const double terms = reporter.cpuSeconds("UPT-SSE-terms/" + c.name());
        // Only the UPT-SSE time is required for a row. The ratios print 0 when the time they
        // divide by is not positive.
        if (sse <= 0.0) {
            continue;
        }
        std::printf("%-5d %-7d %-5u %9.3f %9.3f %9.3f %9.2f %9.3f %10.4f %10.3f %11.3f\n", c.order,
                    c.outputs, c.block, 100.0 * sse / duration, 100.0 * scalar / duration,
                    100.0 * terms / duration, 100.0 * fir / duration, 100.0 * ola / duration,
                    fir > 0 ? sse / fir : 0.0, ola > 0 ? sse / ola : 0.0,
                    terms > 0 ? sse / terms : 0.0);
    }
    std::printf(
        "\nThe same with caches emptied before every block, as in the engine (6 outputs):\n");
    std::printf("%-5s %-5s %11s %11s %12s\n", "order", "block", "mixed %", "terms %",
                "mixed/terms");
    for (const Case& c : cases) {
        // The library appends the fixed iteration count to a benchmark's name, so the lookup needs
        // `kColdRuns` as a suffix. Its number must equal the one given to `Iterations` at
        // registration, or both cold times are missed and the table stays empty.
        const double mixed = reporter.cpuSeconds("UPT-SSE-cold/" + c.name() + kColdRuns);
        const double terms = reporter.cpuSeconds("UPT-SSE-terms-cold/" + c.name() + kColdRuns);
        if (mixed <= 0.0 || terms <= 0.0) {
            continue;
        }
        const double duration = c.block / kRate;
        std::printf("%-5d %-5u %11.3f %11.3f %12.3f\n", c.order, c.block, 100.0 * mixed / duration,
                    100.0 * terms / duration, mixed / terms);
    }
    std::printf(
        "\nA silent field (steady anti-denormal offsets), 6 outputs: the repeated output against\n"
        "computing every block, as a share of the block's duration (one core).\n");
    std::printf("%-5s %-5s %11s %11s %8s\n", "order", "block", "repeated %", "computed %", "ratio");
    for (const Case& c : cases) {
        const double repeated = reporter.cpuSeconds("UPT-steady/" + c.name());
        const double computed = reporter.cpuSeconds("UPT-steady-computed/" + c.name());
        if (repeated <= 0.0 || computed <= 0.0) {
            continue;
        }
        const double duration = c.block / kRate;
        // The last column is below 1 when repeating the output is cheaper than computing it: 0.100
        // would mean a tenth of the cost.
        std::printf("%-5d %-5u %11.4f %11.3f %8.3f\n", c.order, c.block,
                    100.0 * repeated / duration, 100.0 * computed / duration, repeated / computed);
    }
    benchmark::Shutdown();
    return 0;
}
