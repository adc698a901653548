// ctest-label: threads
// The render thread's field channel mask on the capture device's virtual
// clock: it keeps what the decoder reads (and W, Y and X for the foldback), it follows a
// restart to another decoder, and the speakers get the same samples with it
// as without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace {

using namespace enginetest;

std::uint64_t channelSet(std::initializer_list<int> channels) {
    std::uint64_t mask = 0;
    for (int c : channels) {
        mask |= std::uint64_t{1} << c;
    }
    return mask;
}

// A 5.1 decoder reads the horizontal harmonics only; Z (channel 2) is not
// among them, and the foldback does not read it either.
const std::uint64_t kSurroundOrder4 = channelSet({0, 1, 3, 4, 8, 9, 15, 16, 24});
const std::uint64_t kSurroundOrder2 = channelSet({0, 1, 3, 4, 8});

constexpr int kSources = 12;
constexpr std::uint64_t kBlocks = 40;

class FieldMaskEngine : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        pipetest::setSpeakerSetting(ds::kSpeakerFivePointOne);
    }

    // Plays looping noise from `count` sources, moved on every block, for
    // kBlocks blocks through a render thread whose renderer skips the unread
    // field channels or not; returns the capture and the thread's mask.
    std::vector<std::int32_t> render(bool skipUnread, std::uint64_t& mask) {
        const std::string path = root.path() + (skipUnread ? "/masked.wav" : "/full.wav");
        useDevice("type=wav; name=Capture; clock=virtual; path=" + path);
        quorl::Context context(0);
        names.clear();
        for (int k = 0; k < kSources; ++k) {
            playNoise(context, std::uint32_t(k + 1));
        }
        {
            quorl::ServerThread thread;
            thread.skipUnreadFieldChannels = skipUnread;
            std::uint64_t block = 0;
            thread.blockProbe = [&] {
                move(context, block);
                if (++block == kBlocks) {
                    thread.requestStop();
                }
            };
            thread.startAndWait(context, context.foldback, pool, -1.0, 25.0);
            thread.awaitEnd();  // owed for the requestStop
            EXPECT_EQ(thread.getBlockCount(), kBlocks);
            mask = thread.getFieldChannelMask();
        }
        EXPECT_EQ(pipetest::captureChannelCount(path), 6);
        return pipetest::readCapture(path);
    }

    // A playing, looping mono source on a buffer of noise at 44.1 kHz.
    void playNoise(quorl::Context& context, std::uint32_t seed) {
        slib::MutexLock api(quorl::apiMutex());
        std::vector<float> samples(4410);
        for (float& x : samples) {
            seed = seed * 1664525u + 1013904223u;
            x = 0.3f * float(std::int32_t(seed)) / 2147483648.0f;
        }
        const std::uint32_t bufferName = pool.createBuffer();
        quorl::replaceBufferDataDeferred(pool, bufferName, AL_FORMAT_MONO_FLOAT32, samples.data(),
                                         std::uint32_t(samples.size() * 4), true, 44100.0f,
                                         context.shared.releaseList);
        slib::MutexLock parameters(context.parameterMutex);
        const std::uint32_t name = context.shared.createSource();
        names.push_back(name);
        quorl::Source& source = context.shared.sourceOf(name);
        quorl::Buffer* buffer = pool.bufferOf(bufferName);
        source.queueBuffers(&buffer, 1);
        source.looping = true;
        source.play(source);
    }

    // Block `block` of the motion: every source on its own orbit, above and
    // below the listener too, as the API would move it.
    void move(quorl::Context& context, std::uint64_t block) {
        slib::MutexLock api(quorl::apiMutex());
        slib::MutexLock parameters(context.parameterMutex);
        for (std::size_t k = 0; k < names.size(); ++k) {
            quorl::Source& source = context.shared.sourceOf(names[k]);
            const float a = 0.35f * float(block) + 0.8f * float(k);
            source.location[0] = 2.5f * std::cos(a);
            source.location[1] = std::sin(1.3f * a);
            source.location[2] = 2.5f * std::sin(a);
            source.velocity[2] = 20.0f * std::cos(a);
            source.paramsDirty = true;
        }
    }

    std::vector<std::uint32_t> names;  // the sources of the current run
};

TEST_F(FieldMaskEngine, TheSpeakersGetTheSameSamplesWithTheMaskAsWithout) {
    storeDocument(engineConfiguration(4));
    std::uint64_t fullMask = 0;
    std::uint64_t mask = 0;
    const std::vector<std::int32_t> full = render(false, fullMask);
    const std::vector<std::int32_t> masked = render(true, mask);
    EXPECT_EQ(fullMask, (std::uint64_t{1} << 25) - 1);
    EXPECT_EQ(mask, kSurroundOrder4);

    ASSERT_EQ(full.size(), masked.size());
    ASSERT_GE(full.size(), std::size_t{6} * 512 * (kBlocks - 4));
    std::int64_t peak = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        ASSERT_EQ(full[i], masked[i]) << "sample " << i / 6 << " speaker " << i % 6;
        peak = std::max<std::int64_t>(peak, std::llabs(full[i]));
    }
    EXPECT_GT(peak, std::int64_t{1} << 26);  // the sources are well above silence
}

TEST_F(FieldMaskEngine, ARestartForAnotherOrderTakesTheNewDecodersChannels) {
    storeDocument(engineConfiguration(4));
    std::unique_ptr<quorl::Context> context = createContext();
    quorl::ServerThread* thread = context->serverThread();
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > 2; }));
    EXPECT_EQ(thread->getFieldChannelMask(), kSurroundOrder4);
    storeDocument(engineConfiguration(2));
    ASSERT_TRUE(waitFor([&] { return thread->getSetUpCount() >= 2; }));
    const std::uint64_t blocksAfterRestart = thread->getBlockCount();
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > blocksAfterRestart + 2; }));
    EXPECT_EQ(thread->getFieldChannelMask(), kSurroundOrder2);
    destroyContext(context);
}

}  // namespace
