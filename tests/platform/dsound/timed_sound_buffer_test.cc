// The capture device on the virtual clock: what is written through the layer
// comes out in the WAV file bit for bit, and fast.
#include "platform/dsound/timed_sound_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>

#include "platform/dsound/sound_device.h"
#include "ring_writer.h"
#include "support/temp_dir.h"

namespace ds = platform::dsound;

namespace {

std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

std::int32_t testSample(std::uint64_t frame, std::uint32_t channel) {
    std::uint64_t x = (frame * 8 + channel + 1) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::int32_t>(x >> 32);
}

struct Rendered {
    std::vector<std::uint8_t> expected;  // every frame written
    double seconds = 0;
};

// Writes `seconds` of the test signal through a capture buffer the way a
// streaming writer does: 10 ms blocks, four queued before play, then drained
// and stopped.
Rendered render(ds::SoundDevice* device, std::uint16_t channels, std::uint32_t mask,
                std::uint32_t frames) {
    const std::uint32_t rate = 48000, block = 480, frameBytes = 4u * channels;
    ds::WaveFormatExtensible f = dstest::pcm32Format(channels, rate, mask);
    ds::BufferDesc desc;
    desc.flags = ds::kBufferAccuratePosition | ds::kBufferGlobalFocus;
    desc.bufferBytes = 8 * block * frameBytes;
    desc.format = &f;
    ds::SoundBuffer* buffer = nullptr;
    EXPECT_EQ(device->createSoundBuffer(&desc, &buffer), ds::kOk);
    Rendered out;
    if (!buffer)
        return out;
    out.expected.resize(std::size_t(frames) * frameBytes);
    for (std::uint32_t fr = 0; fr < frames; ++fr)
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::int32_t s = testSample(fr, c);
            std::memcpy(&out.expected[(std::size_t(fr) * channels + c) * 4], &s, 4);
        }
    auto t0 = std::chrono::steady_clock::now();
    dstest::RingWriter writer(buffer, block * frameBytes);
    const std::uint32_t blocks = frames / block;
    std::vector<const std::uint8_t*> starts;
    for (std::uint32_t b = 0; b < blocks; ++b)
        starts.push_back(&out.expected[std::size_t(b) * block * frameBytes]);
    writer.start(starts.data(), 4);
    for (std::uint32_t b = 4; b < blocks; ++b)
        writer.write(starts[b]);
    writer.drain(frameBytes, rate);
    EXPECT_EQ(buffer->stop(), ds::kOk);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    buffer->release();
    return out;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds::DeviceEntry e;
        e.kind = ds::BackendKind::Wav;
        e.description = "Capture";
        e.target = dir_.file("out.wav");
        e.clock = ds::ClockKind::Virtual;
        ASSERT_EQ(ds::createDeviceFromEntry(e, &device_), ds::kOk);
        ASSERT_EQ(device_->setCooperativeLevel(ds::desktopWindow(), ds::kLevelPriority), ds::kOk);
    }
    void TearDown() override {
        if (device_)
            device_->release();
    }
    qvtest::TempDir dir_;
    ds::SoundDevice* device_ = nullptr;
};

}  // namespace

TEST_F(CaptureTest, TwoSecondsOfEightChannelsAreBitExactAndFast) {
    const std::uint32_t frames = 2 * 48000;
    Rendered r = render(device_, 8, 0x63F, frames);
    std::string file = qvtest::readFileBytes(dir_.file("out.wav"));
    ASSERT_EQ(file.size(), 68u + r.expected.size());
    EXPECT_EQ(file.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(file.compare(8, 8, "WAVEfmt "), 0);
    EXPECT_EQ(le32(file, 16), 40u);
    EXPECT_EQ(le32(file, 20), 0x0008FFFEu);  // tag, channels
    EXPECT_EQ(le32(file, 24), 48000u);
    EXPECT_EQ(le32(file, 28), 48000u * 32);
    EXPECT_EQ(le32(file, 32), 0x00200020u);  // block align 32, 32 bits
    EXPECT_EQ(le32(file, 36), 0x00200016u);  // extension 22 bytes, 32 valid bits
    EXPECT_EQ(le32(file, 40), 0x63Fu);
    EXPECT_EQ(std::memcmp(file.data() + 44, ds::kSubtypePcm.bytes, 16), 0);
    EXPECT_EQ(file.compare(60, 4, "data"), 0);
    EXPECT_EQ(le32(file, 64), r.expected.size());
    EXPECT_TRUE(std::memcmp(file.data() + 68, r.expected.data(), r.expected.size()) == 0);
    std::printf(
        "[ figures  ] 2 s of 8-channel 48 kHz audio rendered on the virtual clock in %.4f s\n",
        r.seconds);
    EXPECT_LT(r.seconds, 0.2);
}

TEST_F(CaptureTest, SoxReadsTheCapture) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    render(device_, 6, 0x3F, 4800);
    std::string cmd =
        "sox --i -s '" + dir_.file("out.wav") + "' > '" + dir_.file("info.txt") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << qvtest::readFileBytes(dir_.file("info.txt"));
    EXPECT_EQ(qvtest::readFileBytes(dir_.file("info.txt")), "4800\n");
}

