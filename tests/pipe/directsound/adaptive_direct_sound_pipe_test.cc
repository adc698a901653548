#include "pipe/directsound/adaptive_direct_sound_pipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pipe/directsound/adaptive_direct_sound_framework.h"
#include "pipe/directsound/direct_sound_exception.h"
#include "pipe/directsound/pcm_conversion.h"
#include "pipe/pipe_test_support.h"
#include "platform/dsound/clock.h"
#include "support/messages.h"

namespace {

using qvtest::messageOf;

namespace ds = platform::dsound;
using audiopipe::directsound::AdaptiveDirectSoundFramework;
using audiopipe::directsound::AdaptiveDirectSoundPipe;
using audiopipe::directsound::convertSampleToPcm32;
using PipePtr = std::unique_ptr<AdaptiveDirectSoundPipe>;

constexpr double kRate = 48000.0;
constexpr int kCaptureDevice = 2;  // after the primary driver and the null device

// Sample k of frame f of block b: channel 0 carries a running frame number, so
// that every frame of the capture tells which block and frame it came from;
// the other channels cycle through values whose conversion matters.
float sampleOf(std::uint32_t b, std::uint32_t f, std::uint32_t k, std::uint32_t length) {
    if (k == 0)
        return static_cast<float>(std::uint64_t{b} * length + f + 1) / 1048576.0f;
    static const float kSpecial[] = {1.0f,
                                     -1.0f,
                                     0.5f,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     -0.25f,
                                     1.5f,
                                     std::nextafter(1.0f, 0.0f),
                                     0.0f,
                                     -2.0f};
    return kSpecial[(b * 7 + f + k) % 9];
}

class AdaptivePipeTest : public pipetest::DeviceLayerFixture {
protected:
    void SetUp() override {
        DeviceLayerFixture::SetUp();
        capturePath_ = root_.path() + "/capture.wav";
        pipetest::setDeviceTable(
            "type=null; name=Null out; clock=virtual\n"
            "type=wav; name=Capture; clock=virtual; rates=100-1000000; path=" +
            capturePath_ + "\n");
    }

    // A pipe on the capture device with the given speaker setting.
    PipePtr open(std::uint32_t speakers, std::uint32_t length, std::uint32_t count,
                 std::vector<bool> flags, double rate = kRate, int device = kCaptureDevice) {
        pipetest::setSpeakerSetting(speakers);
        framework_ = std::make_unique<AdaptiveDirectSoundFramework>(&log_);
        framework_->getDeviceCount();
        device_ = framework_->getDevice(device);
        return PipePtr(dynamic_cast<AdaptiveDirectSoundPipe*>(
            device_->openPipe(&log_, rate, length, count, flags, {})));
    }

    // Writes block number `b` (see sampleOf).
    void writeBlock(AdaptiveDirectSoundPipe& pipe, std::uint32_t b) {
        const std::uint32_t length = pipe.getBufferLength();
        const std::uint32_t active = static_cast<std::uint32_t>(pipe.getPlaybackChannelCount());
        block_.resize(std::size_t{length} * active);
        for (std::uint32_t f = 0; f < length; ++f)
            for (std::uint32_t k = 0; k < active; ++k)
                block_[std::size_t{f} * active + k] = sampleOf(b, f, k, length);
        pipe.write(block_.data(), nullptr);
    }

    // Lets everything queued play, stops, releases the pipe and returns the
    // capture's samples.
    std::vector<std::int32_t> finish(PipePtr& pipe) {
        ds::waitMilliseconds(1000);
        pipe->stop();
        pipe.reset();
        return pipetest::readCapture(capturePath_);
    }

