// A looping source whose blocks end exactly at the end of its buffer, run
// through the render thread's block cycle (snapshot, merge, render,
// write-back) on a shared and a render copy: what the application reads
// between two blocks and what the source then plays must agree when it
// clears or sets AL_LOOPING there.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "quorl/block_renderer.h"
#include "quorl/parameter_merge.h"
#include "slib/log.h"
#include "test_buffers.h"

namespace {

using namespace quorl;
using vell3::src::Approach;

constexpr std::uint32_t kBufferFrames = 480;
constexpr std::uint32_t kRunFrames = 10 * kBufferFrames;
// A unit plane wave gives 3.5449078 in the omnidirectional channel; the
// buffer's samples lie between 0.5 and 1, so anything above 1 is the source.
constexpr float kSignal = 1.0f;

class LoopPoint {
public:
    LoopPoint(std::uint32_t blockFrames, Approach approach, bool looping)
        : blockFrames(blockFrames), approach(approach) {
        settings.Order = 1;
        settings.SRC = static_cast<int>(approach);
        renderer = std::make_unique<BlockRenderer>(48000.0, settings, 1,
                                                   static_cast<std::int32_t>(blockFrames), &log);
        output.resize(blockFrames, 4);
        // A ramp from 0.5 to 1.0, so that the frame the linear reader carries
        // over a wrap (the buffer's last) differs from its reset history.
        std::vector<float> samples(kBufferFrames);
        for (std::uint32_t i = 0; i < kBufferFrames; ++i)
            samples[i] = 0.5f + 0.5f * static_cast<float>(i) / (kBufferFrames - 1);
        Buffer* buffer =
            buffers.make(kBufferFrames, AL_FORMAT_MONO_FLOAT32, 48000.0f, samples.data());
        name = shared.createSource();
        Source& s = source();
        EXPECT_TRUE(s.queueBuffers(&buffer, 1));
        s.looping = looping;
        s.location[2] = -1.0f;  // straight ahead, at the reference distance
        s.paramsDirty = true;
        EXPECT_TRUE(s.play(s));
    }
    ~LoopPoint() { source().markDeleted(); }

    // The application's record.
    Source& source() { return shared.sourceOf(name); }
    // What alSourcei(AL_LOOPING) does to it.
    void setLooping(bool looping) {
        source().looping = looping;
        source().paramsDirty = true;
    }
    // One block as the render thread runs it; the omnidirectional channel
    // is kept.
    void block() {
        snapshotBufferReferences(buffers.pool, shared);
        mergePendingParameters(render, shared, approach, nullptr);
        freeReleasedBuffers(render);
        renderer->renderBlock(render, output);
        writeBackPlayback(render, shared);
        const float* w = output.soundField.channels[0];
        played.insert(played.end(), w, w + blockFrames);
    }

    std::uint32_t blockFrames;
    Approach approach;
    test::TestBuffers buffers;
    SharedContextParameters shared;
    RenderContextParameters render;
    slib::NullLog log;
    vell3::QuorlConfig settings;
    std::unique_ptr<BlockRenderer> renderer;
    RenderOutputBlock output;
    std::uint32_t name = 0;
    std::vector<float> played;
};

TEST(LoopPoint, WhatTheApplicationReadsAtTheLoopPointIsWhatPlays) {
    struct Case {
        const char* what;
        std::uint32_t blockFrames;
        Approach approach;
        bool loopingAtStart;
        std::uint32_t flipAfterBlocks;  // AL_LOOPING toggled after this many blocks
        std::uint64_t toldOffset;       // the sample offset the application reads then
        int playsAfterFlip;             // frames of sound after the toggle; -1: plays on
    };
    const Case cases[] = {
        // Every block ends exactly at the loop point.
        {"cleared after one pass", 480, Approach::Off, true, 1, 0, 480},
        {"cleared after three passes", 480, Approach::Off, true, 3, 0, 480},
        // The linear reader starts the new pass from the buffer's last frame.
        {"cleared after one pass, linear", 480, Approach::Linear, true, 1, 0, 480},
        {"cleared after two passes, linear", 480, Approach::Linear, true, 2, 0, 480},
        // Half-buffer blocks: at the loop point, and one block before and after.
        {"cleared at the loop point", 240, Approach::Off, true, 2, 0, 480},
        {"cleared one block before the loop point", 240, Approach::Off, true, 1, 240, 240},
        {"cleared one block after the loop point", 240, Approach::Off, true, 3, 240, 240},
        // A source that stopped looping at the end of its pass plays on when
        // looping is set again there.
        {"set at the end of the last pass", 480, Approach::Off, false, 1, 480, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopPoint run(c.blockFrames, c.approach, c.loopingAtStart);
        for (std::uint32_t b = 0; b < c.flipAfterBlocks; ++b)
            run.block();
        ASSERT_EQ(run.source().state, AL_PLAYING);
        EXPECT_EQ(run.source().getSampleOffset(), c.toldOffset);
        run.setLooping(!c.loopingAtStart);
        const std::size_t flip = run.played.size();
        while (run.played.size() < kRunFrames)
            run.block();

        // Sound from the toggle on for as long as the application was told,
        // then silence.
        const std::size_t plays =
            c.playsAfterFlip < 0 ? kRunFrames - flip : static_cast<std::size_t>(c.playsAfterFlip);
        std::size_t sounding = 0;
        for (std::size_t f = flip; f < run.played.size(); ++f) {
            const bool sound = run.played[f] > kSignal;
            if (sound)
                ++sounding;
            ASSERT_EQ(sound, f < flip + plays) << "frame " << f - flip << " after the toggle";
        }
        EXPECT_EQ(sounding, plays);
        EXPECT_EQ(run.source().state, c.playsAfterFlip < 0 ? AL_PLAYING : AL_STOPPED);
    }
}

// The new pass sounds exactly like a pass the reader loops into itself.
TEST(LoopPoint, ThePassAfterClearingMatchesALoopedPass) {
    for (const Approach approach : {Approach::Off, Approach::Linear}) {
        SCOPED_TRACE(static_cast<int>(approach));
        LoopPoint looped(kBufferFrames, approach, true);
        LoopPoint cleared(kBufferFrames, approach, true);
        // After the first pass, where the linear reader's history is still
        // the one its start gave it.
        looped.block();
        cleared.block();
        cleared.setLooping(false);
        looped.block();
        cleared.block();
        ASSERT_EQ(cleared.played.size(), 2 * kBufferFrames);
        for (std::uint32_t f = kBufferFrames; f < 2 * kBufferFrames; ++f)
            ASSERT_EQ(cleared.played[f], looped.played[f]) << f;
    }
}

}  // namespace
