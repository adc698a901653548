#include "vell3core/decoder/transformed_pipe_upt.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_test_helpers.h"
#include "support/recording_log.h"
#include "vell3core/decoder/transformed_pipe_upt_serial.h"

namespace {

using decodertest::randomBlock;
using decodertest::randomTransform;
using decodertest::RecordingPipe;
using decodertest::Transform;
using qvtest::RecordingLog;
using vell3::ChannelFeed;
using vell3::ChannelFeedList;
using vell3::OutputLimiter;
using vell3::TransformedPipeUPT;

std::unique_ptr<TransformedPipeUPT> makeStage(RecordingPipe* pipe, const Transform& transform,
                                              slib::Log* log, bool parallel = false) {
    audiopipe::PipePtr shared(pipe);
    return std::unique_ptr<TransformedPipeUPT>(
        vell3::createTransformedPipe(shared, parallel, transform, log));
}

// A transform of `rows` x `cols` gains (width 1) with gain[i][j] = 1 when
// i == j, else 0.
Transform identityGains(std::uint32_t rows, std::uint32_t cols) {
    Transform t = randomTransform(48000.0, 0, 1, 1, rows, cols, 1);
    for (std::uint32_t i = 0; i < rows; ++i) {
        for (std::uint32_t j = 0; j < cols; ++j) {
            t.filters(i, j)[0] = i == j ? 1.0f : 0.0f;
        }
    }
    return t;
}

// The block sizing follows the pipe's buffer length: at least 128 frames per
// block in frequency-domain mode, transformer blocks halved down to 511 or
// below, one pipe buffer per block in time-domain mode; the start-up line
// says so.
TEST(TransformedPipeUPT, SizesTheBlockFromThePipeBufferAndLogsIt) {
    struct Case {
        std::uint32_t buffer;
        std::uint32_t width;
        std::uint32_t writes, frames, transformerBlock, dft;
        const char* line;
    };
    const Case cases[] = {
        {512, 255, 1, 512, 256, 512,
         "Serial frequency-domain mode at 48kHz. Capacity is 256 (5.33ms) on 512, transform start "
         "latency is 0 (0), DFT size is 1 x 512."},
        {64, 255, 2, 128, 128, 256,
         "Serial frequency-domain mode at 48kHz. Capacity is 128 (2.67ms) on 64, transform start "
         "latency is 0 (0), DFT size is 2 x 256."},
        {48, 255, 3, 144, 144, 512,
         "Serial frequency-domain mode at 48kHz. Capacity is 144 (3.00ms) on 48, transform start "
         "latency is 0 (0), DFT size is 2 x 512."},
        {1500, 255, 1, 1500, 375, 1024,
         "Serial frequency-domain mode at 48kHz. Capacity is 375 (7.81ms) on 1500, transform start "
         "latency is 0 (0), DFT size is 1 x 1024."},
        {1000, 255, 1, 1000, 500, 1024,
         "Serial frequency-domain mode at 48kHz. Capacity is 500 (10.42ms) on 1000, transform "
         "start latency is 0 (0), DFT size is 1 x 1024."},
        {100, 1, 1, 100, 100, 0,
         "Serial time-domain mode at 48kHz. Capacity is 100 (2.08ms) on 100."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        RecordingLog log;
        auto* pipe = new RecordingPipe(c.buffer, 2);
        auto stage = makeStage(pipe, randomTransform(48000.0, 0, c.width, 256, 4, 2, 3), &log);
        EXPECT_EQ(stage->getWritesPerBlock(), c.writes);
        EXPECT_EQ(stage->getBlockFrames(), c.frames);
        EXPECT_EQ(stage->getTransformer().getBlockSize(), c.transformerBlock);
        EXPECT_EQ(stage->getTransformer().getDftSize(), c.dft);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].first, c.line);
        EXPECT_FALSE(log.lines[0].second);

        // One block makes writes-per-block writes of one buffer each.
        hcml::ac::Bus bus;
        bus.resize(c.frames, 4);
        bus.clear();
        stage->processBus(bus, {});
        EXPECT_EQ(pipe->writeCount(), static_cast<int>(c.writes));
        EXPECT_EQ(pipe->recorded().size(), std::size_t{c.frames} * 2);
    }
}

