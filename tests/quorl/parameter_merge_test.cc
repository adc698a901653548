#include "quorl/parameter_merge.h"

#include <gtest/gtest.h>

#include "quorl/effect_factory.h"
#include "test_buffers.h"

namespace {

using namespace quorl;
using vell3::src::Approach;

class MergeTest : public ::testing::Test {
protected:
    RenderContextParameters render;
    SharedContextParameters shared;
    test::TestBuffers buffers;

    void merge() { mergePendingParameters(render, shared, Approach::Linear, nullptr); }

    // One block: snapshot, merge, free, then (render) and write-back.
    void block() {
        snapshotBufferReferences(buffers.pool, shared);
        merge();
        freeReleasedBuffers(render);
    }

    ~MergeTest() override {
        for (Source& s : shared.sources) {
            if (!s.deleted) {
                s.markDeleted();
            }
        }
    }

    // A source holding a buffer of static data (staticSamples, read in place),
    // merged once; the buffer's name in *bufferName.
    std::int16_t staticSamples[64] = {};
    Buffer* sourceOnStaticData(std::uint32_t* bufferName, Source** source) {
        *bufferName = buffers.pool.createBuffer();
        replaceBufferData(buffers.pool, *bufferName, AL_FORMAT_MONO16, staticSamples,
                          sizeof(staticSamples), false, 44100.0f);
        Buffer* fixed = buffers.pool.bufferOf(*bufferName);
        *source = &shared.sourceOf(shared.createSource());
        EXPECT_TRUE((*source)->setBuffer(**source, fixed));
        block();
        return fixed;
    }

