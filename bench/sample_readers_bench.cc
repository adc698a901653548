// Sample readers per block of 512 output frames: every approach over the
// main sample formats at rate ratios 1, 44.1/48, 0.5 and 2, from a looping
// one-second buffer. After the runs the program prints nanoseconds per
// output frame for each case, SincMedium's cost against Linear's, and a plain
// reference measured in the same run: converting 512 16-bit samples to floats
// in a straight loop. The sinc runs alone (512 outputs at 44.1/48 from one
// ring) are also timed in each form the processor has, SSE against AVX2, as
// is the widening of 512 16-bit samples to floats, and SincMedium over 256
// sources read in turn, each with its own state.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "math/cpu_features.h"
#include "math/sinc_dot.h"
#include "quorl/buffer_pool.h"
#include "quorl/sample_readers.h"
#include "quorl/source_renderer_state.h"
#include "vell3core/src/approach.h"

namespace {

using namespace quorl;
using vell3::src::Approach;

// TimeReporter divides every kept time by this count, so a benchmark here must produce 512 outputs
// per iteration, or its caller must correct for the difference as main does for the 256-source
// case.
constexpr std::uint32_t kBlock = 512;
constexpr double kOutputRate = 48000.0;

struct FormatCase {
    std::int32_t format;
    const char* name;
};

// The order matters to main, which takes kFormats[1] as the mono 16-bit case for its summary
// lines. The names become part of the benchmark names and must differ from each other, or the
// results of two formats would share one entry.
const FormatCase kFormats[] = {
    {AL_FORMAT_MONO8, "mono8"},          {AL_FORMAT_MONO16, "mono16"},
    {AL_FORMAT_MONO_FLOAT32, "monoF32"}, {AL_FORMAT_MONO_DOUBLE_EXT, "monoF64"},
    {AL_FORMAT_MONO_MULAW, "monoMuLaw"}, {AL_FORMAT_MONO_IMA4, "monoIMA4"},
    {AL_FORMAT_STEREO16, "stereo16"},    {AL_FORMAT_STEREO_FLOAT32, "stereoF32"},
    {AL_FORMAT_51CHN16, "51pcm16"},
};

// The label, not the number, goes into the benchmark name. The summary looks up "44.1/48"
// literally, so changing that text here without changing it there would make the lookup return 0.
const std::pair<double, const char*> kRatios[] = {
    {1.0, "1"}, {44100.0 / 48000.0, "44.1/48"}, {0.5, "0.5"}, {2.0, "2"}};

// One second of noise-like data at 48 kHz in the format (own copy).
Buffer* makeBuffer(BufferPool& pool, std::int32_t format) {
    const SampleFormatInfo* info = findSampleFormat(format);
    // A unit is one frame, except in IMA4, where it is a block of 65 samples: 48000 / 65 gives 738
    // whole blocks, or 47970 samples, just under a second.
    const std::uint32_t units = info->encoding == SampleEncoding::Ima4 ? 48000 / 65 : 48000;
    std::vector<std::uint8_t> bytes(std::size_t{units} * info->frameBytes);
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : bytes) {
        // The fixed seed gives the same bytes in every run. Only the top byte of the state is
        // used, because the low bits of a generator modulo a power of two repeat after short
        // periods.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    if (info->encoding == SampleEncoding::Float32 || info->encoding == SampleEncoding::Double) {
        // Real numbers rather than random bit patterns (no NaNs).
        const std::size_t n = bytes.size() / (info->encoding == SampleEncoding::Float32 ? 4 : 8);
        // This overwrites all the random bytes. The index counts single values, not frames, so in
        // a stereo buffer neighbouring steps of the sine fall in different channels.
        for (std::size_t i = 0; i < n; ++i) {
            const double v = std::sin(0.01 * static_cast<double>(i));
            if (info->encoding == SampleEncoding::Float32) {
                const float f = static_cast<float>(v);
                // memcpy writes the value into the byte vector without treating its storage as an
                // array of floats.
                std::memcpy(bytes.data() + 4 * i, &f, 4);
            } else {
                std::memcpy(bytes.data() + 8 * i, &v, 8);
            }
        }
    }
    const std::uint32_t name = pool.createBuffer();
    // The vector of bytes ends with this function while the returned buffer stays in use, so the
    // buffer must not go on pointing into it. The rate given equals kOutputRate, which leaves the
    // caller's ratio as the only rate change.
    replaceBufferData(pool, name, format, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                      true, 48000.0f);
    return pool.bufferOf(name);
}

