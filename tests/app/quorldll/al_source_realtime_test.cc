// ctest-label: realtime
// Sources played through the exported functions on the WAV capture device
// paced by the real clock, as a sound card paces them: a static buffer ends
// when its time is up, and a streamed queue keeps up. This program runs for
// about 3 s.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "capture_analysis.h"
#include "render_support.h"

namespace {

using Clock = std::chrono::steady_clock;

class AlSourceRealTime : public apitest::RenderingTest {
protected:
    // The capture device paced by the real clock, as a sound card is.
    void useRealClock() { useDevice("type=wav; name=Capture; clock=real; path=" + capture); }
};

TEST_F(AlSourceRealTime, StaticBufferEndsInTime) {
    useRealClock();
    ASSERT_NE(create(nullptr, 512), nullptr);
    ASSERT_TRUE(alcMakeContextCurrent(context));
    const ALuint buffer = makeBuffer(apitest::whiteNoise(12000, 0.25f));  // 0.25 s
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    ASSERT_TRUE(waitBlocks(2));  // the renderer is running
    const Clock::time_point start = Clock::now();
    alSourcePlay(source);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_PLAYING);
    Clock::time_point stopped = start;
    while (Clock::now() - start < std::chrono::seconds(2)) {
        if (sourceInt(source, AL_SOURCE_STATE) == AL_STOPPED) {
            stopped = Clock::now();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(stopped - start).count();
    EXPECT_GE(seconds, 0.25);
    EXPECT_LE(seconds, 0.6);
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_PROCESSED), 1);
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_QUEUED), 1);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// Four buffers of 0.1 s refilled as they are processed, for two seconds of
// real time: no error, the source never starves, and its position (the
// frames unqueued plus the sample offset) only grows.
TEST_F(AlSourceRealTime, StreamingInRealTime) {
    useRealClock();
    ASSERT_NE(create(nullptr, 512), nullptr);
    ASSERT_TRUE(alcMakeContextCurrent(context));
    constexpr ALsizei kFrames = 4800;
    const std::vector<float> chunk = apitest::whiteNoise(kFrames, 0.25f);
    ALuint buffers[4];
    for (ALuint& b : buffers)
        b = makeBuffer(chunk);
    ALuint source = 0;
    alGenSources(1, &source);
    alSourceQueueBuffers(source, 4, buffers);
    alSourcePlay(source);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);

    std::uint64_t unqueuedFrames = 0;
    std::uint64_t lastPosition = 0;
    int refills = 0;
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(2)) {
        ALint processed = sourceInt(source, AL_BUFFERS_PROCESSED);
        while (processed-- > 0) {
            ALuint done = 0;
            alSourceUnqueueBuffers(source, 1, &done);
            unqueuedFrames += kFrames;
            alBufferData(done, AL_FORMAT_MONO_FLOAT32, chunk.data(), kFrames * 4, 48000);
            alSourceQueueBuffers(source, 1, &done);
            ++refills;
        }
        const std::uint64_t position =
            unqueuedFrames + static_cast<std::uint64_t>(sourceInt(source, AL_SAMPLE_OFFSET));
        EXPECT_GE(position, lastPosition);
        lastPosition = position;
        ASSERT_EQ(alGetError(), AL_NO_ERROR);
        ASSERT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_PLAYING);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // About two seconds played: 20 buffers of 0.1 s, less the device's lead.
    EXPECT_GE(refills, 14);
    EXPECT_LE(refills, 21);
    EXPECT_GT(lastPosition, 70000u);
    alSourceStop(source);
    alDeleteSources(1, &source);
    alDeleteBuffers(4, buffers);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

}  // namespace