TEST_F(CaptureTest, EveryStopLeavesACorrectHeaderAndPlayAppends) {
    const std::uint32_t frameBytes = 8;
    ds::WaveFormatExtensible f = dstest::pcm32Format(2, 48000, 0x3);
    ds::BufferDesc desc;
    desc.bufferBytes = 4800 * frameBytes;
    desc.format = &f;
    ds::SoundBuffer* buffer = nullptr;
    ASSERT_EQ(device_->createSoundBuffer(&desc, &buffer), ds::kOk);
    std::string file = qvtest::readFileBytes(dir_.file("out.wav"));
    ASSERT_EQ(file.size(), 68u);
    EXPECT_EQ(le32(file, 64), 0u);
    // The ring starts silent and plays round and round whatever it holds.
    ASSERT_EQ(buffer->play(0, 0, ds::kPlayLooping), ds::kOk);
    ds::waitMilliseconds(150);  // 7200 frames: more than the ring
    ASSERT_EQ(buffer->stop(), ds::kOk);
    file = qvtest::readFileBytes(dir_.file("out.wav"));
    EXPECT_EQ(le32(file, 64), 7200u * frameBytes);
    EXPECT_EQ(le32(file, 4), 60u + 7200 * frameBytes);
    ASSERT_EQ(buffer->play(0, 0, ds::kPlayLooping), ds::kOk);
    ds::waitMilliseconds(10);
    buffer->release();
    file = qvtest::readFileBytes(dir_.file("out.wav"));
    EXPECT_EQ(le32(file, 64), 7680u * frameBytes);
    EXPECT_EQ(file.size(), 68u + 7680 * frameBytes);
    EXPECT_EQ(file.find_first_not_of('\0', 68), std::string::npos);
}

// A capture file that can no longer grow (a full disk) loses the buffer while
// it plays: the failing call and every later one report it, and releasing the
// buffer still works.
TEST_F(CaptureTest, FullDiskWhilePlayingLosesTheBuffer) {
    const std::uint32_t frameBytes = 8;
    ds::WaveFormatExtensible f = dstest::pcm32Format(2, 48000, 0x3);
    ds::BufferDesc desc;
    desc.bufferBytes = 4800 * frameBytes;
    desc.format = &f;
    ds::SoundBuffer* buffer = nullptr;
    ASSERT_EQ(device_->createSoundBuffer(&desc, &buffer), ds::kOk);
    ASSERT_EQ(buffer->play(0, 0, ds::kPlayLooping), ds::kOk);

    // The largest file this process may write, the way a full disk stops a
    // write part way (the signal would end the process instead).
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous;
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ds::waitMilliseconds(500);  // 24000 frames: far more than fits
    std::uint32_t play = 0, write = 0;
    const ds::Result atPosition = buffer->getCurrentPosition(&play, &write);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(atPosition, ds::kErrBufferLost);
    void *r1 = nullptr, *r2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    EXPECT_EQ(buffer->lock(0, frameBytes, &r1, &n1, &r2, &n2, 0), ds::kErrBufferLost);
    EXPECT_EQ(buffer->play(0, 0, ds::kPlayLooping), ds::kErrBufferLost);
    EXPECT_EQ(buffer->stop(), ds::kErrBufferLost);
    EXPECT_EQ(buffer->getCurrentPosition(&play, &write), ds::kErrBufferLost);
    EXPECT_EQ(buffer->release(), 0u);
    // The device takes a new capture buffer once the lost one is gone.
    ASSERT_EQ(device_->createSoundBuffer(&desc, &buffer), ds::kOk);
    buffer->release();
}