    // Expects `silent` frames of silence at frame `from` of the capture, then
    // blocks firstBlock .. firstBlock + blocks - 1 as written, with zeros in
    // the channels the pipe does not feed. Returns the frame after them.
    std::size_t expectPlayed(const std::vector<std::int32_t>& capture, std::size_t from,
                             std::uint32_t channels, const std::vector<bool>& flags,
                             std::uint32_t length, std::uint32_t silent, std::uint32_t firstBlock,
                             std::uint32_t blocks) {
        const std::size_t frames = capture.size() / channels;
        EXPECT_GE(frames, from + silent + std::size_t{blocks} * length);
        if (frames < from + silent + std::size_t{blocks} * length)
            return frames;
        std::size_t errors = 0;
        for (std::uint32_t i = 0; i < silent && errors < 5; ++i)
            for (std::uint32_t c = 0; c < channels; ++c)
                if (capture[(from + i) * channels + c] != 0) {
                    ADD_FAILURE() << "frame " << from + i << " channel " << c << " is not silent";
                    ++errors;
                }
        std::size_t at = from + silent;
        for (std::uint32_t b = firstBlock; b < firstBlock + blocks; ++b) {
            for (std::uint32_t f = 0; f < length; ++f, ++at) {
                std::uint32_t k = 0;
                for (std::uint32_t c = 0; c < channels; ++c) {
                    const std::int32_t want =
                        flags[c] ? convertSampleToPcm32(sampleOf(b, f, k++, length)) : 0;
                    const std::int32_t got = capture[at * channels + c];
                    if (got != want && errors++ < 5)
                        ADD_FAILURE() << "block " << b << " frame " << f << " channel " << c << ": "
                                      << got << " instead of " << want;
                }
            }
        }
        EXPECT_EQ(errors, 0u);
        return at;
    }

    // Lets the device play until less than half a buffer is queued beyond
    // the play cursor (so the next write finds the device close behind it,
    // without running dry). Buffers of a whole number of milliseconds.
    void stall(AdaptiveDirectSoundPipe& pipe) {
        const std::uint32_t bufferMs =
            static_cast<std::uint32_t>(pipe.getBufferLength() * 1000 / kRate);
        ds::waitMilliseconds((pipe.getBufferCount() + pipe.getExtraCount() + 2) * bufferMs -
                             bufferMs / 2);
    }

    pipetest::RecordingLog log_;
    std::string capturePath_;
    std::unique_ptr<AdaptiveDirectSoundFramework> framework_;
    audiopipe::DevicePtr device_;
    std::vector<float> block_;
};

}  // namespace

TEST_F(AdaptivePipeTest, SizesFollowTheRequest) {
    struct Case {
        std::uint32_t length, count;
        std::uint32_t wantLength, wantCount, wantLimit, wantRingBuffers;
    } cases[] = {
        {1024, 3, 1024, 3, 5, 10},  // 4.6875 buffers in 100 ms, rounded
        {1024, 0, 1024, 1, 5, 8},
        {1024, 1, 1024, 1, 5, 8},
        {0, 2, 1, 2, 4800, 4804},  // length 0 is raised to 1 on every device
        {480, 2, 480, 2, 10, 14},
        {9792, 1, 9792, 1, 0, 3},  // buffers over a fifth of a second: no extra ones
    };
    for (const Case& c : cases) {
        PipePtr pipe = open(ds::kSpeakerStereo, c.length, c.count, {true, true});
        EXPECT_EQ(pipe->getBufferLength(), c.wantLength) << c.length;
        EXPECT_EQ(pipe->getBufferCount(), c.wantCount) << c.count;
        EXPECT_EQ(pipe->getExtraLimit(), c.wantLimit) << c.length;
        EXPECT_EQ(pipe->getRingBytes(), c.wantRingBuffers * c.wantLength * 8) << c.length;
        EXPECT_EQ(pipe->getLatency(), c.wantCount * c.wantLength);
        EXPECT_EQ(pipe->getExtraCount(), 0u);
        pipe.reset();
        framework_.reset();
    }
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(AdaptivePipeTest, DescribesItsActiveChannels) {
    PipePtr pipe = open(ds::kSpeakerFivePointOne, 64, 2, {true, false, false, true, false, true});
    EXPECT_EQ(pipe->getStandardFormat(), slib::standardFormatSurround51);
    ASSERT_EQ(pipe->getPlaybackChannelCount(), 3);
    EXPECT_EQ(pipe->getPlaybackChannelName(0), "Front Left");
    EXPECT_EQ(pipe->getPlaybackChannelName(1), "Bass (LFE Only)");
    EXPECT_EQ(pipe->getPlaybackChannelName(2), "Back Right");
    EXPECT_EQ(pipe->findPlaybackChannel("Back Right"), 2);
    EXPECT_EQ(
        messageOf([&] { pipe->getPlaybackChannelName(3); }),
        "There was an assertion failure on line 393 of file 'adaptivedirectsoundpipe'. The assertion was: "
        "Line should never be reached.");
    EXPECT_EQ(pipe->getRecordingChannelCount(), 0);
    EXPECT_THROW(pipe->getRecordingChannelName(0), slib::IntegrityFailureException);
    EXPECT_FALSE(pipe->isEmulated());
    EXPECT_EQ(pipe->getReservedValue(), 0);
}

TEST_F(AdaptivePipeTest, RefusesBadArguments) {
    for (const std::vector<bool>& flags :
         {std::vector<bool>{true}, std::vector<bool>{true, true, false}}) {
        EXPECT_THROW(open(ds::kSpeakerStereo, 64, 2, flags), slib::BadParameterException);
        framework_.reset();
    }
    for (double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 1e10}) {
        EXPECT_THROW(open(ds::kSpeakerStereo, 64, 2, {true, true}, rate),
                     slib::BadParameterException)
            << rate;
        framework_.reset();
    }
}