TEST(TransformedPipeUPT, LogsTheStartLatency) {
    RecordingLog log;
    auto stage = makeStage(new RecordingPipe(512, 1),
                           randomTransform(48000.0, 1900, 2048, 2048, 1, 1, 3), &log);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first,
              "Serial frequency-domain mode at 48kHz. Capacity is 256 (5.33ms) on 512, transform "
              "start latency is 148 (3.08ms), DFT size is 8 x 512.");
}

// The serial stage decodes exactly like the transformer, starts the pipe
// with its first block and stops it when it goes.
TEST(TransformedPipeUPT, SerialStageWritesTheDecodedBlocksAndStartsAndStopsThePipe) {
    const Transform transform = randomTransform(48000.0, 0, 300, 512, 3, 2, 5, 0.01f);
    RecordingLog log;
    auto* pipe = new RecordingPipe(256, 2);
    audiopipe::PipePtr keep(pipe);
    auto stage = std::unique_ptr<TransformedPipeUPT>(
        vell3::createTransformedPipe(keep, false, transform, &log));
    EXPECT_EQ(pipe->starts, 0);
    vell3::UnbufferedPartitionedTransformer_v4 reference;
    reference.setUp(transform, 1e-8f, 256);
    std::vector<float> want;
    for (unsigned b = 0; b < 4; ++b) {
        const auto input = randomBlock(256, 3, 40 + b);
        stage->processInterleaved(input, {});
        hcml::GenericMatrix<float> out;
        reference.processInterleaved(input, out);
        want.insert(want.end(), out.begin(), out.end());
    }
    EXPECT_EQ(pipe->starts, 1);
    EXPECT_EQ(pipe->recorded(), want);  // quiet enough that the limiter stays at 1

    const int writesBefore = pipe->writeCount();
    stage->flush();  // one silent block per partition: 2 for 300 taps in blocks of 256
    EXPECT_EQ(pipe->writeCount(), writesBefore + 2);
    stage.reset();
    EXPECT_EQ(pipe->stops, 1);
}

TEST(TransformedPipeUPT, FlushWritesNothingInTimeDomainMode) {
    RecordingLog log;
    auto* pipe = new RecordingPipe(128, 1);
    auto stage = makeStage(pipe, identityGains(1, 1), &log);
    stage->flush();
    EXPECT_EQ(pipe->writeCount(), 0);
}

TEST(TransformedPipeUPT, SerialStageLogsAFailedStopAndNeverStopsAnUnstartedPipe) {
    RecordingLog log;
    auto* pipe = new RecordingPipe(128, 1);
    audiopipe::PipePtr keep(pipe);
    pipe->failStop = true;
    {
        auto stage = std::unique_ptr<TransformedPipeUPT>(
            vell3::createTransformedPipe(keep, false, identityGains(1, 1), &log));
    }
    EXPECT_EQ(pipe->stops, 0);
    {
        auto stage = std::unique_ptr<TransformedPipeUPT>(
            vell3::createTransformedPipe(keep, false, identityGains(1, 1), &log));
        hcml::ac::Bus bus;
        bus.resize(128, 1);
        bus.clear();
        stage->processBus(bus, {});
    }
    EXPECT_EQ(pipe->stops, 1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().first, "Failed to shut down serial decoder: Stop refused.");
    EXPECT_TRUE(log.lines.back().second);
}

// A feed is delayed by the start latency, so that it meets the decoded field:
// an impulse on W through a filter whose time zero lies 148 frames into its
// window, and an LFE impulse in the same frame, reach their outputs on the
// same frame. The LFE line keeps running when its feed vanishes.
TEST(TransformedPipeUPT, FeedsStayAlignedWithTheFieldAndTheirTailsPlayOut) {
    Transform transform = randomTransform(48000.0, 1900, 2048, 2048, 1, 2, 1);
    transform.zeroFilters();
    transform.filters(0, 0)[0] = 0.5f;  // time zero of the filter
    RecordingLog log;
    auto* pipe = new RecordingPipe(256, 2);
    auto stage = makeStage(pipe, transform, &log);
    ASSERT_EQ(stage->getStartLatency(), 148u);

    hcml::GenericMatrix<float> block(256, 1);
    std::fill(block.begin(), block.end(), 0.0f);
    block(10, 0) = 1.0f;
    std::vector<float> lfe(256, 0.0f);
    lfe[10] = 1.0f;
    lfe[200] = 1.0f;  // 200 + 148 lands in the next block
    stage->processInterleaved(block, {ChannelFeed{1, lfe.data(), 0.25f}});
    block(10, 0) = 0.0f;
    stage->processInterleaved(block, {});  // the feed has vanished
    for (unsigned b = 0; b < 8; ++b) {
        stage->processInterleaved(block, {});
    }

    const std::vector<float> out = pipe->recorded();
    std::vector<std::size_t> field, feed;
    for (std::size_t f = 0; f < out.size() / 2; ++f) {
        if (std::fabs(out[2 * f]) > 1e-4f) {
            field.push_back(f);
        }
        if (std::fabs(out[2 * f + 1]) > 1e-4f) {
            feed.push_back(f);
        }
    }
    ASSERT_EQ(field.size(), 1u);
    EXPECT_EQ(field[0], 158u);
    EXPECT_NEAR(out[2 * 158], 0.5f, 1e-6);
    ASSERT_EQ(feed.size(), 2u);
    EXPECT_EQ(feed[0], 158u);
    EXPECT_EQ(feed[1], 348u);
    EXPECT_FLOAT_EQ(out[2 * 158 + 1], 0.25f);
    EXPECT_FLOAT_EQ(out[2 * 348 + 1], 0.25f);
}

