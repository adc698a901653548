// ctest-label: realtime
// The timer-paced devices on the real clock: three seconds of audio take three
// seconds. This program runs for about 3 s.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/dsound/sound_device.h"
#include "ring_writer.h"

namespace ds = platform::dsound;

TEST(RealClock, ThreeSecondsOfAudioTakeThreeSeconds) {
    ds::DeviceEntry e;
    e.kind = ds::BackendKind::Null;
    e.description = "Null";
    ds::SoundDevice* device = nullptr;
    ASSERT_EQ(ds::createDeviceFromEntry(e, &device), ds::kOk);
    ASSERT_EQ(device->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority), ds::kOk);
    // A block of 960 frames lasts 20 ms at 48000 Hz, and a frame is two channels of 4 bytes.
    const std::uint32_t rate = 48000, block = 960, frameBytes = 8;
    ds::WaveFormatExtensible f = dstest::pcm32Format(2, rate, 0x3);
    ds::BufferDesc desc;
    // The ring holds six blocks, 46080 bytes or 120 ms, far less than the three seconds played, so
    // the writer has to wait for the device to make room.
    desc.bufferBytes = 6 * block * frameBytes;
    desc.format = &f;
    ds::SoundBuffer* buffer = nullptr;
    ASSERT_EQ(device->createSoundBuffer(&desc, &buffer), ds::kOk);

    std::vector<std::uint8_t> silence(block * frameBytes, 0);
    std::vector<const std::uint8_t*> prefill(2, silence.data());
    dstest::RingWriter writer(buffer, block * frameBytes);
    auto t0 = std::chrono::steady_clock::now();
    writer.start(prefill.data(), 2);
    // 3 * 48000 / 960 gives 150 blocks. Two are queued by the start, so the loop begins at 2 and
    // writes the other 148.
    const std::uint32_t blocks = 3 * rate / block;
    for (std::uint32_t b = 2; b < blocks; ++b)
        writer.write(silence.data());
    // Draining comes before the time is taken, since blocks still queued in the ring would
    // otherwise be missing from the measurement.
    writer.drain(frameBytes, rate);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(buffer->stop(), ds::kOk);
    std::printf("[ figures  ] 3 s of audio on the real clock took %.4f s\n", seconds);
    // The bounds allow five percent either way, 2.85 s to 3.15 s.
    EXPECT_GT(seconds, 3.0 * 0.95);
    EXPECT_LT(seconds, 3.0 * 1.05);
    buffer->release();
    device->release();
}
