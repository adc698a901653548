// ctest-label: threads
// Sources played through the exported functions on the WAV capture device
// on the virtual clock: a looping source, threads working on sources while
// they play, and where a source placed to the listener's left comes out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "capture_analysis.h"
#include "render_support.h"

namespace {

using AlSourceRendering = apitest::RenderingTest;

TEST_F(AlSourceRendering, LoopingSourceKeepsPlaying) {
    ASSERT_NE(create(nullptr, 512), nullptr);
    ASSERT_TRUE(alcMakeContextCurrent(context));
    const ALuint buffer = makeBuffer(apitest::whiteNoise(4096, 0.25f));
    const ALuint source = sourceOn(buffer, true);
    alSourcePlay(source);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    ASSERT_TRUE(waitBlocks(40));  // about five times the buffer
    EXPECT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_PROCESSED), 0);
    EXPECT_LT(sourceInt(source, AL_SAMPLE_OFFSET), 4096);
    // Without looping it runs out.
    alSourcei(source, AL_LOOPING, AL_FALSE);
    ASSERT_TRUE(
        enginetest::waitFor([&] { return sourceInt(source, AL_SOURCE_STATE) == AL_STOPPED; }));
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_PROCESSED), 1);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
}

// Inside a suspension an offset is checked against the playing record, which
// the render thread keeps writing back block after block (a source that runs
// out is stopped there): the setters read it under the parameter-block
// mutex. Every offset is taken and reaches the sources at the end of the
// suspension.
TEST_F(AlSourceRendering, OffsetsSetWhileSuspendedReadThePlayingRecords) {
    ASSERT_NE(create(nullptr, 256), nullptr);
    ASSERT_TRUE(alcMakeContextCurrent(context));
    const ALuint buffer = makeBuffer(apitest::whiteNoise(512, 0.01f));
    ALuint sources[8];
    for (ALuint& source : sources) {
        source = sourceOn(buffer, false);
    }
    for (int round = 0; round < 8; ++round) {
        alSourcePlayv(8, sources);
        alcSuspendContext(context);
        // Blocks go on meanwhile: the sources run out and are written back
        // as stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        for (const ALuint source : sources) {
            alSourcei(source, AL_SAMPLE_OFFSET, 100);
        }
        alcProcessContext(context);
        EXPECT_EQ(alGetError(), AL_NO_ERROR) << round;
    }
    for (const ALuint source : sources) {
        const ALint offset = sourceInt(source, AL_SAMPLE_OFFSET);
        EXPECT_GE(offset, 0);
        EXPECT_LE(offset, 512);
    }
    alSourceStopv(8, sources);
    alDeleteSources(8, sources);
    alDeleteBuffers(1, &buffer);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// Application threads working on sources while the render thread plays
