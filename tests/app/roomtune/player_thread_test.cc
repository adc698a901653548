// ctest-label: threads
#include "app/roomtune/player_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/roomtune/test_tone_gain.h"
#include "pipe/device_lookup.h"
#include "pipe/directsound/adaptive_direct_sound_framework.h"
#include "pipe/directsound/pcm_conversion.h"
#include "pipe/pipe_test_support.h"

namespace roomtune {
namespace {

constexpr double kPi = 3.14159265358979323846;

// 2/pi asin(sin x) written as the piecewise-linear triangle it is.
double referenceTriangle(double x) {
    double y = std::fmod(x, 2.0 * kPi);
    if (y < 0)
        y += 2.0 * kPi;
    if (y < kPi / 2)
        return y * 2.0 / kPi;
    if (y < 1.5 * kPi)
        return 2.0 - y * 2.0 / kPi;
    return y * 2.0 / kPi - 4.0;
}

double referenceWave(double p) {
    return referenceTriangle(2 * p) + 2 * referenceTriangle(p) + referenceTriangle(8 * p) +
           referenceTriangle(10 * p) + referenceTriangle(12 * p) + referenceTriangle(16 * p) +
           referenceTriangle(20 * p);
}

// A pipe of one active channel that keeps what it is given. Write number
// `holdAt` (from 1) waits until release() once it has been entered; write
// number `failAt` throws.
class RecordingPipe : public audiopipe::Pipe {
public:
    RecordingPipe(double rate, std::uint32_t length, std::atomic<bool>* destroyed = nullptr)
        : Pipe("Recorder", 0), rate(rate), length(length), destroyed(destroyed) {}
    ~RecordingPipe() override {
        if (destroyed)
            *destroyed = true;
    }

    bool isEmulated() override { return false; }
    std::int32_t getPlaybackChannelCount() override { return 1; }
    std::string getPlaybackChannelName(std::int32_t) override { return "Left"; }
    slib::StandardFormat getStandardFormat() override { return slib::standardFormatMono; }
    std::int32_t getRecordingChannelCount() override { return 0; }
    std::string getRecordingChannelName(std::int32_t) override { return ""; }
    double getSampleRate() override { return rate; }
    std::uint32_t getBufferLength() override { return length; }
    std::uint32_t getBufferCount() override { return 4; }
    std::uint32_t getLatency() override { return 4 * length; }
    std::int32_t getReservedValue() override { return 0; }

    void start() override { ++starts; }
    void stop() override { ++stops; }
    void write(const float* frames, float* recorded) override {
        EXPECT_EQ(recorded, nullptr);
        const int number = ++writes;
        if (number == failAt)
            throw std::runtime_error("device gone");
        written.insert(written.end(), frames, frames + length);
        if (number == holdAt) {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        }
    }