TEST(TransformedPipeUPT, RefusesFeedsOutsideTheOutputsAndBusesOfAnotherShape) {
    RecordingLog log;
    auto stage = makeStage(new RecordingPipe(128, 2), identityGains(2, 2), &log);
    hcml::ac::Bus bus;
    bus.resize(128, 2);
    bus.clear();
    std::vector<float> samples(128, 0.0f);
    EXPECT_THROW(stage->processBus(bus, {ChannelFeed{2, samples.data(), 1.0f}}),
                 slib::BadParameterException);
    EXPECT_THROW(stage->processBus(bus, {ChannelFeed{-1, samples.data(), 1.0f}}),
                 slib::BadParameterException);
    EXPECT_THROW(stage->processBus(bus, {ChannelFeed{1, samples.data(), 1.0f},
                                         ChannelFeed{1, samples.data(), 1.0f}}),
                 slib::BadParameterException);
    hcml::ac::Bus small;
    small.resize(64, 2);
    small.clear();
    EXPECT_THROW(stage->processBus(small, {}), slib::BadParameterException);
    EXPECT_NO_THROW(stage->processBus(bus, {ChannelFeed{1, samples.data(), 1.0f}}));
}

// The limiter's gain per frame for a 1.8 peak at 48 kHz, from gain 1: steps
// of 5 frames, each 1800 dB/s x 5 / 48000 lower, until the next step would
// pass 0.5; 0.5 from then on. Computed here from the rates, not the limiter's
// own factors.
TEST(TransformedPipeUPT, LimiterFallsAt1800DbPerSecondAndSettlesAtTheTarget) {
    OutputLimiter limiter;
    limiter.setUp(48000.0);
    EXPECT_EQ(limiter.step, 5);
    std::vector<float> block(512 * 2, 1.8f);
    block[7] = -1.8f;
    EXPECT_FLOAT_EQ(TransformedPipeUPT::limitBlock(2, 512, block.data(), limiter), 1.8f);
    const double perStep = std::pow(10.0, -1800.0 / 20.0 * 5.0 / 48000.0);
    for (std::uint32_t f = 0; f < 512; ++f) {
        const std::uint32_t s = f / 5;
        const double gain = s < 32 ? std::pow(perStep, s + 1) : 0.5;
        ASSERT_NEAR(std::fabs(block[2 * f]), 1.8 * gain, 2e-5) << f;
        ASSERT_EQ(block[2 * f], block[2 * f + 1] * (f == 3 ? -1.0f : 1.0f)) << f;
    }
    EXPECT_GT(std::pow(perStep, 32), 0.5);  // 32 steps stay above 0.5 ...
    EXPECT_LT(std::pow(perStep, 33), 0.5);  // ... the 33rd would pass it
    EXPECT_EQ(limiter.gain, 0.5f);

    // The same level again: 0.5 throughout.
    std::vector<float> again(512, 1.8f);
    TransformedPipeUPT::limitBlock(1, 512, again.data(), limiter);
    for (float v : again) {
        ASSERT_EQ(v, 0.9f);
    }
}