    // A playing source of three 100-frame buffers, merged once.
    std::uint32_t playingSource(bool looping = false) {
        const std::uint32_t name = shared.createSource();
        Source& s = shared.sourceOf(name);
        Buffer* list[] = {buffers.make(100), buffers.make(100), buffers.make(100)};
        EXPECT_TRUE(s.queueBuffers(list, 3));
        s.looping = looping;
        EXPECT_TRUE(s.play(s));
        block();
        return name;
    }
};

TEST_F(MergeTest, NewSourcesArriveWithFreshStateAndClearedFlags) {
    const std::uint32_t name = shared.createSource();
    shared.sourceOf(name).gain = 0.5f;
    shared.sourceOf(name).unqueued = 2;  // an unqueue before its first block
    shared.listener.gain = 0.25f;
    shared.globals.distanceModel = 0;
    merge();
    ASSERT_EQ(render.sources.getLength(), 1u);
    ASSERT_EQ(render.rendererStates.getLength(), 1u);
    EXPECT_EQ(render.sources[0].gain, 0.5f);
    EXPECT_EQ(render.listener.gain, 0.25f);
    EXPECT_EQ(render.globals.distanceModel, 0);
    EXPECT_FALSE(shared.sources[0].paramsDirty);
    EXPECT_FALSE(shared.sources[0].queueDirty);
    EXPECT_FALSE(shared.sources[0].overwrite_buf);
    EXPECT_EQ(shared.sources[0].unqueued, 0);
    EXPECT_EQ(render.sources[0].unqueued, 0);
    EXPECT_EQ(render.rendererStates[0].direct.filter.cachedChannels, -1);
}

TEST_F(MergeTest, NameReuseKeepsTheRenderRecordInPlace) {
    EXPECT_EQ(shared.createSource(), 1u);
    EXPECT_EQ(shared.createSource(), 2u);
    EXPECT_EQ(shared.createSource(), 3u);
    merge();
    shared.sourceOf(2).markDeleted();
    merge();
    EXPECT_TRUE(render.sources[1].deleted);
    EXPECT_EQ(shared.createSource(), 2u);
    shared.sourceOf(2).pitch = 2.0f;
    render.rendererStates[1].linearHistory[0] = 7.0f;
    render.rendererStates[1].direct.rampRunning = true;
    merge();
    ASSERT_EQ(render.sources.getLength(), 3u);
    EXPECT_FALSE(render.sources[1].deleted);
    EXPECT_EQ(render.sources[1].pitch, 2.0f);
    // A recycled name starts afresh.
    EXPECT_EQ(render.rendererStates[1].linearHistory[0], 0.0f);
    EXPECT_FALSE(render.rendererStates[1].direct.rampRunning);
}

TEST_F(MergeTest, PlayTwiceInOneBlockResetsOnce) {
    const std::uint32_t name = playingSource();
    Source& s = shared.sourceOf(name);
    render.rendererStates[0].linearHistory[0] = 3.0f;
    // Render moved on; the write-back brings the position to the API.
    render.sources[0].buf_index = 1;
    render.sources[0].buf_pointer = 40 << 16;
    writeBackPlayback(render, shared);
    EXPECT_EQ(s.buf_index, 1u);
    EXPECT_TRUE(s.play(s));
    EXPECT_TRUE(s.play(s));
    merge();
    EXPECT_EQ(render.sources[0].buf_index, 0u);
    EXPECT_EQ(render.sources[0].buf_pointer, 0u);
    EXPECT_EQ(render.rendererStates[0].linearHistory[0], 0.0f);
    render.rendererStates[0].linearHistory[0] = 3.0f;
    merge();  // no new state change: history kept
    EXPECT_EQ(render.rendererStates[0].linearHistory[0], 3.0f);
}

TEST_F(MergeTest, SincResamplersAreSetUpForNewSourcesAndResetWhenOneStarts) {
    vell3::src::VELL3SincTable table;
    table.setApproach(Approach::SincMedium);
    const std::uint32_t name = shared.createSource();
    mergePendingParameters(render, shared, Approach::SincMedium, &table);
    SourceRendererState& state = render.rendererStates[0];
    EXPECT_EQ(state.sincMono.taps, 8);
    EXPECT_EQ(state.sincMulti.ring.getCols(), 2u);
    state.sincMono.pushFrame(1.0f);
    state.sincMono.readPhase = 5 << 19;
    state.direct.rampRunning = true;
    Source& s = shared.sourceOf(name);
    Buffer* list[] = {buffers.make(10)};
    ASSERT_TRUE(s.queueBuffers(list, 1));
    mergePendingParameters(render, shared, Approach::SincMedium, &table);
    EXPECT_EQ(state.sincMono.writeCount, 4u);  // not started: kept
    ASSERT_TRUE(s.play(s));
    mergePendingParameters(render, shared, Approach::SincMedium, &table);
    EXPECT_EQ(state.sincMono.writeCount, 3u);
    EXPECT_EQ(state.sincMono.readPhase, 0u);
    EXPECT_EQ(state.sincMono.ring[3], 0.0f);
    EXPECT_FALSE(state.direct.rampRunning);
    // A restart with another approach sets every state up afresh.
    table.setApproach(Approach::SincHigh);
    initialiseRendererStates(render, Approach::SincHigh, &table);
    EXPECT_EQ(state.sincMono.taps, 16);
}

TEST_F(MergeTest, AnApiChangeDuringTheBlockWinsOverTheWriteBack) {
    const std::uint32_t name = playingSource();
    Source& s = shared.sourceOf(name);
    render.sources[0].buf_index = 2;
    EXPECT_TRUE(s.stop(s));  // during the block
    writeBackPlayback(render, shared);
    EXPECT_EQ(s.state, AL_STOPPED);
    EXPECT_EQ(s.buf_index, 0u);
    merge();
    EXPECT_EQ(render.sources[0].state, AL_STOPPED);
}

// The render thread reaches the end of the queue in the same block in which
// the application unqueues two processed buffers.
TEST_F(MergeTest, UnqueueDuringABlockInWhichTheSourceStops) {
    const std::uint32_t name = playingSource();
    Source& s = shared.sourceOf(name);
    render.sources[0].buf_index = 2;
    writeBackPlayback(render, shared);  // the API sees two processed
    block();
    std::uint32_t names[2];
    ASSERT_TRUE(s.unqueueBuffers(2, names));
    EXPECT_EQ(s.buf_index, 0u);
    // During the same block the reader ran off the end.
    Source& r = render.sources[0];
    r.state = AL_STOPPED;
    r.buf_index = 0;
    r.buf_pointer = 0;
    writeBackPlayback(render, shared);
    EXPECT_EQ(s.state, AL_STOPPED);
    EXPECT_EQ(s.buf_index, 0u);  // not below 0
    EXPECT_EQ(s.queue.getLength(), 1u);

    // Without the stop: index 2 in the old queue is index 0 in the new one.
    block();
    EXPECT_EQ(render.sources[0].queue.getLength(), 1u);
}

TEST_F(MergeTest, UnqueueDuringABlockInWhichALoopingSourceWraps) {
    const std::uint32_t name = playingSource(true);
    Source& s = shared.sourceOf(name);
    render.sources[0].buf_index = 2;
    render.sources[0].buf_pointer = 10 << 16;
    writeBackPlayback(render, shared);
    block();
    std::uint32_t names[2];
    ASSERT_TRUE(s.unqueueBuffers(2, names));
    // The reader wrapped back to the first buffer, which is gone now.
    Source& r = render.sources[0];
    r.buf_index = 0;
    r.buf_pointer = 20 << 16;
    writeBackPlayback(render, shared);
    EXPECT_EQ(s.state, AL_PLAYING);
    EXPECT_EQ(s.buf_index, 0u);
    EXPECT_EQ(s.buf_pointer, 0u);
    block();
    EXPECT_EQ(render.sources[0].queue.getLength(), 1u);
    EXPECT_EQ(render.sources[0].buf_index, 0u);

    // A wrap that stays behind the unqueued buffers keeps its position.
    render.sources[0].buf_index = 0;
    render.sources[0].buf_pointer = 5 << 16;
    writeBackPlayback(render, shared);
    EXPECT_EQ(s.buf_pointer, 5u << 16);
}

// A block that ends exactly at the end of a looping queue: the reader has
// not wrapped yet, but the shared record must never name the queue's end.
TEST_F(MergeTest, ALoopingSourceAtTheEndOfItsQueueIsWrittenBackWrapped) {
    struct Case {
        bool looping;
        std::uint32_t index;
        std::uint64_t pointer;
        std::uint32_t wantIndex;
        std::uint64_t wantPointer;
    };
    const Case cases[] = {
        {true, 2, 100u << 16, 0, 0},                     // exactly at the end
        {true, 2, (103u << 16) + 7, 0, (3u << 16) + 7},  // overshoot kept
        {true, 2, 99u << 16, 2, 99u << 16},              // not yet at the end
        {true, 1, 100u << 16, 1, 100u << 16},            // not the last buffer
        {false, 2, 100u << 16, 2, 100u << 16},           // stops on its next read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.looping << " " << c.index << " " << c.pointer);
        const std::uint32_t name = playingSource(c.looping);
        Source& s = shared.sourceOf(name);
        Source& r = render.sources[shared.sources.getLength() - 1];
        ASSERT_EQ(r.queue.getLength(), 3u);
        r.buf_index = c.index;
        r.buf_pointer = c.pointer;
        writeBackPlayback(render, shared);
        EXPECT_EQ(s.buf_index, c.wantIndex);
        EXPECT_EQ(s.buf_pointer, c.wantPointer);
        EXPECT_EQ(s.state, AL_PLAYING);
        // The next merge leaves the render record where it stood: its reader
        // crosses the loop point itself, keeping its history.
        merge();
        EXPECT_EQ(r.buf_index, c.index);
        EXPECT_EQ(r.buf_pointer, c.pointer);
    }
}

// A position the API sets after the wrapped write-back is taken as it is.
TEST_F(MergeTest, AnOffsetSetAfterAWrappedWriteBackReachesTheRenderRecord) {
    const std::uint32_t name = playingSource(true);
    Source& s = shared.sourceOf(name);
    Source& r = render.sources[0];
    r.buf_index = 2;
    r.buf_pointer = 100u << 16;
    writeBackPlayback(render, shared);
    ASSERT_EQ(s.buf_index, 0u);
    ASSERT_TRUE(s.setSampleOffset(0, s));
    merge();
    EXPECT_EQ(r.buf_index, 0u);
    EXPECT_EQ(r.buf_pointer, 0u);
}

TEST_F(MergeTest, ReleasedBuffersWaitUntilNoRenderSourceNamesThem) {
    const std::uint32_t name = playingSource();
    Source& s = shared.sourceOf(name);
    Buffer* first = s.queue[0];
    const std::uint32_t firstName = first->name;
    render.sources[0].buf_index = 1;
    writeBackPlayback(render, shared);
    std::uint32_t names[1];
    ASSERT_TRUE(s.unqueueBuffers(1, names));
    EXPECT_FALSE(first->isInUse());
    buffers.pool.releaseName(firstName, &shared.releaseList);
    // The next merge takes the new queue, then the buffer can go.
    block();
    EXPECT_EQ(render.releaseList.getLength(), 0u);

    // A released buffer that the render copy still names is kept.
    Buffer* stray = buffers.make(10);
    render.sources[0].queue.append() = stray;
    const std::uint32_t strayName = stray->name;
    buffers.pool.releaseName(strayName, &shared.releaseList);
    shared.sourceOf(name).queueDirty = false;
    merge();
    freeReleasedBuffers(render);
    ASSERT_EQ(render.releaseList.getLength(), 1u);
    render.sources[0].queue.setLength(2);
    freeReleasedBuffers(render);
    EXPECT_EQ(render.releaseList.getLength(), 0u);
}

// A deleted source's render record keeps its queue, but a released buffer it
// names is freed after the merge that brought the deletion.
TEST_F(MergeTest, ADeletedSourceDoesNotKeepReleasedBuffers) {
    const std::uint32_t name = playingSource();
    Source& s = shared.sourceOf(name);
    const std::uint32_t firstName = s.queue[0]->name;
    s.markDeleted();
    buffers.pool.releaseName(firstName, &shared.releaseList);
    block();
    EXPECT_TRUE(render.sources[0].deleted);
    EXPECT_EQ(render.releaseList.getLength(), 0u);
}

// A deleted source keeps its queue records, but its static data is no longer
// read: from the next block the application may replace it.
TEST_F(MergeTest, ADeletedSourceNoLongerHoldsStaticData) {
    std::uint32_t bname = 0;
    Source* s = nullptr;
    Buffer* fixed = sourceOnStaticData(&bname, &s);
    EXPECT_TRUE(fixed->isInUse());
    s->markDeleted();
    block();
    EXPECT_EQ(fixed->renderReferences, 0);
    EXPECT_FALSE(fixed->isInUse());
    EXPECT_TRUE(
        replaceBufferData(buffers.pool, bname, AL_FORMAT_MONO16, staticSamples, 8, true, 1.0f)
            .replaced);
}

TEST_F(MergeTest, StaticDataIsCountedForTheBlockThatReadsIt) {
    std::uint32_t bname = 0;
    Source* s = nullptr;
    Buffer* fixed = sourceOnStaticData(&bname, &s);
    EXPECT_EQ(fixed->renderReferences, 1);
    ASSERT_TRUE(s->clearBuffer(*s));  // during the block
    EXPECT_TRUE(fixed->isInUse());    // the render copy reads it this block
    block();
    EXPECT_FALSE(fixed->isInUse());
    EXPECT_TRUE(
        replaceBufferData(buffers.pool, bname, AL_FORMAT_MONO16, staticSamples, 8, true, 1.0f)
            .replaced);
}

TEST_F(MergeTest, DirtySlotsAreCopiedIntoOwnObjects) {
    const std::uint32_t slot = shared.createAuxSlot();
    ASSERT_TRUE(createEffectParameters(shared.auxSlots[slot - 1].value.effect, effect_type::echo));
    shared.auxSlots[slot - 1].value.gain = 0.5f;
    merge();
    ASSERT_EQ(render.auxSlots.getLength(), 1u);
    EXPECT_FALSE(shared.auxSlots[0].isDirty());
    EXPECT_EQ(render.auxSlots[0].gain, 0.5f);
    ASSERT_FALSE(render.auxSlots[0].effect.isNull());
    EXPECT_NE(render.auxSlots[0].effect.get(), shared.auxSlots[0].value.effect.get());
    EffectProcessorParameters* own = render.auxSlots[0].effect.get();
    // Same type: values copied into the render copy's own object.
    shared.auxSlots[0].markDirty();
    merge();
    EXPECT_EQ(render.auxSlots[0].effect.get(), own);
    // Not dirty: nothing copied.
    shared.auxSlots[0].value.gain = 0.1f;
    merge();
    EXPECT_EQ(render.auxSlots[0].gain, 0.5f);
    // Effect removed.
    shared.auxSlots[0].value.effect.reset();
    shared.auxSlots[0].markDirty();
    merge();
    EXPECT_TRUE(render.auxSlots[0].effect.isNull());
    // Deleted, and a send-auto flag cleared: both carried over.
    shared.auxSlots[0].value.deleted = true;
    shared.auxSlots[0].value.auxiliarySendAuto = false;
    shared.auxSlots[0].markDirty();
    merge();
    EXPECT_TRUE(render.auxSlots[0].deleted);
    EXPECT_FALSE(render.auxSlots[0].auxiliarySendAuto);
}

}  // namespace
