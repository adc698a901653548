/*
 * Drives Source records directly, without a mixer: buffers are queued, a state or position is
 * written into the fields, one method is called, and its result is checked together with the
 * fields it may have touched. Methods that depend on what is being played take a second Source as
 * the playback record, which can be the record itself. Two things are followed throughout:
 * overwrite_buf, which marks a state or position change for mergeFrom to pick up, and
 * queueRefCount, which has to return to zero once a queue lets its buffers go.
 */
#include "quorl/source.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_buffers.h"

namespace {

using namespace quorl;

// The test framework builds a new fixture for each test, so source starts with an empty queue
// every time.
class SourceTest : public ::testing::Test {
protected:
    Source source;
    test::TestBuffers buffers;

    // A failed ASSERT returns from this helper only; the calling test goes on with whatever the
    // queue then holds.
    void queue(std::initializer_list<Buffer*> list) {
        std::vector<Buffer*> v(list);
        ASSERT_TRUE(source.queueBuffers(v.data(), static_cast<std::uint32_t>(v.size())));
    }
};

TEST_F(SourceTest, DefaultsOfANewRecord) {
    source.setDefaults();
    EXPECT_EQ(source.gain, 1.0f);
    EXPECT_EQ(source.maxDistance, 3.4028235e38f);
    EXPECT_FLOAT_EQ(source.coneInnerAngle, 3.1415927f);
    // NaN compares unequal to everything, itself included, so these two angles need isnan rather
    // than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(source.stereoAngles[0]));
    EXPECT_TRUE(std::isnan(source.stereoAngles[1]));
    EXPECT_FALSE(source.stereoAnglesSet);
    EXPECT_EQ(source.orientationAt[2], -1.0f);
    EXPECT_EQ(source.orientationUp[1], 1.0f);
    EXPECT_EQ(source.directFilter.type, 0);
    EXPECT_EQ(source.state, AL_INITIAL);
    EXPECT_EQ(source.type, AL_UNDETERMINED);
    EXPECT_TRUE(source.paramsDirty);
    EXPECT_TRUE(source.queueDirty);
    EXPECT_TRUE(source.overwrite_buf);
    EXPECT_FALSE(source.deleted);
}

TEST_F(SourceTest, AuxSendsFillUpToTheIndex) {
    vell3::gf::FilterParameters lowPass;
    lowPass.setType(vell3::gf::FilterParameters::kLowPass);
    lowPass.gainHF = 0.25f;
    source.paramsDirty = false;
    // The arguments are slot, index, filter name and filter. Index 2 on an empty list makes it
    // three entries long, and the two skipped ones get defaults: slot 0, no filter name and unit
    // gain.
    EXPECT_TRUE(source.setAuxSend(3, 2, 7, lowPass));
    ASSERT_EQ(source.sends.getLength(), 3u);
    EXPECT_EQ(source.sends[0].slot, 0u);
    EXPECT_EQ(source.sends[1].filterName, 0u);
    EXPECT_EQ(source.sends[1].filter.gainLF, 1.0f);
    EXPECT_EQ(source.sends[2].slot, 3u);
    EXPECT_EQ(source.sends[2].filterName, 7u);
    EXPECT_EQ(source.sends[2].filter.gainHF, 0.25f);
    EXPECT_TRUE(source.paramsDirty);
}

// Each transition judged on the record's own state, as the API does without
// suspension.
TEST_F(SourceTest, StateTable) {
    Buffer* b = buffers.make(100);
    struct Case {
        const char* what;
        std::int32_t from;
        bool queued;
        bool (Source::*call)(const Source&) noexcept;
        bool changes;
        std::int32_t to;
        bool positionZero;
        bool setsOverwrite;
    };
    // Restarting a playing source, stopping and rewinding go back to the start. Playing a paused
    // or stopped source leaves the position as it is, and so does a pause, which is also the one
    // successful change that doesn't raise overwrite_buf. Calls that change nothing return false
    // and leave state, position and flag alone.
    const Case cases[] = {
        {"play empty", AL_INITIAL, false, &Source::play, false, AL_INITIAL, false, false},
        {"play playing restarts", AL_PLAYING, true, &Source::play, true, AL_PLAYING, true, true},
        {"play paused continues", AL_PAUSED, true, &Source::play, true, AL_PLAYING, false, true},
        {"play stopped", AL_STOPPED, true, &Source::play, true, AL_PLAYING, false, true},
        {"stop playing", AL_PLAYING, true, &Source::stop, true, AL_STOPPED, true, true},
        {"stop paused", AL_PAUSED, true, &Source::stop, true, AL_STOPPED, true, true},
        {"stop initial", AL_INITIAL, true, &Source::stop, false, AL_INITIAL, false, false},
        {"stop stopped", AL_STOPPED, true, &Source::stop, false, AL_STOPPED, false, false},
        {"rewind playing", AL_PLAYING, true, &Source::rewind, true, AL_INITIAL, true, true},
        {"rewind paused", AL_PAUSED, true, &Source::rewind, true, AL_INITIAL, true, true},
        {"rewind stopped", AL_STOPPED, true, &Source::rewind, true, AL_INITIAL, true, true},
        {"rewind initial", AL_INITIAL, true, &Source::rewind, false, AL_INITIAL, false, false},
        {"pause playing", AL_PLAYING, true, &Source::pause, true, AL_PAUSED, false, false},
        {"pause paused", AL_PAUSED, true, &Source::pause, false, AL_PAUSED, false, false},
        {"pause stopped", AL_STOPPED, true, &Source::pause, false, AL_STOPPED, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source s;
        if (c.queued) {
            // Two entries make index 1 a valid position; one buffer can stand in a queue twice.
            Buffer* list[] = {b, b};
            ASSERT_TRUE(s.queueBuffers(list, 2));
        }
        // The fields are written directly, so each row starts from the same place: second buffer,
        // frame 5, flag down. A reset or a raised flag is then visible even for states in which
        // the position would normally be 0 already.
        s.state = c.from;
        s.buf_index = 1;
        s.buf_pointer = 5 << 16;
        s.overwrite_buf = false;
        // The record is passed as its own playback record, so the transition is judged on the
        // state set above.
        EXPECT_EQ((s.*c.call)(s), c.changes);
        EXPECT_EQ(s.state, c.to);
        EXPECT_EQ(s.overwrite_buf, c.setsOverwrite);
        if (c.positionZero) {
            EXPECT_EQ(s.buf_index, 0u);
            EXPECT_EQ(s.buf_pointer, 0u);
        } else {
            EXPECT_EQ(s.buf_index, 1u);
            EXPECT_EQ(s.buf_pointer, 5u << 16);
        }
        s.markDeleted();
    }
    // Each queued row took counts on this one buffer, and markDeleted must have given all of them
    // back.
    EXPECT_EQ(b->queueRefCount, 0);
}

TEST_F(SourceTest, QueueingChecksEveryBufferFirst) {
    Buffer* mono8 = buffers.make(10, AL_FORMAT_MONO8);
    Buffer* mono16 = buffers.make(10, AL_FORMAT_MONO16);
    Buffer* mono16b = buffers.make(10, AL_FORMAT_MONO16);
    Buffer* otherRate = buffers.make(10, AL_FORMAT_MONO16, 22050.0f);
    // Two formats in one call to an empty queue.
    Buffer* mixed[] = {mono16, mono8};
    // With nothing queued yet, the buffers of one call are still checked against each other. The
    // first one would be acceptable alone, but it is neither queued nor counted.
    EXPECT_FALSE(source.queueBuffers(mixed, 2));
    EXPECT_EQ(source.queue.getLength(), 0u);
    EXPECT_EQ(mono16->queueRefCount, 0);
    // Lowered first, so that the check below shows the successful call raising it.
    source.queueDirty = false;
    queue({mono16, mono16b});
    EXPECT_EQ(source.type, AL_STREAMING);
    EXPECT_TRUE(source.queueDirty);
    EXPECT_EQ(mono16->queueRefCount, 1);
    Buffer* bad[] = {mono16b, mono8};
    // The valid first buffer isn't taken when the second has another format: the queue stays at
    // two and mono16b keeps its single count.
    EXPECT_FALSE(source.queueBuffers(bad, 2));
    Buffer* rate[] = {otherRate};
    EXPECT_FALSE(source.queueBuffers(rate, 1));
    EXPECT_EQ(source.queue.getLength(), 2u);
    EXPECT_EQ(mono16b->queueRefCount, 1);
    source.markDeleted();
}

TEST_F(SourceTest, UnqueueLimits) {
    Buffer* a = buffers.make(10);
    Buffer* b = buffers.make(10);
    Buffer* c = buffers.make(10);
    queue({a, b, c});
    std::uint32_t names[4] = {};
    // Playing with none processed: refused, nothing changed.
    source.state = AL_PLAYING;
    source.buf_index = 0;
    EXPECT_FALSE(source.unqueueBuffers(1, names));
    // Removing zero buffers succeeds even when none is processed, while a negative count is
    // refused.
    EXPECT_TRUE(source.unqueueBuffers(0, names));
    EXPECT_FALSE(source.unqueueBuffers(-1, names));
    // Two processed.
    source.buf_index = 2;
    source.buf_pointer = 3 << 16;
    EXPECT_FALSE(source.unqueueBuffers(3, names));
    // While playing, buf_index is the number of processed buffers. Taking two moves the current
    // buffer from index 2 to 0, and its position of 3 frames is kept so that playback can go on
    // inside it.
    EXPECT_TRUE(source.unqueueBuffers(2, names));
    EXPECT_EQ(names[0], a->name);
    EXPECT_EQ(names[1], b->name);
    EXPECT_EQ(source.buf_index, 0u);
    EXPECT_EQ(source.buf_pointer, 3u << 16);
    EXPECT_EQ(source.unqueued, 2);
    EXPECT_EQ(a->queueRefCount, 0);
    EXPECT_EQ(c->queueRefCount, 1);
    ASSERT_EQ(source.queue.getLength(), 1u);
    EXPECT_EQ(source.queue[0], c);
    // A stale index beyond the queue never lets more than the queue go.
    source.buf_index = 5;
    EXPECT_FALSE(source.unqueueBuffers(2, names));
    // Stopped: any number up to the queue length; the current buffer goes too.
    source.state = AL_STOPPED;
    source.buf_index = 0;
    // The queue is now c, a, b, since the earlier unqueue released a and b. That makes three the
    // limit and four one too many.
    queue({a, b});
    EXPECT_FALSE(source.unqueueBuffers(4, names));
    EXPECT_TRUE(source.unqueueBuffers(3, names));
    EXPECT_EQ(names[0], c->name);
    EXPECT_EQ(names[2], b->name);
    EXPECT_EQ(source.queue.getLength(), 0u);
    // The buffer this position belonged to has left the queue, so the 3 frames are cleared. The
    // unqueued counter stays at the 2 from the playing case: this removal, made with buf_index 0,
    // adds nothing.
    EXPECT_EQ(source.buf_pointer, 0u);
    EXPECT_EQ(source.unqueued, 2);
}

// The most buffers each state lets go, with one of three processed: a
// paused source holds on to its current buffer like a playing one.
TEST_F(SourceTest, UnqueueLimitFollowsTheState) {
    struct Case {
        std::int32_t state;
        std::int32_t most;
    };
    const Case cases[] = {{AL_PLAYING, 1}, {AL_PAUSED, 1}, {AL_STOPPED, 3}, {AL_INITIAL, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        Source s;
        Buffer* list[] = {buffers.make(10), buffers.make(10), buffers.make(10)};
        ASSERT_TRUE(s.queueBuffers(list, 3));
        s.state = k.state;
        s.buf_index = 1;
        std::uint32_t names[3] = {};
        // One more than the limit is refused as a whole, not cut down to the limit: all three
        // buffers stay queued.
        EXPECT_FALSE(s.unqueueBuffers(k.most + 1, names));
        EXPECT_EQ(s.queue.getLength(), 3u);
        EXPECT_TRUE(s.unqueueBuffers(k.most, names));
        EXPECT_EQ(s.queue.getLength(), static_cast<std::uint32_t>(3 - k.most));
        EXPECT_EQ(names[0], list[0]->name);
    }
}

// The merge reports a start only for a new state that is playing: a stop,
// rewind or pause (or an offset on one of those) restarts nothing.
TEST_F(SourceTest, MergeReportsAStartOnlyForANewPlayingState) {
    struct Case {
        std::int32_t state;
        bool changed;  // the shared record's state-changed flag
        bool started;
    };
    const Case cases[] = {{AL_PLAYING, true, true},
                          {AL_PLAYING, false, false},
                          {AL_PAUSED, true, false},
                          {AL_STOPPED, true, false},
                          {AL_INITIAL, true, false}};
    Buffer* a = buffers.make(10);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        SCOPED_TRACE(k.changed);
        Source shared;
        Buffer* list[] = {a};
        ASSERT_TRUE(shared.queueBuffers(list, 1));
        Source render;
        render.mergeFrom(shared);  // both in step, nothing pending
        shared.state = k.state;
        shared.buf_pointer = 3u << 16;
        shared.overwrite_buf = k.changed;
        // The return value needs both the raised flag and AL_PLAYING. The state itself is copied
        // in every row, even in the second, where the flag is down. The merge also lowers the
        // shared flag, so one change is reported once.
        EXPECT_EQ(render.mergeFrom(shared), k.started);
        EXPECT_EQ(render.state, k.state);
        EXPECT_FALSE(shared.overwrite_buf);
        shared.markDeleted();
    }
}

TEST_F(SourceTest, BufferPropertyNeedsAStoppedOrInitialPlaybackState) {
    Buffer* a = buffers.make(10);
    Buffer* b = buffers.make(20);
    queue({a});
    Source playback;
    // The playback record decides here: source itself is still in its initial state, yet both
    // calls are refused.
    playback.state = AL_PLAYING;
    EXPECT_FALSE(source.setBuffer(playback, b));
    EXPECT_FALSE(source.clearBuffer(playback));
    playback.state = AL_STOPPED;
    // A null buffer is refused even when stopped; emptying the queue is the work of clearBuffer.
    EXPECT_FALSE(source.setBuffer(playback, nullptr));
    source.buf_index = 1;
    source.overwrite_buf = false;
    EXPECT_TRUE(source.setBuffer(playback, b));
    EXPECT_EQ(source.type, AL_STATIC);
    // The state is taken over from the playback record, as source was in its initial state before
    // the call.
    EXPECT_EQ(source.state, AL_STOPPED);
    EXPECT_EQ(source.buf_index, 0u);
    EXPECT_TRUE(source.overwrite_buf);
    EXPECT_EQ(a->queueRefCount, 0);
    EXPECT_EQ(b->queueRefCount, 1);
    Buffer* more[] = {a};
    EXPECT_FALSE(source.queueBuffers(more, 1));  // static sources refuse queueing
    EXPECT_TRUE(source.setBuffer(playback, b));  // the same buffer again keeps one count
    EXPECT_EQ(b->queueRefCount, 1);
    playback.state = AL_INITIAL;
    EXPECT_TRUE(source.clearBuffer(playback));
    EXPECT_EQ(source.type, AL_UNDETERMINED);
    EXPECT_EQ(source.state, AL_INITIAL);
    EXPECT_EQ(source.queue.getLength(), 0u);
    EXPECT_EQ(b->queueRefCount, 0);
}

TEST_F(SourceTest, Offsets) {
    // A stereo 16-bit frame takes 4 bytes, so the two buffers hold 400 and 200 bytes. Together
    // that is 150 frames, 600 bytes or 0.15 seconds at this rate.
    Buffer* a = buffers.make(100, AL_FORMAT_STEREO16, 1000.0f);
    Buffer* b = buffers.make(50, AL_FORMAT_STEREO16, 1000.0f);
    Source playback;
    playback.state = AL_PLAYING;
    EXPECT_FALSE(source.setSampleOffset(0, playback));  // empty queue
    queue({a, b});
    source.overwrite_buf = false;
    EXPECT_FALSE(source.setSampleOffset(150, playback));  // the total is refused
    EXPECT_FALSE(source.overwrite_buf);
    // 149 less the 100 frames of the first buffer leaves frame 49 of the second. The state also
    // becomes that of the playback record.
    EXPECT_TRUE(source.setSampleOffset(149, playback));  // one less lands in the last buffer
    EXPECT_EQ(source.buf_index, 1u);
    EXPECT_EQ(source.frameIndex(), 49u);
    EXPECT_EQ(source.state, AL_PLAYING);
    EXPECT_TRUE(source.overwrite_buf);
    EXPECT_EQ(source.getSampleOffset(), 149u);
    EXPECT_DOUBLE_EQ(source.getSecondOffset(), 0.149);
    EXPECT_EQ(source.getByteOffset(), 400u + 49u * 4u);
    // A byte offset inside a frame is rounded down: 401 / 4 gives frame 100, the first of the
    // second buffer.
    EXPECT_TRUE(source.setByteOffset(401, playback));
    EXPECT_EQ(source.buf_index, 1u);
    EXPECT_EQ(source.frameIndex(), 0u);
    // 600 / 4 is 150 frames, which is the total and so already out of range.
    EXPECT_FALSE(source.setByteOffset(600, playback));
    EXPECT_TRUE(source.setSecondOffset(0.0996, playback));  // 99.6 + 0.5 -> 100
    EXPECT_EQ(source.buf_index, 1u);
    EXPECT_EQ(source.frameIndex(), 0u);
    // Converting NaN, infinity or an oversized double to an integer is undefined in C++, so such
    // offsets have to be refused before any conversion.
    EXPECT_FALSE(source.setSecondOffset(NAN, playback));
    EXPECT_FALSE(source.setSecondOffset(INFINITY, playback));
    EXPECT_FALSE(source.setSecondOffset(1e30, playback));
    source.buf_index = 7;  // past the queue
    EXPECT_EQ(source.getByteOffset(), 0u);
}

TEST_F(SourceTest, SendListAndQueueAreCopiedOnAssignment) {
    Buffer* a = buffers.make(10);
    queue({a});
    source.setAuxSend(1, 1, 0, vell3::gf::FilterParameters());
    Source copy;
    copy = source;
    EXPECT_EQ(copy.sends.getLength(), 2u);
    EXPECT_EQ(copy.queue.getLength(), 1u);
    EXPECT_EQ(a->queueRefCount, 1);  // copies never count
    copy.setDefaults();
    EXPECT_EQ(copy.sends.getLength(), 0u);
    // A capacity of zero means the storage itself is given up, not just the length reset.
    EXPECT_EQ(copy.queue.getCapacity(), 0u);
    source.markDeleted();
    // Exactly zero also shows that resetting the copy took no count away: otherwise this release
    // would go below zero.
    EXPECT_EQ(a->queueRefCount, 0);
}

}  // namespace