    void waitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    const double rate;
    const std::uint32_t length;
    std::atomic<bool>* destroyed;
    int holdAt = 0;
    int failAt = 0;
    std::atomic<int> starts{0}, stops{0}, writes{0};
    std::vector<float> written;  // read by the test only after the player's end

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

// Waits until the player's body has ended by itself (a join would ask it to
// stop). Gives up after ten seconds.
bool finishesAlone(PlayerThread& player) {
    for (int i = 0; i < 10000 && player.isRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !player.isRunning();
}

TEST(ToneLength, WholeBuffersClosestToTwoSeconds) {
    EXPECT_EQ(PlayerThread::toneLength(48000, 2048), 96256u);  // 47 buffers
    EXPECT_EQ(PlayerThread::toneLength(44100, 512), 88064u);   // 172 buffers
    EXPECT_EQ(PlayerThread::toneLength(48000, 1000), 96000u);
    EXPECT_EQ(PlayerThread::toneLength(100, 401),
              401u);  // more than four times the rate: one buffer
    EXPECT_EQ(PlayerThread::toneLength(100, 399), 399u);  // 0.501 buffers round to one
    EXPECT_EQ(PlayerThread::toneLength(48000, 0), 0u);
    EXPECT_THROW(PlayerThread::toneLength(1e12, 1), slib::OutOfMemoryException);
}

TEST(SynthesiseTone, MatchesTheEnvelopeAndTheTriangleChord) {
    for (const double gain : {1.0, 10.0, -3.0}) {
        SCOPED_TRACE(gain);
        const double rate = 48000;
        hcml::GenericVector<float> tone;
        PlayerThread::synthesiseTone(tone, rate, 2048, gain);
        const std::uint32_t n = tone.getLength();
        ASSERT_EQ(n, 96256u);
        EXPECT_EQ(tone[0], 0.0f);
        const double w = 2 * kPi * 55 / rate;
        double t = 0;  // the time variable accumulates as the player's does
        std::uint32_t firstSilent = n;
        double largestError = 0;
        for (std::uint32_t i = 0; i < n; ++i, t += 2.0 / n) {
            if (t >= 1) {
                if (firstSilent == n)
                    firstSilent = i;
                ASSERT_EQ(tone[i], 0.0f) << "frame " << i;
                continue;
            }
            const double envelope = t < 0.1 ? t / 0.1 : (1 - t) / 0.9;
            const double expected = referenceWave(i * w) * envelope * envelope * gain * 0.04;
            largestError = std::fmax(largestError, std::fabs(tone[i] - expected));
        }
        // Single-precision samples of a sum that reaches 8 x 0.04 x |gain|.
        EXPECT_LT(largestError, 1e-6 * std::fabs(gain)) << "largest error";
        EXPECT_TRUE(firstSilent == n / 2 || firstSilent == n / 2 + 1) << firstSilent;
        EXPECT_LT(std::fabs(tone[firstSilent - 1]), 1e-6 * std::fabs(gain));
    }
}

TEST(SynthesiseTone, PeakOfTheEnvelopeHasNoJump) {
    hcml::GenericVector<float> tone;
    PlayerThread::synthesiseTone(tone, 48000, 2048, 10.0);
    const std::uint32_t n = tone.getLength();
    // Around t = 0.1 the sum, scaled by 0.4 at gain 10, passes with the
    // envelope's full weight.
    const std::uint32_t peak = n / 20;
    const double w = 2 * kPi * 55 / 48000;
    for (std::uint32_t i = peak - 2; i <= peak + 2; ++i) {
        const double t = 2.0 * i / n;
        const double envelope = t < 0.1 ? t / 0.1 : (1 - t) / 0.9;
        EXPECT_NEAR(tone[i], referenceWave(i * w) * 0.4 * envelope * envelope, 1e-5) << i;
        EXPECT_NEAR(envelope, 1.0, 1e-3);
    }
}

TEST(PlayerThread, PlaysTheWholeToneBufferByBufferAndReleasesThePipe) {
    std::atomic<bool> destroyed{false};
    auto* raw = new RecordingPipe(48000, 2048, &destroyed);
    PipePtr pipe(raw);
    auto player = std::make_unique<PlayerThread>(pipe, 1.0);
    EXPECT_EQ(player->getName(), "Player");
    EXPECT_EQ(player->getPriorityClass(), 4u);
    const std::vector<float> tone(player->getTone().begin(), player->getTone().end());
    pipe = PipePtr();  // the player owns it now
    ASSERT_TRUE(finishesAlone(*player));
    // The body released the pipe when it had played.
    EXPECT_TRUE(destroyed.load());
    player.reset();
}

TEST(PlayerThread, WritesEveryFrameOnceInOrder) {
    auto* raw = new RecordingPipe(48000, 2048);
    PipePtr pipe(raw);
    auto player = std::make_unique<PlayerThread>(pipe, 2.0);
    ASSERT_TRUE(finishesAlone(*player));
    player.reset();  // returns at once
    EXPECT_EQ(raw->starts.load(), 1);
    EXPECT_EQ(raw->writes.load(), 47);
    EXPECT_EQ(raw->stops.load(), 1);
    hcml::GenericVector<float> expected;
    PlayerThread::synthesiseTone(expected, 48000, 2048, 2.0);
    ASSERT_EQ(raw->written.size(), 96256u);
    EXPECT_TRUE(std::equal(raw->written.begin(), raw->written.end(), expected.begin()));
    EXPECT_EQ(pipe.useCount(), 1);
}

TEST(PlayerThread, StopRequestIsSeenAtTheNextBufferBoundary) {
    auto* raw = new RecordingPipe(48000, 2048);
    raw->holdAt = 2;
    PipePtr pipe(raw);
    auto player = std::make_unique<PlayerThread>(pipe, 1.0);
    raw->waitUntilHeld();
    ASSERT_TRUE(player->requestStop());  // as the destructor does
    raw->release();
    player->awaitEnd();  // the request above is owed one wait
    player.reset();
    EXPECT_EQ(raw->writes.load(), 2);
    EXPECT_EQ(raw->stops.load(), 1);
    EXPECT_EQ(pipe.useCount(), 1);
}

TEST(PlayerThread, FailedWriteStopsAndReleasesThePipeAndIsReportedOnStandardError) {
    auto* raw = new RecordingPipe(48000, 2048);
    raw->failAt = 3;
    PipePtr pipe(raw);
    testing::internal::CaptureStderr();
    auto player = std::make_unique<PlayerThread>(pipe, 1.0);
    ASSERT_TRUE(finishesAlone(*player));
    const std::string err = testing::internal::GetCapturedStderr();
    player.reset();
    EXPECT_EQ(err, "Unhandled exception in thread: device gone\n");
    EXPECT_EQ(raw->writes.load(), 3);
    EXPECT_EQ(raw->stops.load(), 1);
    EXPECT_EQ(pipe.useCount(), 1);
}

TEST(PlayerThread, OneBufferToneForAVeryLongBuffer) {
    auto* raw = new RecordingPipe(100, 1000);
    PipePtr pipe(raw);
    auto player = std::make_unique<PlayerThread>(pipe, 1.0);
    ASSERT_TRUE(finishesAlone(*player));
    player.reset();
    EXPECT_EQ(raw->writes.load(), 1);
    EXPECT_EQ(raw->written.size(), 1000u);
}

// The tone end to end on the WAV capture device: only the tested channel
// sounds, and it carries exactly the synthesised samples.
class TestToneOnCapture : public pipetest::DeviceLayerFixture {};

TEST_F(TestToneOnCapture, OnlyTheChosenChannelCarriesTheTone) {
    const std::string capture = root_.path() + "/tone.wav";
    pipetest::setDeviceTable("type=wav; name=Capture Card; clock=virtual; path=" + capture + "\n");
    pipetest::setSpeakerSetting(6);  // 5.1: six channels
    slib::NullLog log;
    std::vector<audiopipe::FrameworkPtr> frameworks{
        audiopipe::FrameworkPtr(new audiopipe::directsound::AdaptiveDirectSoundFramework(&log))};
    audiopipe::DevicePtr device =
        audiopipe::findFrameworkDevice(frameworks, "DirectSound", "CaptureCard");
    ASSERT_TRUE(device);
    ASSERT_EQ(device->getPlaybackChannelCount(), 6);
    const int chosen = 2;
    std::vector<bool> flags(6, false);
    flags[chosen] = true;
    const double gain = testToneGain(1.0f, 1.0);
    PipePtr pipe(device->openPipe(&log, 48000.0, 2048, 4, flags, {}));
    auto player = std::make_unique<PlayerThread>(pipe, gain);
    const std::vector<float> tone(player->getTone().begin(), player->getTone().end());
    pipe = PipePtr();
    ASSERT_TRUE(finishesAlone(*player));
    player.reset();
    device = audiopipe::DevicePtr();
    frameworks.clear();

    const std::vector<std::int32_t> samples = pipetest::readCapture(capture);
    ASSERT_EQ(samples.size() % 6, 0u);
    const std::size_t frames = samples.size() / 6;
    ASSERT_GT(frames, 48128u) << "the sounding part was not captured";
    // Where the tone begins in the capture: its first non-zero sample.
    std::size_t first = 0;
    while (first < frames && samples[first * 6 + chosen] == 0)
        ++first;
    ASSERT_LT(first, frames);
    const std::size_t start = first - 1;  // the tone's first frame is 0
    // 47 buffers of 2048 frames were written. Stopping the pipe after the
    // last write drops what was still queued, which lies in the silent half.
    EXPECT_EQ(tone.size(), 96256u);
    EXPECT_GE(frames - start, tone.size() / 2 + 1);
    std::size_t mismatches = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 6; ++c) {
            const std::int32_t got = samples[f * 6 + c];
            std::int32_t want = 0;
            if (c == chosen && f >= start && f - start < tone.size())
                want = audiopipe::directsound::convertSampleToPcm32(tone[f - start]);
            if (got != want && mismatches++ < 5)
                ADD_FAILURE() << "frame " << f << " channel " << c << ": " << got << " instead of "
                              << want;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // From t = 1 on the tone is exact silence.
    for (std::size_t i = tone.size() / 2 + 1; i < tone.size(); ++i)
        ASSERT_EQ(tone[i], 0.0f) << i;
}

}  // namespace
}  // namespace roomtune