TEST_F(AdaptivePipeTest, CapacityShortfallReducesTheCountAndSaysWhat) {
    // 100000 buffers of 1024 stereo frames do not fit DirectSound's largest
    // buffer: the count drops to what fits and the pipe still plays.
    PipePtr pipe = open(ds::kSpeakerStereo, 1024, 100000, {true, true}, kRate, 1);
    EXPECT_EQ(pipe->getBufferLength(), 1024u);
    EXPECT_EQ(pipe->getBufferCount(), 32765u);
    EXPECT_EQ(pipe->getExtraLimit(), 0u);
    EXPECT_LE(pipe->getRingBytes(), 0x0FFFFFFFu);
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(
        log_.lines[0].first,
        "There doesn't seem to be enough capacity for the configured buffers! Using a buffer length 1024 and "
        "buffer count 32765.");
    EXPECT_TRUE(log_.lines[0].second);
}

TEST_F(AdaptivePipeTest, CaptureHoldsSilenceThenExactlyTheConvertedBlocks) {
    const std::vector<bool> flags = {true, false, true, false};
    PipePtr pipe = open(ds::kSpeakerQuad, 512, 2, flags);
    pipe->start();
    for (std::uint32_t b = 0; b < 12; ++b)
        writeBlock(*pipe, b);
    const std::vector<std::int32_t> capture = finish(pipe);
    expectPlayed(capture, 0, 4, flags, 512, 3 * 512, 0, 12);
    // The same frames as literal PCM values, independent of the conversion
    // function: block 0, second active channel (device channel 2), frames 0
    // to 2 and 8 carry -1, 0.5, NaN and 1 (see sampleOf).
    const std::size_t firstFrame = 3 * 512;
    ASSERT_GE(capture.size(), (firstFrame + 9) * 4);
    EXPECT_EQ(capture[(firstFrame + 0) * 4 + 2], -2147483647 - 1);
    EXPECT_EQ(capture[(firstFrame + 1) * 4 + 2], 1073741824);
    EXPECT_EQ(capture[(firstFrame + 2) * 4 + 2], -2147483647 - 1);
    EXPECT_EQ(capture[(firstFrame + 8) * 4 + 2], 2147483647);
    EXPECT_EQ(capture[(firstFrame + 1) * 4 + 1], 0);
    EXPECT_EQ(capture[(firstFrame + 1) * 4 + 3], 0);
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(AdaptivePipeTest, OneChannelPipeOnAFourChannelDevice) {
    const std::vector<bool> flags = {false, false, true, false};
    PipePtr pipe = open(ds::kSpeakerQuad, 300, 3, flags);
    pipe->start();
    for (std::uint32_t b = 0; b < 5; ++b)
        writeBlock(*pipe, b);
    expectPlayed(finish(pipe), 0, 4, flags, 300, 4 * 300, 0, 5);
}

TEST_F(AdaptivePipeTest, RestartPlaysNoStaleAudioAndWrapsItsStartPosition) {
    const std::vector<bool> flags = {true, true};
    // 512-frame buffers, C = 2, M = 9: a ring of 13 buffers, 6656 frames.
    PipePtr pipe = open(ds::kSpeakerStereo, 512, 2, flags);
    ASSERT_EQ(pipe->getRingBytes(), 13u * 512 * 8);
    const std::int64_t t0 = ds::virtualNanoseconds();
    pipe->start();
    for (std::uint32_t b = 0; b < 20; ++b)  // every byte of the ring now holds audio
        writeBlock(*pipe, b);
    // Stop with the play cursor at frame 5760 (25728 frames played, 536 ms),
    // less than C + 1 buffers before the end of the ring.
    while (ds::virtualNanoseconds() - t0 < 536000000)
        ds::waitMilliseconds(1);
    pipe->stop();
    const std::size_t firstRun = pipetest::readCapture(capturePath_).size() / 2;
    ASSERT_EQ(firstRun, 25728u);

    pipe->start();
    for (std::uint32_t b = 100; b < 104; ++b)
        writeBlock(*pipe, b);
    const std::vector<std::int32_t> capture = finish(pipe);
    expectPlayed(capture, 0, 2, flags, 512, 3 * 512, 0, 20);
    expectPlayed(capture, firstRun, 2, flags, 512, 3 * 512, 100, 4);
}

TEST_F(AdaptivePipeTest, GrowsAtOnceToWhatTheCursorsDemand) {
    // 2 ms buffers against the device's 10 ms write lead: the queue must reach
    // past it, which takes two extra buffers from the first write on.
    const std::vector<bool> flags = {true, true};
    PipePtr pipe = open(ds::kSpeakerStereo, 96, 2, flags);
    pipe->start();
    writeBlock(*pipe, 0);
    EXPECT_EQ(pipe->getExtraCount(), 2u);
    for (std::uint32_t b = 1; b < 200; ++b)
        writeBlock(*pipe, b);
    // A cursor measured part-way into a buffer asks for one more.
    const std::uint32_t extra = pipe->getExtraCount();
    EXPECT_GE(extra, 2u);
    EXPECT_LE(extra, 3u);
    expectPlayed(finish(pipe), 0, 2, flags, 96, 3 * 96, 0, 200);
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(log_.lines[0].first,
              "The DirectSound pipe had to increase the buffer count by " + std::to_string(extra) +
                  " to ensure steady output. You may wish to change your default buffer count.");
    EXPECT_FALSE(log_.lines[0].second);
}

TEST_F(AdaptivePipeTest, StallsGrowTheQueueByOnePerWindowUpToTheLimitWithoutOverwriting) {
    // 10 ms buffers: 50 writes make a window, M = 10.
    const std::vector<bool> flags = {true, true};
    PipePtr pipe = open(ds::kSpeakerStereo, 480, 2, flags);
    ASSERT_EQ(pipe->getExtraLimit(), 10u);
    ds::resetUnplayedOverwriteCount();
    pipe->start();
    std::uint32_t b = 0;
    for (std::uint32_t window = 0; window < 13; ++window) {
        for (std::uint32_t i = 0; i < 50; ++i, ++b) {
            if (i == 10 || i == 30)  // two late writes in one window count once
                stall(*pipe);
            writeBlock(*pipe, b);
        }
        EXPECT_EQ(pipe->getExtraCount(), std::min(window + 1, 10u)) << window;
    }
    // With the queue at its limit the ring is full after every write; the
    // capture shows that no block replaced one still waiting to be played.
    for (std::uint32_t i = 0; i < 100; ++i, ++b)
        writeBlock(*pipe, b);
    EXPECT_EQ(ds::unplayedOverwriteCount(), 0u);
    expectPlayed(finish(pipe), 0, 2, flags, 480, 3 * 480, 0, b);
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(
        log_.lines[0].first,
        "The DirectSound pipe had to increase the buffer count by 10 to ensure steady output. You may wish to "
        "change your default buffer count.");
}

TEST_F(AdaptivePipeTest, RecoversInOrderAfterTheDeviceRanDry) {
    const std::vector<bool> flags = {true, true};
    PipePtr pipe = open(ds::kSpeakerStereo, 480, 2, flags);  // a ring of 140 ms
    pipe->start();
    std::uint32_t b = 0;
    for (; b < 5; ++b)
        writeBlock(*pipe, b);
    ds::waitMilliseconds(350);  // the device plays round the ring more than twice
    for (; b < 300; ++b)
        writeBlock(*pipe, b);
    EXPECT_EQ(pipe->getExtraCount(), 1u);
    const std::vector<std::int32_t> capture = finish(pipe);
    // Where the block 200 begins, the rest follow without a gap.
    const std::int32_t first = convertSampleToPcm32(sampleOf(200, 0, 0, 480));
    std::size_t at = 0;
    while (at < capture.size() / 2 && capture[at * 2] != first)
        ++at;
    ASSERT_LT(at, capture.size() / 2);
    expectPlayed(capture, at, 2, flags, 480, 0, 200, 100);
}

TEST_F(AdaptivePipeTest, WithoutExtraBuffersStallsNeitherGrowNorOverwrite) {
    const std::vector<bool> flags = {true, true};
    PipePtr pipe = open(ds::kSpeakerStereo, 9792, 1, flags);  // 204 ms buffers
    ASSERT_EQ(pipe->getExtraLimit(), 0u);
    ds::resetUnplayedOverwriteCount();
    pipe->start();
    std::uint32_t b = 0;
    for (; b < 12; ++b) {
        if (b % 3 == 2)
            stall(*pipe);
        writeBlock(*pipe, b);
    }
    EXPECT_EQ(pipe->getExtraCount(), 0u);
    EXPECT_EQ(ds::unplayedOverwriteCount(), 0u);
    expectPlayed(finish(pipe), 0, 2, flags, 9792, 2 * 9792, 0, b);
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(AdaptivePipeTest, TwentyQuietWindowsGiveOneBufferBack) {
    const std::vector<bool> flags = {true, true};
    PipePtr pipe = open(ds::kSpeakerStereo, 480, 2, flags);
    pipe->start();
    std::uint32_t b = 0;
    for (std::uint32_t window = 0; window < 2; ++window)
        for (std::uint32_t i = 0; i < 50; ++i, ++b) {
            if (i == 5)
                stall(*pipe);
            writeBlock(*pipe, b);
        }
    ASSERT_EQ(pipe->getExtraCount(), 2u);
    for (std::uint32_t round = 0; round < 2; ++round) {
        // The window of the dropping write is the first of the next twenty.
        for (std::uint32_t i = 0; i < 20 * 50 - round; ++i, ++b)
            writeBlock(*pipe, b);
        EXPECT_EQ(pipe->getExtraCount(), 2u - round);  // the drop waits for the next write
        writeBlock(*pipe, b++);
        EXPECT_EQ(pipe->getExtraCount(), 1u - round);
    }
    expectPlayed(finish(pipe), 0, 2, flags, 480, 3 * 480, 0, b);
    EXPECT_TRUE(log_.lines.empty());  // back to no extra buffers: nothing to report
}

TEST_F(AdaptivePipeTest, LateWriteCancelsAPendingDrop) {
    const std::vector<bool> flags = {true, true};
    PipePtr pipe = open(ds::kSpeakerStereo, 480, 2, flags);
    pipe->start();
    std::uint32_t b = 0;
    for (std::uint32_t i = 0; i < 50; ++i, ++b) {
        if (i == 5)
            stall(*pipe);
        writeBlock(*pipe, b);
    }
    ASSERT_EQ(pipe->getExtraCount(), 1u);
    for (std::uint32_t i = 0; i < 20 * 50; ++i, ++b)
        writeBlock(*pipe, b);
    stall(*pipe);
    writeBlock(*pipe, b++);
    EXPECT_EQ(pipe->getExtraCount(), 2u);
    expectPlayed(finish(pipe), 0, 2, flags, 480, 3 * 480, 0, b);
}

TEST_F(AdaptivePipeTest, FailedWriteLeavesTheWritePositionUnchanged) {
    const std::vector<bool> flags = {true, true};
    PipePtr pipe = open(ds::kSpeakerStereo, 480, 2, flags);
    pipe->start();
    struct Case {
        ds::Call call;
        ds::Result code;
        const char* text;
    } cases[] = {
        {ds::Call::Lock, ds::kErrBufferLost,
         "The buffer memory has been lost and must be restored."},
        {ds::Call::Unlock, ds::kErrInvalidCall,
         "This function is not valid for the current state of this object."},
        {ds::Call::GetCurrentPosition, ds::kErrGeneric,
         "An undetermined error occurred inside the DirectSound subsystem."},
    };
    std::uint32_t b = 0;
    for (const Case& c : cases) {
        writeBlock(*pipe, b++);
        ds::injectFailure(c.call, c.code);
        EXPECT_EQ(messageOf([&] { writeBlock(*pipe, b); }),
                  std::string("A DirectSound error occurred: ") + c.text);
        ds::clearInjectedFailures();
        writeBlock(*pipe, b++);  // the same block again, where it belongs
    }
    expectPlayed(finish(pipe), 0, 2, flags, 480, 3 * 480, 0, b);
}

TEST_F(AdaptivePipeTest, StopWithoutGrowthLogsNothingAndDestructionStopsAPlayingPipe) {
    const std::vector<bool> flags = {true, true};
    PipePtr pipe = open(ds::kSpeakerStereo, 480, 2, flags);
    pipe->start();
    for (std::uint32_t b = 0; b < 10; ++b)
        writeBlock(*pipe, b);
    ds::waitMilliseconds(200);
    pipe.reset();  // playing: the destructor stops it
    EXPECT_TRUE(log_.lines.empty());
    expectPlayed(pipetest::readCapture(capturePath_), 0, 2, flags, 480, 3 * 480, 0, 10);
}