// Times one combination of format, approach and ratio. All setup is done before the loop, and the
// same source and renderer state serve every iteration, so each block is read with the state the
// previous one left.
void runReader(benchmark::State& state, std::int32_t format, Approach approach, double ratio) {
    BufferPool pool;
    Buffer* buffer = makeBuffer(pool, format);
    Source source;
    Buffer* list[] = {buffer};
    source.queueBuffers(list, 1);
    // The number of iterations is chosen by the benchmark library and can go far beyond the data:
    // at ratio 2 a block uses 1024 input frames, so one second lasts about 47 blocks. Looping
    // keeps the source supplied.
    source.looping = true;
    source.state = AL_PLAYING;
    vell3::src::VELL3SincTable table;
    SourceRendererState renderer;
    // The comparison relies on the enumerators being ordered with Off and Linear below the three
    // sinc approaches. Those two get a null table in the call below, and the table is left unset.
    if (approach >= Approach::SincLow) {
        table.setApproach(approach);
    }
    renderer.setUpResampler(approach, approach >= Approach::SincLow ? &table : nullptr);
    // The form of the inner loops is picked for this processor. Only the mono sinc readers take it
    // as an argument; the multichannel reader is called without it.
    const hcml::SincDotOps& dot = hcml::sincDotOpsFor(hcml::cpuFeatures);
    const bool mono = buffer->channels == 1;
    hcml::FloatTupleVector out;
    out.resize(kBlock);
    hcml::ac::Bus bus;
    bus.resize(kBlock, static_cast<std::uint32_t>(buffer->channels));
    float scale = 0.0f;
    for (auto _ : state) {
        if (mono) {
            switch (approach) {
            case Approach::Off:
                readNearestMono(source, out, scale, ratio, kOutputRate);
                break;
            case Approach::Linear:
                readLinearMono(source, out, scale, ratio, kOutputRate, renderer.linearHistory);
                break;
            case Approach::SincLow:
                readSincMono4(source, out, scale, ratio, kOutputRate, renderer.sincMono, dot);
                break;
            case Approach::SincMedium:
                readSincMono8(source, out, scale, ratio, kOutputRate, renderer.sincMono, dot);
                break;
            case Approach::SincHigh:
                readSincMono16(source, out, scale, ratio, kOutputRate, renderer.sincMono, dot);
                break;
            }
            benchmark::DoNotOptimize(out.data);
        } else {
            switch (approach) {
            case Approach::Off:
                readNearestMulti(source, bus, scale, ratio, kOutputRate);
                break;
            case Approach::Linear:
                readLinearMulti(source, bus, scale, ratio, kOutputRate, renderer.linearHistory);
                break;
            // One multichannel function serves all three sinc approaches. It gets no tap count
            // here, so what tells them apart is the state prepared by setUpResampler.
            default:
                readSincMulti(source, bus, scale, ratio, kOutputRate, renderer.sincMulti);
                break;
            }
            benchmark::DoNotOptimize(bus.channels);
        }
        // Makes the compiler treat the output memory as read, so that the stores of each block
        // can't be dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // Called while the pool still exists. Locals are destroyed in reverse order, so the source
    // also goes before the pool that its buffer came from.
    source.markDeleted();
}

// The plain reference: 512 16-bit samples to floats.
void BM_PlainConvert16(benchmark::State& state) {
    std::vector<std::int16_t> in(kBlock);
    for (std::uint32_t i = 0; i < kBlock; ++i) {
        // The largest value is 511 * 37 = 18907, which fits in 16 bits.
        in[i] = static_cast<std::int16_t>(i * 37);
    }
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            out[i] = static_cast<float>(in[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The inner sinc run alone: 512 outputs at 44.1/48 from a ring of noise,
// through the form `ops` (SSE or AVX2) with N taps and 256 phases.
void runSincKernel(benchmark::State& state, const hcml::SincDotOps* ops, int taps) {
    // Sized for 16 taps at each of 256 phases, which also covers the 8-tap run.
    std::vector<float> kernels(16 * 256);
    // The start position is kept below 512 and a block advances about 470 samples, so the last
    // output starts near 981. With 16 taps after it the reads stay below 1040, and the run needs
    // no wrap of its own.
    std::vector<float> ring(1024 + 16);
    std::uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give a value from 0 up to but not including 1, which a
        // float holds exactly; the result lies in [-0.5, 0.5).
        return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    };
    for (float& k : kernels) {
        k = next();
    }
    for (float& x : ring) {
        // Scales the noise to the range of 16-bit samples, -32768 to 32768.
        x = next() * 65536.0f;
    }
    // Any count other than 8 selects the 16-tap form, so callers should pass only 8 or 16.
    auto run = taps == 8 ? ops->run8 : ops->run16;
    // Positions are fixed point with 19 fraction bits (524288 = 2^19). The ratio 0.91875 becomes
    // 481689.6, rounded to 481690.
    const auto step = static_cast<unsigned>(44100.0 / 48000.0 * 524288.0 + 0.5);
    std::vector<float> out(kBlock);
    unsigned phase = 0;
    for (auto _ : state) {
        // Of the 19 fraction bits, a shift by 19 - 8 = 11 leaves the top 8, and the mask 255 drops
        // the whole-sample bits above them, giving one of the 256 phases.
        const hcml::SincRun args{kernels.data(), ring.data(), phase, step, 19 - 8, 255u};
        // The run returns the advanced position, and the mask keeps 9 whole bits and the 19
        // fraction bits, so the next block starts below sample 512. The sum before masking stays
        // under 2^29 and can't overflow 32 bits.
        phase = run(args, out.data(), kBlock) & ((512u << 19) - 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// 512 little-endian 16-bit samples widened to floats through the form `ops`
// (SSE or AVX2), as the mono sinc readers fill their rings.
void runWiden16(benchmark::State& state, const hcml::SincDotOps* ops) {
    std::vector<unsigned char> bytes(2 * kBlock);
    std::uint32_t seed = 7;
    for (unsigned char& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(seed >> 24);
    }
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        ops->widen16(bytes.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// SincMedium over 256 mono 16-bit sources at 44.1/48, one block each in
// turn, every source with its own state: rings, positions and buffer data
// that the other sources push out of the caches, as in the renderer.
void BM_SincMedium256Sources(benchmark::State& state) {
    constexpr int kSources = 256;
    BufferPool pool;
    // Four buffers are shared out by i % 4, so each is read by 64 sources, while positions and
    // resampler state are separate for each source.
    Buffer* buffers[4];
    for (Buffer*& b : buffers) {
        b = makeBuffer(pool, AL_FORMAT_MONO16);
    }
    vell3::src::VELL3SincTable table;
    table.setApproach(Approach::SincMedium);
    std::vector<Source> sources(kSources);
    std::vector<SourceRendererState> renderers(kSources);
    for (int i = 0; i < kSources; ++i) {
        Buffer* list[] = {buffers[i % 4]};
        sources[i].queueBuffers(list, 1);
        sources[i].looping = true;
        sources[i].state = AL_PLAYING;
        // Spreads the starting points: the last source begins at 255 * 173 = 44115, still inside
        // the 48000 frames. The cast comes before the shift because 44115 << 16 is over 2^31 and
        // would overflow an int.
        sources[i].buf_pointer = std::uint64_t(i * 173) << 16;
        renderers[i].setUpResampler(Approach::SincMedium, &table);
    }
    const hcml::SincDotOps& dot = hcml::sincDotOpsFor(hcml::cpuFeatures);
    hcml::FloatTupleVector out;
    out.resize(kBlock);
    float scale = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < kSources; ++i) {
            readSincMono8(sources[i], out, scale, 44100.0 / 48000.0, kOutputRate,
                          renderers[i].sincMono, dot);
            benchmark::DoNotOptimize(out.data);
        }
        benchmark::ClobberMemory();
    }
    // An iteration covers one block of every source, 512 * 256 frames. TimeReporter divides by 512
    // only, so main divides by 256 again.
    state.SetItemsProcessed(state.iterations() * kBlock * kSources);
    for (Source& s : sources) {
        s.markDeleted();
    }
}

// Prints the usual console output and keeps the processor time per output frame under each
// benchmark's name, for the tables main prints after the runs.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Skips aggregates such as mean and median. With repetitions each run overwrites the
            // one before, so the last is kept.
            if (run.run_type == Run::RT_Iteration) {
                std::string name = run.benchmark_name();
                // MinTime adds this suffix to the reported name. Cutting it off lets main look a
                // result up by the name it registered.
                const std::size_t suffix = name.find("/min_time:");
                if (suffix != std::string::npos) {
                    name.resize(suffix);
                }
                // The adjusted time is in the benchmark's own unit. No benchmark here sets one, so
                // the default of nanoseconds applies; setting another unit would make the printed
                // figures wrong.
                times[name] = run.GetAdjustedCPUTime() / kBlock;  // ns of CPU per output frame
            }
        }
    }
    // Returns 0 for a benchmark that did not run, for example one left out by a command-line
    // filter. Callers test for that before dividing.
    double time(const std::string& name) const {
        auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> times;
};

// Used both to register a case and to find its result, so the two names can't drift apart.
std::string caseName(const FormatCase& f, Approach a, const char* ratio) {
    return std::string("Read/") + f.name + "/" + vell3::src::approachToken(a) + "/" + ratio;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("PlainConvert16", BM_PlainConvert16)->MinTime(0.05);
    benchmark::RegisterBenchmark("SincMedium256Sources", BM_SincMedium256Sources)->MinTime(0.2);
    // Null when the AVX2 form is not available. Its benchmarks are then not registered, their
    // times read as 0, and the summary leaves out the AVX2 part.
    const hcml::SincDotOps* avx2 = hcml::avx2SincDotOps();
    for (int taps : {8, 16}) {
        const std::string n = std::to_string(taps);
        // The lambda runs only in RunSpecifiedBenchmarks, after this loop has ended, so it
        // captures the tap count by value.
        benchmark::RegisterBenchmark(("SincRun/sse/" + n).c_str(), [taps](benchmark::State& s) {
            runSincKernel(s, &hcml::sseSincDotOps, taps);
        })->MinTime(0.1);
        if (avx2 != nullptr) {
            benchmark::RegisterBenchmark(("SincRun/avx2/" + n).c_str(), [avx2, taps](
                                                                            benchmark::State& s) {
                runSincKernel(s, avx2, taps);
            })->MinTime(0.1);
        }
    }
    benchmark::RegisterBenchmark("Widen16/sse", [](benchmark::State& s) {
        runWiden16(s, &hcml::sseSincDotOps);
    })->MinTime(0.05);
    if (avx2 != nullptr) {
        benchmark::RegisterBenchmark("Widen16/avx2", [avx2](benchmark::State& s) {
            runWiden16(s, avx2);
        })->MinTime(0.05);
    }
    // The order must match the column titles and the indices used below, where t[1] is Linear and
    // t[3] is SincMedium.
    const Approach approaches[] = {Approach::Off, Approach::Linear, Approach::SincLow,
                                   Approach::SincMedium, Approach::SincHigh};
    // Nine formats, five approaches and four ratios make 180 cases; at 0.05 s or more of measuring
    // each, they take at least 9 s.
    for (const FormatCase& f : kFormats) {
        for (Approach a : approaches) {
            for (const auto& [ratio, label] : kRatios) {
                // Plain copies for the lambda to hold: C++17 does not let a lambda capture a
                // structured binding such as ratio.
                const std::int32_t format = f.format;
                const double r = ratio;
                benchmark::RegisterBenchmark(
                    caseName(f, a, label).c_str(),
                    [format, a, r](benchmark::State& s) { runReader(s, format, a, r); })
                    ->MinTime(0.05);
            }
        }
    }
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.time("PlainConvert16");
    std::printf("\nns per output frame (plain 16-bit to float reference: %.2f ns)\n", plain);
    std::printf("%-10s %-8s %8s %8s %8s %8s %8s   SincMedium/Linear\n", "format", "ratio", "Off",
                "Linear", "SincLow", "SincMed", "SincHigh");
    for (const FormatCase& f : kFormats) {
        for (const auto& [ratio, label] : kRatios) {
            (void)ratio;
            double t[5];
            for (int a = 0; a < 5; ++a) {
                t[a] = reporter.time(caseName(f, approaches[a], label));
            }
            std::printf("%-10s %-8s %8.2f %8.2f %8.2f %8.2f %8.2f   %.2fx\n", f.name, label, t[0],
                        t[1], t[2], t[3], t[4], t[1] > 0 ? t[3] / t[1] : 0.0);
        }
    }
    const double target = reporter.time(caseName(kFormats[1], Approach::SincMedium, "44.1/48"));
    // Nanoseconds per frame times frames per second gives nanoseconds of work per second; dividing
    // by 1e9 and multiplying by 100 is the division by 1e7. At 1 ns per frame, 256 sources take
    // 1.23% of a core. This figure scales up a single source, while the next one is measured over
    // 256.
    std::printf(
        "\nmono16 SincMedium at 44.1/48: %.2f ns per output frame (%.1fx the plain "
        "reference); 256 sources at 48 kHz: %.1f%% of one core\n",
        target, plain > 0 ? target / plain : 0.0, target * 256 * 48000 / 1e7);
    const double many = reporter.time("SincMedium256Sources") / 256;
    std::printf(
        "mono16 SincMedium at 44.1/48, 256 sources in turn: %.2f ns per output frame (%.1fx the "
        "plain reference); %.1f%% of one core\n",
        many, plain > 0 ? many / plain : 0.0, many * 256 * 48000 / 1e7);
    for (const char* taps : {"8", "16"}) {
        const double sse = reporter.time(std::string("SincRun/sse/") + taps);
        const double wide = reporter.time(std::string("SincRun/avx2/") + taps);
        // Without the SSE time there is nothing to compare with, so the whole line is skipped. In
        // the AVX2 part, a ratio to the SSE form below 1 means AVX2 is faster.
        if (sse > 0) {
            std::printf("sinc run, %s taps: SSE %.2f ns per output (%.1fx the plain reference)",
                        taps, sse, plain > 0 ? sse / plain : 0.0);
            if (wide > 0) {
                std::printf(", AVX2 %.2f ns (%.1fx the plain reference, %.2fx the SSE form)", wide,
                            plain > 0 ? wide / plain : 0.0, wide / sse);
            }
            std::printf("\n");
        }
    }
    const double widenSse = reporter.time("Widen16/sse");
    const double widenWide = reporter.time("Widen16/avx2");
    if (widenSse > 0) {
        std::printf("16-bit widening: SSE %.3f ns per sample (%.2fx the plain reference)", widenSse,
                    plain > 0 ? widenSse / plain : 0.0);
        if (widenWide > 0) {
            std::printf(", AVX2 %.3f ns (%.2fx the plain reference, %.2fx the SSE form)", widenWide,
                        plain > 0 ? widenWide / plain : 0.0, widenWide / widenSse);
        }
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