// The block's peak is its largest magnitude wherever it lies (in a group of
// four or in the last few samples), an infinity counts, and any NaN makes
// it NaN.
TEST(TransformedPipeUPT, LimiterPeakIsTheLargestMagnitudeAndNaNWins) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::uint32_t frames, at;
        float value;
        float peak;  // NaN: the peak must be NaN
    };
    const Case cases[] = {
        {7, 0, -0.75f, 0.75f}, {7, 5, 0.8f, 0.8f},  {7, 6, -0.85f, 0.85f}, {8, 3, -inf, inf},
        {9, 8, inf, inf},      {7, 1, nan, nan},    {7, 6, nan, nan},      {8, 0, -nan, nan},
        {3, 2, -0.6f, 0.6f},   {4, 2, -0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, sample " + std::to_string(c.at));
        std::vector<float> block(c.frames, 0.5f);
        for (std::uint32_t f = 0; f < c.frames; f += 2) {
            block[f] = -0.5f;
        }
        block[c.at] = c.value;
        OutputLimiter limiter;
        limiter.setUp(48000.0);
        const float peak = TransformedPipeUPT::limitBlock(1, c.frames, block.data(), limiter);
        if (std::isnan(c.peak)) {
            EXPECT_TRUE(std::isnan(peak)) << peak;
        } else {
            EXPECT_EQ(peak, c.peak);
        }
    }
}

TEST(TransformedPipeUPT, LimiterRecoversAt40DbPerSecondAndRestartsFromTheFloor) {
    OutputLimiter limiter;
    limiter.setUp(44100.0);
    EXPECT_EQ(limiter.step, 4);
    limiter.gain = 0.5f;
    // A tenth of a second of quiet signal: +4 dB.
    std::vector<float> quiet(4410, 0.1f);
    EXPECT_FLOAT_EQ(TransformedPipeUPT::limitBlock(1, 4410, quiet.data(), limiter), 0.1f);
    EXPECT_NEAR(20.0 * std::log10(limiter.gain / 0.5), 4.0, 0.02);
    EXPECT_NEAR(quiet[0] / 0.1, 0.5 * std::pow(10.0, 40.0 / 20.0 * 4.0 / 44100.0), 1e-6);

    // Far below the floor, the first step jumps to it.
    limiter.gain = 1e-5f;
    std::vector<float> block(64, 0.1f);
    TransformedPipeUPT::limitBlock(1, 64, block.data(), limiter);
    EXPECT_FLOAT_EQ(block[0], 0.1f * 0.001f);
    EXPECT_FLOAT_EQ(block[4], 0.1f * 0.001f * limiter.up);

    // At gain 1 and below 0.9 nothing changes.
    limiter.gain = 1.0f;
    std::vector<float> calm = {0.9f, -0.3f, 0.0f, 0.5f};
    TransformedPipeUPT::limitBlock(2, 2, calm.data(), limiter);
    EXPECT_EQ(calm, (std::vector<float>{0.9f, -0.3f, 0.0f, 0.5f}));
    EXPECT_EQ(limiter.gain, 1.0f);
}

// Rising from below the floor jumps to the floor only when the target lies
// above it; otherwise (a target below the floor, or a gain at the floor) it
// climbs by the rise factor from where it is. The gain never passes the
// target.
TEST(TransformedPipeUPT, LimiterJumpsToTheFloorOnlyBelowItAndBelowTheTarget) {
    struct Case {
        float gain, level;  // limiter gain before, block level
        bool toFloor;       // first step at the floor, else gain x up
    };
    const Case cases[] = {
        {1e-5f, 0.1f, true},      // target 1
        {5e-4f, 0.5f, true},      // target 1
        {1e-5f, 1200.0f, false},  // target 0.00075, below the floor
        {0.001f, 0.1f, false},    // at the floor already
        {0.01f, 0.1f, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.gain);
        SCOPED_TRACE(k.level);
        OutputLimiter limiter;
        limiter.setUp(48000.0);
        limiter.gain = k.gain;
        std::vector<float> block(64, k.level);
        TransformedPipeUPT::limitBlock(1, 64, block.data(), limiter);
        const float target = k.level > 0.9f ? 0.9f / k.level : 1.0f;
        float first = k.toFloor ? 0.001f : k.gain * limiter.up;
        first = std::min(first, target);
        EXPECT_FLOAT_EQ(block[0], k.level * first);
        EXPECT_FLOAT_EQ(block[4], block[0]);
        if (first < target) {
            EXPECT_FLOAT_EQ(block[5], k.level * std::min(first * limiter.up, target));
        }
        EXPECT_LE(limiter.gain, target);
        EXPECT_GT(limiter.gain, k.gain);
    }
}

