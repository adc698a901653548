// The adaptive pipe's write on the virtual clock (conversion of float frames
// to 32-bit PCM, cursor bookkeeping and the copy into the ring of a null
// device) against a plain copy of the same bytes, in frames per second. After
// the runs the program prints, per block length, the write's time and the
// conversion's time relative to the plain copy, measured in this same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "math/cpu_features.h"
#include "pipe/directsound/adaptive_direct_sound_framework.h"
#include "pipe/directsound/pcm_conversion.h"
#include "platform/dsound/device_table.h"
#include "platform/dsound/types.h"
#include "platform/files/temporary_folder.h"
#include "platform/settings/settings_store.h"

#include "ratio_reporter.h"

namespace ds = platform::dsound;

namespace {

constexpr std::uint32_t kChannels = 8;

// A private settings root holding one null device on the virtual clock with
// a 7.1 speaker setting (8 channels).
struct BenchSetup {
    BenchSetup() : settingsRoot("qvpipebench") {
        if (!settingsRoot.path().empty())
            setenv(platform::settings::kRootVariable, settingsRoot.path().c_str(), 1);
        platform::settings::writeValue(ds::kAudioSettingsKey, ds::kDeviceTableValue,
                                       "type=null; name=Bench; clock=virtual\n");
        platform::settings::writeValue(ds::kAudioSettingsKey, ds::kSpeakerConfigValue,
                                       std::to_string(ds::kSpeakerSevenPointOneSurround));
        framework = std::make_unique<audiopipe::directsound::AdaptiveDirectSoundFramework>(&log);
        framework->getDeviceCount();
        device = framework->getDevice(1);
    }
    // Declared first so that it goes last, after the device that reads it.
    platform::files::TemporaryFolder settingsRoot;
    slib::NullLog log;
    std::unique_ptr<audiopipe::directsound::AdaptiveDirectSoundFramework> framework;
    audiopipe::DevicePtr device;
};

// Built on first use and destroyed at exit, which removes the settings root.
BenchSetup& setup() {
    static BenchSetup s;
    return s;
}

std::vector<float> testSignal(std::uint32_t frames) {
    std::vector<float> block(std::size_t{frames} * kChannels);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>((i * 7919 % 2001)) / 1000.0f - 1.0f;
    return block;
}

void BM_PipeWrite(benchmark::State& state) {
    const auto length = static_cast<std::uint32_t>(state.range(0));
    std::unique_ptr<audiopipe::Pipe> pipe(setup().device->openPipe(
        &setup().log, 48000.0, length, 3, std::vector<bool>(kChannels, true), {}));
    const std::vector<float> block = testSignal(length);
    pipe->start();
    for (auto _ : state)
        pipe->write(block.data(), nullptr);
    pipe->stop();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * length);
    state.SetLabel("frames/s");
}
constexpr int kLengths[] = {256, 1024, 4096};
BENCHMARK(BM_PipeWrite)->Arg(kLengths[0])->Arg(kLengths[1])->Arg(kLengths[2]);

// The conversion alone, into one staging buffer.
void BM_ConvertOnly(benchmark::State& state) {
    const auto length = static_cast<std::uint32_t>(state.range(0));
    const std::vector<float> block = testSignal(length);
    std::vector<std::int32_t> out(block.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < block.size(); ++i)
            out[i] = audiopipe::directsound::convertSampleToPcm32(block[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * length);
    state.SetLabel("frames/s");
}
BENCHMARK(BM_ConvertOnly)->Arg(kLengths[0])->Arg(kLengths[1])->Arg(kLengths[2]);

// The block forms of the conversion, against the sample-by-sample loop above.
void BM_ConvertBlock(benchmark::State& state, bool avx) {
    const auto length = static_cast<std::uint32_t>(state.range(0));
    const std::vector<float> block = testSignal(length);
    std::vector<std::int32_t> out(block.size());
    const auto form = avx ? audiopipe::directsound::convertSamplesToPcm32AVX
                          : audiopipe::directsound::convertSamplesToPcm32SSE2;
    for (auto _ : state) {
        form(block.data(), out.data(), block.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * length);
    state.SetLabel("frames/s");
}
BENCHMARK_CAPTURE(BM_ConvertBlock, SSE2, false)->Arg(kLengths[0])->Arg(kLengths[1]);

// A plain copy of the same number of bytes into a ring of the same size.
void BM_PlainCopy(benchmark::State& state) {
    const auto length = static_cast<std::uint32_t>(state.range(0));
    const std::size_t bytes = std::size_t{length} * kChannels * 4;
    const std::uint32_t buffers = 3 + 5 + 2;
    std::vector<std::uint8_t> source(bytes, 0x5A), ring(bytes * buffers);
    std::uint32_t at = 0;
    for (auto _ : state) {
        std::memcpy(ring.data() + std::size_t{at} * bytes, source.data(), bytes);
        at = (at + 1) % buffers;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * length);
    state.SetLabel("frames/s");
}
BENCHMARK(BM_PlainCopy)->Arg(kLengths[0])->Arg(kLengths[1])->Arg(kLengths[2]);

}  // namespace

int main(int argc, char** argv) {
    if (hcml::processorHasAvx2()) {
        benchmark::RegisterBenchmark("BM_ConvertBlock/AVX", BM_ConvertBlock, true)
            ->Arg(kLengths[0])
            ->Arg(kLengths[1]);
    }
    benchmark::Initialize(&argc, argv);
    qvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nTime / plain copy time of the same bytes (8 channels, 32-bit PCM; median times; "
        "1.00 = as fast as a copy):\n");
    for (int length : kLengths) {
        const std::string arg = "/" + std::to_string(length);
        const double copy = reporter.realTime("BM_PlainCopy" + arg);
        const double write = reporter.realTime("BM_PipeWrite" + arg);
        const double convert = reporter.realTime("BM_ConvertOnly" + arg);
        if (copy > 0 && write > 0 && convert > 0) {
            std::printf(
                "  %4d frames: copy %8.0f ns  write %8.0f ns (ratio %5.2f)  conversion %8.0f ns (ratio %5.2f)\n",
                length, copy, write, write / copy, convert, convert / copy);
        }
    }
    std::printf("\nBlock conversion / sample-by-sample conversion (median times):\n");
    for (int length : {kLengths[0], kLengths[1]}) {
        const std::string arg = "/" + std::to_string(length);
        const double plain = reporter.realTime("BM_ConvertOnly" + arg);
        const double sse2 = reporter.realTime("BM_ConvertBlock/SSE2" + arg);
        const double avx = reporter.realTime("BM_ConvertBlock/AVX" + arg);
        if (plain > 0 && sse2 > 0) {
            std::printf("  %4d frames: SSE2 %6.0f ns (ratio %4.2f)", length, sse2, sse2 / plain);
            if (avx > 0) {
                std::printf("  AVX %6.0f ns (ratio %4.2f)", avx, avx / plain);
            }
            std::printf("\n");
        }
    }
    benchmark::Shutdown();
    return 0;
}
