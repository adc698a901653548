// ctest-label: threads
#include "vell3core/decoder/transformed_pipe_upt_parallel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_test_helpers.h"
#include "support/recording_log.h"

namespace {

using decodertest::randomBlock;
using decodertest::randomTransform;
using decodertest::RecordingPipe;
using decodertest::Transform;
using qvtest::RecordingLog;
using vell3::ChannelFeed;
using vell3::TransformedPipeUPT;
using Clock = std::chrono::steady_clock;

std::unique_ptr<TransformedPipeUPT> makeStage(const audiopipe::PipePtr& pipe,
                                              const Transform& transform, slib::Log* log,
                                              bool parallel) {
    return std::unique_ptr<TransformedPipeUPT>(
        vell3::createTransformedPipe(pipe, parallel, transform, log));
}

// A recording pipe whose writes wait until the test opens the gate.
class GatedPipe : public RecordingPipe {
public:
    using RecordingPipe::RecordingPipe;
    void write(const float* frames, float* recorded) override {
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            gateChanged.wait(lock, [this] { return open; });
        }
        RecordingPipe::write(frames, recorded);
    }
    void openGate() {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
        gateChanged.notify_all();
    }

private:
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
};

// Decoding, feeds and limiting on the decoder thread give exactly the
// serial stage's samples; the parallel stage starts the pipe at once and
// says so in its start-up line.
TEST(TransformedPipeUPT_Parallel, WritesExactlyWhatTheSerialStageWrites) {
    const Transform transform = randomTransform(48000.0, 1900, 2048, 2048, 4, 3, 8, 0.05f);
    std::vector<std::vector<float>> recorded;
    for (bool parallel : {false, true}) {
        RecordingLog log;
        auto* pipe = new RecordingPipe(256, 3);
        audiopipe::PipePtr keep(pipe);
        {
            auto stage = makeStage(keep, transform, &log, parallel);
            EXPECT_EQ(pipe->starts, parallel ? 1 : 0);
            ASSERT_FALSE(log.lines.empty());
            EXPECT_EQ(log.lines[0].first.rfind(parallel ? "Parallel frequency-domain mode at 48kHz."
                                                        : "Serial frequency-domain mode at 48kHz.",
                                               0),
                      0u)
                << log.lines[0].first;
            std::vector<float> lfe(256);
            for (unsigned b = 0; b < 12; ++b) {
                const auto input = randomBlock(256, 4, 60 + b);
                for (std::uint32_t f = 0; f < 256; ++f) {
                    lfe[f] = input(f, 0) * 4.0f;  // loud enough to make the limiter work
                }
                if (b % 3 == 0) {
                    stage->processInterleaved(input, {});
                } else {
                    stage->processInterleaved(input, {ChannelFeed{2, lfe.data(), 0.5f}});
                }
            }
            stage->flush();  // 8 silent blocks: the parallel stage writes block 12 too
        }
        EXPECT_EQ(pipe->stops, 1);
        recorded.push_back(pipe->recorded());
    }
    // The parallel stage may drop its last hand-over at shut-down.
    ASSERT_GE(recorded[1].size(), 19u * 256 * 3);
    ASSERT_GE(recorded[0].size(), recorded[1].size());
    recorded[0].resize(recorded[1].size());
    EXPECT_EQ(recorded[0], recorded[1]);
}

// One block of latency: call 1 returns at once, call 2 once block 1 is
// decoded (while its write still waits for the device), call 3 only after
// block 1's write has finished and block 2 is decoded.
TEST(TransformedPipeUPT_Parallel, ProducerRunsOneBlockAhead) {
    RecordingLog log;
    auto* pipe = new GatedPipe(128, 1);
    audiopipe::PipePtr keep(pipe);
    auto stage = makeStage(keep, randomTransform(48000.0, 0, 100, 128, 1, 1, 2, 0.01f), &log, true);
    const auto input = randomBlock(128, 1, 3);
    stage->processInterleaved(input, {});
    stage->processInterleaved(input, {});
    auto third = std::async(std::launch::async, [&] { stage->processInterleaved(input, {}); });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
    EXPECT_EQ(pipe->writeCount(), 0);
    pipe->openGate();
    third.get();
    stage.reset();
    EXPECT_GE(pipe->writeCount(), 2);
}

TEST(TransformedPipeUPT_Parallel, AnUnfedStageEndsWithinOneSecond) {
    RecordingLog log;
    auto* pipe = new RecordingPipe(512, 2);
    audiopipe::PipePtr keep(pipe);
    auto stage = makeStage(keep, randomTransform(48000.0, 0, 255, 256, 4, 2, 2), &log, true);
    const auto begin = Clock::now();
    stage.reset();
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(1));
    EXPECT_EQ(pipe->starts, 1);
    EXPECT_EQ(pipe->stops, 1);
    EXPECT_EQ(pipe->writeCount(), 0);
}

// A pipe that fails mid-run ends the decoder thread; the producer gets the
// pipe's failure instead of waiting for ever, and so does every later call.
TEST(TransformedPipeUPT_Parallel, APipeThatFailsMidRunDoesNotHangTheProducer) {
    RecordingLog log;
    auto* pipe = new RecordingPipe(128, 2);
    audiopipe::PipePtr keep(pipe);
    pipe->failAfterWrites = 3;
    auto stage = makeStage(keep, randomTransform(48000.0, 0, 100, 128, 2, 2, 4, 0.01f), &log, true);
    const auto input = randomBlock(128, 2, 5);
    const auto begin = Clock::now();
    int calls = 0;
    std::string message;
    for (; calls < 50 && message.empty(); ++calls) {
        try {
            stage->processInterleaved(input, {});
        } catch (const slib::BadStateException& e) {
            message = e.what();
        }
    }
    EXPECT_EQ(message, "The device went away.");
    EXPECT_LE(calls, 6);
    EXPECT_THROW(stage->processInterleaved(input, {}), slib::BadStateException);
    stage.reset();
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(2));
    EXPECT_EQ(pipe->writeCount(), 3);
    bool logged = false;
    for (const auto& [text, isError] : log.lines) {
        logged |= isError && text == "Unhandled exception in thread: The device went away.";
    }
    EXPECT_TRUE(logged);
}

TEST(TransformedPipeUPT_Parallel, LogsAFailedStop) {
    RecordingLog log;
    auto* pipe = new RecordingPipe(128, 1);
    audiopipe::PipePtr keep(pipe);
    pipe->failStop = true;
    makeStage(keep, randomTransform(48000.0, 0, 1, 1, 1, 1, 2), &log, true).reset();
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().first, "Failed to shut down parallel decoder: Stop refused.");
    EXPECT_TRUE(log.lines.back().second);
}

}  // namespace
