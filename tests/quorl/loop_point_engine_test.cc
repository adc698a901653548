// ctest-label: threads
// A looping source on the running engine whose 480-frame buffer matches the
// 480-frame render block, so that every block ends exactly at its loop
// point. When the application clears AL_LOOPING there, it has been told the
// source stands at the start of a new pass; that pass must play. A second,
// non-looping source of one pass started in the same step ends with it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine_test_support.h"

namespace {

using namespace enginetest;

constexpr std::uint32_t kFrames = 480;
constexpr float kLevel = 0.05f;

class LoopPointEngine : public EngineFixture {};

TEST_F(LoopPointEngine, ClearingLoopingAtTheLoopPointPlaysTheNewPass) {
    vell3::Configuration config = engineConfiguration(1);
    config.Engine.SuggestedBufferLength = kFrames;
    config.Engine.SRC = 0;  // nearest: each pass is the buffer exactly
    storeDocument(config);
    std::unique_ptr<quorl::Context> context = createContext();
    ASSERT_EQ(context->getBlockSize(), static_cast<std::int32_t>(kFrames));
    quorl::ServerThread* thread = context->serverThread();

    const std::uint32_t looping = playConstant(*context, kLevel, 0, 0, -1, kFrames, true);
    std::uint64_t blocks = thread->getBlockCount();
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > blocks + 4; }));

    std::uint32_t once = 0;
    {
        // No block merges while the API mutex is held: both changes reach
        // the render copy in the same block.
        slib::MutexLock api(quorl::apiMutex());
        {
            slib::MutexLock parameters(context->parameterMutex);
            quorl::Source& s = context->shared.sourceOf(looping);
            ASSERT_EQ(s.state, AL_PLAYING);
            // What the application was told: the start of a new pass.
            ASSERT_EQ(s.getSampleOffset(), 0u);
            s.looping = false;
            s.paramsDirty = true;
        }
        once = playConstant(*context, kLevel, 0, 0, -1, kFrames, false);
    }
    auto stopped = [&](std::uint32_t name) {
        slib::MutexLock api(quorl::apiMutex());
        slib::MutexLock parameters(context->parameterMutex);
        return context->shared.sourceOf(name).state == AL_STOPPED;
    };
    ASSERT_TRUE(waitFor([&] { return stopped(looping) && stopped(once); }));
    blocks = thread->getBlockCount();
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > blocks + 2; }));
    destroyContext(context);

    // The front source reaches both speakers alike; the left one is read.
    const std::uint16_t channels = pipetest::captureChannelCount(capture);
    ASSERT_GE(channels, 1);
    const std::vector<std::int32_t> samples = pipetest::readCapture(capture);
    std::vector<double> left;
    for (std::size_t i = 0; i + channels <= samples.size(); i += channels)
        left.push_back(samples[i] / 2147483648.0);
    std::size_t end = left.size();
    while (end > 0 && std::fabs(left[end - 1]) < 1e-4)
        --end;
    ASSERT_GT(end, 3 * kFrames);
    // One source alone, before the last pass.
    const double one = left[end - kFrames - 1];
    ASSERT_GT(std::fabs(one), 1e-3);
    // The last pass: both sources, exactly one pass long.
    for (std::size_t f = end - kFrames; f < end; ++f)
        ASSERT_NEAR(left[f], 2 * one, 1e-3 * std::fabs(one)) << "frame " << f - (end - kFrames);
    for (std::size_t f = end - 2 * kFrames; f < end - kFrames; ++f)
        ASSERT_NEAR(left[f], one, 1e-3 * std::fabs(one)) << "frame " << f - (end - 2 * kFrames);
}

}  // namespace
