// Streaming through the device layer on the virtual clock: the cost of the
// layer itself (locks, cursors, capture) per second of 8-channel 48 kHz audio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dsound/clock.h"
#include "platform/dsound/sound_device.h"
#include "platform/files/temporary_folder.h"

namespace ds = platform::dsound;

namespace {

// Times the sound layer by streaming two seconds of audio per iteration into a looping buffer and
// polling its cursors until that much has played. render() opens one device before the timed loop,
// then creates, streams and releases a buffer in each iteration, so buffer setup is part of the
// measured time. The two benchmarks differ only in the backend kind they pass. A frame is 4 * 8 =
// 32 bytes and a block 480 frames, or 15360 bytes.
constexpr std::uint32_t kRate = 48000, kChannels = 8, kFrameBytes = 4 * kChannels, kBlock = 480;

// Writes `seconds` of audio in 10 ms blocks, waiting through the layer.
void stream(ds::SoundBuffer* buffer, const std::vector<std::uint8_t>& block,
            std::uint32_t seconds) {
    const std::uint32_t ring = buffer->bufferBytes(), blockBytes = kBlock * kFrameBytes;
    std::uint32_t last = 0;
    std::uint64_t played = 0, written = 0;
    const std::uint64_t end = std::uint64_t(seconds) * kRate * kFrameBytes;
    buffer->play(0, 0, ds::kPlayLooping);
    while (played < end) {
        std::uint32_t p = 0, w = 0;
        buffer->getCurrentPosition(&p, &w);
        // The cursor is an offset in the ring, so adding ring before the modulo handles a wrap:
        // with a ring of 122880, going from 120000 to 1000 counts 3880 bytes. Polls must come less
        // than one full ring apart, or whole laps go uncounted.
        played += (p + ring - last) % ring;
        last = p;
        std::uint32_t lead = (w + ring - p) % ring;
        // Queued data may reach at most ring - lead bytes past the play cursor. From an empty
        // start a lead of zero admits eight blocks, and a lead of up to one block admits seven.
        // Once written reaches end, the loop only waits for playback to catch up.
        if (written < end && written + blockBytes <= played + ring - lead) {
            void *r1, *r2;
            std::uint32_t n1, n2;
            buffer->lock(static_cast<std::uint32_t>(written % ring), blockBytes, &r1, &n1, &r2, &n2,
                         0);
            std::memcpy(r1, block.data(), n1);
            if (n2)
                std::memcpy(r2, block.data() + n1, n2);
            buffer->unlock(r1, n1, r2, n2);
            written += blockBytes;
        } else {
            ds::waitMilliseconds(1);
        }
    }
    buffer->stop();
}

void render(benchmark::State& state, ds::BackendKind kind) {
    const platform::files::TemporaryFolder folder("qvbench");
    if (folder.path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = folder.path() + "/out.wav";
    ds::DeviceEntry e;
    e.kind = kind;
    e.description = "bench";
    e.target = path;
    e.clock = ds::ClockKind::Virtual;
    ds::SoundDevice* device = nullptr;
    if (ds::createDeviceFromEntry(e, &device) != ds::kOk) {
        state.SkipWithError("no device");
        return;
    }
    device->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority);
    ds::WaveFormatExtensible f;
    f.channels = kChannels;
    f.samplesPerSec = kRate;
    f.blockAlign = kFrameBytes;
    f.avgBytesPerSec = kRate * kFrameBytes;
    f.bitsPerSample = 32;
    f.validBitsPerSample = 32;
    f.channelMask = 0x63F;
    ds::BufferDesc desc;
    // Eight blocks make 122880 bytes, or 80 ms of audio.
    desc.bufferBytes = 8 * kBlock * kFrameBytes;
    // desc keeps only a pointer, so f must stay alive for every createSoundBuffer() call in the
    // loop.
    desc.format = &f;
    std::vector<std::uint8_t> block(kBlock * kFrameBytes, 0x5A);
    for (auto _ : state) {
        ds::SoundBuffer* buffer = nullptr;
        if (device->createSoundBuffer(&desc, &buffer) != ds::kOk) {
            state.SkipWithError("no buffer");
            break;
        }
        stream(buffer, block, 2);
        buffer->release();
    }
    // The 2 here has to match the seconds passed to stream(), or the reported frame rate is wrong.
    state.SetItemsProcessed(state.iterations() * 2 * kRate);  // frames
    device->release();
}

void BM_TwoSecondsNullVirtual(benchmark::State& state) { render(state, ds::BackendKind::Null); }
void BM_TwoSecondsWavCaptureVirtual(benchmark::State& state) {
    render(state, ds::BackendKind::Wav);
}

}  // namespace

BENCHMARK(BM_TwoSecondsNullVirtual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoSecondsWavCaptureVirtual)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