TEST(TransformedPipeUPT, LimiterPeakIsNotANumberWhenAnySampleIsNot) {
    for (std::size_t where : {std::size_t{0}, std::size_t{5}, std::size_t{7}}) {
        OutputLimiter limiter;
        limiter.setUp(48000.0);
        std::vector<float> block(8, 0.5f);
        block[where] = std::nanf("");
        EXPECT_TRUE(std::isnan(TransformedPipeUPT::limitBlock(2, 4, block.data(), limiter)))
            << where;
        EXPECT_EQ(limiter.gain, 1.0f);
    }
}

// The peak report after a run whose loudest block peaked at `level`.
std::vector<std::pair<std::string, bool>> reportAfterPeak(float level) {
    RecordingLog log;
    auto stage = makeStage(new RecordingPipe(128, 1), identityGains(1, 1), &log);
    hcml::ac::Bus bus;
    bus.resize(128, 1);
    bus.clear();
    bus.channels[0][17] = -level;
    stage->processBus(bus, {});
    RecordingLog report;
    stage->reportPeak(report);
    return report.lines;
}

TEST(TransformedPipeUPT, ReportsThePeakWithItsRemark) {
    using Lines = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(reportAfterPeak(0.05f),
              (Lines{{"The peak output level was 0.05 (-26dB). There was more than 20dB of "
                      "headroom.",
                      false}}));
    EXPECT_EQ(reportAfterPeak(0.5f), (Lines{{"The peak output level was 0.5 (-6.02dB).", false}}));
    EXPECT_EQ(reportAfterPeak(1.0f),
              (Lines{{"The peak output level was 1 (0dB). The peak was above one; the limiter had "
                      "to be used to avoid clipping.",
                      false}}));
    EXPECT_EQ(reportAfterPeak(2.5f),
              (Lines{{"The peak output level was 2.5 (7.96dB). The peak was significantly above "
                      "one; the limiter had to be used heavily to avoid clipping. You may wish to "
                      "reduce the gain to improve audio quality.",
                      true}}));
    EXPECT_EQ(reportAfterPeak(0.000001f), Lines{});
}

// A block that is not a number, or not finite, marks the stage's audio
// undefined; the peak keeps the largest finite block peak and the report
// gives the undefined line.
TEST(TransformedPipeUPT, NonFinitePeaksMarkTheAudioUndefined) {
    for (float bad : {std::nanf(""), INFINITY}) {
        RecordingLog log;
        RecordingPipe* pipe = new RecordingPipe(128, 1);
        auto stage = makeStage(pipe, identityGains(1, 1), &log);
        hcml::ac::Bus bus;
        bus.resize(128, 1);
        bus.clear();
        bus.channels[0][3] = 0.25f;
        stage->processBus(bus, {});
        EXPECT_FALSE(stage->hasUndefinedAudio());
        EXPECT_EQ(stage->getUndefinedBlockCount(), 0u);
        bus.channels[0][5] = bad;
        stage->processBus(bus, {});
        EXPECT_TRUE(stage->hasUndefinedAudio());
        EXPECT_EQ(stage->getPeak(), 0.25f);
        // Each spoiled block is counted and reaches the pipe as silence.
        stage->processBus(bus, {});
        EXPECT_EQ(stage->getUndefinedBlockCount(), 2u);
        const std::vector<float> written = pipe->recorded();
        ASSERT_EQ(written.size(), 3u * 128);
        EXPECT_EQ(written[3], 0.25f);
        for (std::size_t i = 128; i < written.size(); ++i) {
            ASSERT_EQ(written[i], 0.0f) << "sample " << i;
        }
        // Once the input is finite again it plays at the limiter's old gain.
        bus.channels[0][5] = 0.0f;
        stage->processBus(bus, {});
        EXPECT_EQ(stage->getUndefinedBlockCount(), 2u);
        EXPECT_EQ(pipe->recorded()[3 * 128 + 3], 0.25f);
        RecordingLog report;
        stage->reportPeak(report);
        ASSERT_EQ(report.lines.size(), 1u);
        EXPECT_EQ(report.lines[0].first,
                  "The peak output level was undefined. This indicates a software error of some "
                  "kind.");
        EXPECT_TRUE(report.lines[0].second);
    }
}

}  // namespace