// them: one streams a queue, one starts, pauses, stops and moves another
// source and reads its playback values, one changes a third source's
// parameters inside suspensions. Nothing is refused that should not be.
TEST_F(AlSourceRendering, ThreadsWorkOnSourcesWhileTheyPlay) {
    ASSERT_NE(create(nullptr, 256), nullptr);
    ASSERT_TRUE(alcMakeContextCurrent(context));
    const std::vector<float> chunk = apitest::whiteNoise(1024, 0.1f);
    ALuint streamBuffers[3];
    for (ALuint& b : streamBuffers)
        b = makeBuffer(chunk);
    const ALuint staticBuffer = makeBuffer(apitest::whiteNoise(2048, 0.1f));
    ALuint sources[3];
    alGenSources(3, sources);
    alSourceQueueBuffers(sources[0], 3, streamBuffers);
    alSourcePlay(sources[0]);
    alSourcei(sources[1], AL_BUFFER, static_cast<ALint>(staticBuffer));
    alSourcei(sources[2], AL_BUFFER, static_cast<ALint>(staticBuffer));
    alSourcei(sources[2], AL_LOOPING, AL_TRUE);
    alSourcePlay(sources[2]);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);

    std::atomic<int> failures{0};
    std::atomic<ALint> badOffset{0}, badState{0}, badStep{0};
    const auto streamer = [&] {
        for (int i = 0; i < 400; ++i) {
            ALint processed = 0;
            alGetSourcei(sources[0], AL_BUFFERS_PROCESSED, &processed);
            while (processed-- > 0) {
                ALuint done = 0;
                alSourceUnqueueBuffers(sources[0], 1, &done);
                alSourceQueueBuffers(sources[0], 1, &done);
            }
            ALint state = 0;
            alGetSourcei(sources[0], AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING)
                alSourcePlay(sources[0]);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    const auto player = [&] {
        for (int i = 0; i < 400; ++i) {
            switch (i % 4) {
            case 0:
                alSourcePlay(sources[1]);
                break;
            case 1:
                alSourcePause(sources[1]);
                break;
            case 2:
                alSourcef(sources[1], AL_SEC_OFFSET, 0.01f);
                break;
            default:
                alSourceStop(sources[1]);
                break;
            }
            alSource3f(sources[1], AL_POSITION, static_cast<float>(i % 7) - 3.0f, 0.0f, -1.0f);
            ALint offset = -1;
            alGetSourcei(sources[1], AL_SAMPLE_OFFSET, &offset);
            // 2048 is the end of the queue: a source paused just as its
            // last block ended there stays at it.
            if (offset < 0 || offset > 2048) {
                ALint state = 0;
                alGetSourcei(sources[1], AL_SOURCE_STATE, &state);
                badOffset = offset;
                badState = state;
                badStep = i;
                ++failures;
            }
            std::this_thread::yield();
        }
    };
    const auto suspender = [&] {
        for (int i = 0; i < 200; ++i) {
            alcSuspendContext(context);
            alSourcef(sources[2], AL_GAIN, (i % 10) / 10.0f);
            alSourcei(sources[2], AL_LOOPING, AL_TRUE);
            alcProcessContext(context);
            std::this_thread::yield();
        }
    };
    std::thread a(streamer), b(player), c(suspender);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0) << "last: offset " << badOffset << " state " << std::hex
                                  << badState << std::dec << " step " << badStep;
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    ALint state = 0;
    alGetSourcei(sources[2], AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    alSourceStopv(3, sources);
    alDeleteSources(3, sources);
    alDeleteBuffers(3, streamBuffers);
    alDeleteBuffers(1, &staticBuffer);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// A mono source one unit to the listener's left, on a 5.1 layout: most of
// its energy in the left speakers.
TEST_F(AlSourceRendering, SourceOnTheLeftComesOutOnTheLeft) {
    pipetest::setSpeakerSetting(platform::dsound::kSpeakerFivePointOne);
    ASSERT_NE(create(nullptr, 512), nullptr);
    ASSERT_TRUE(alcMakeContextCurrent(context));
    const ALuint buffer = makeBuffer(apitest::whiteNoise(8192, 0.25f));
    const ALuint source = sourceOn(buffer, true);
    alSource3f(source, AL_POSITION, -1.0f, 0.0f, 0.0f);  // OpenAL x points right
    alSourcePlay(source);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    ASSERT_TRUE(waitBlocks(60));
    destroy();  // closes the capture file
    const apitest::Capture out = apitest::readCaptureFile(capture);
    ASSERT_EQ(out.channels, 6);  // FL FR FC LFE BL BR
    const std::size_t from = out.firstAbove(1e-6);
    ASSERT_LT(from + 8192, out.frames());
    double e[6];
    for (int c = 0; c < 6; ++c)
        e[c] = out.energy(from, out.frames(), c);
    const double left = e[0] + e[4];
    const double right = e[1] + e[5];
    EXPECT_GT(left, 0.0);
    EXPECT_GT(left, 10.0 * right) << "left " << left << " right " << right;
    for (int c : {1, 2, 5})
        EXPECT_GT(std::max(e[0], e[4]), e[c]) << c;
}

}  // namespace
