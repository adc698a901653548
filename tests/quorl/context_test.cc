/*
 * Checks how a Context moves changes between its three parameter blocks. API edits go to shared,
 * or to deferred while suspended, and a merge carries shared into render. The first suspend fills
 * deferred from shared, the last process folds it back, and one more merge is needed before render
 * shows the result. Everything runs on one thread, so each merge stands for the start of a render
 * block and the tests take no locks themselves.
 */
#include "quorl/context.h"

#include <gtest/gtest.h>

#include "quorl/effect_factory.h"
#include "quorl/parameter_merge.h"
#include "test_buffers.h"

namespace {

using namespace quorl;

class ContextTest : public ::testing::Test {
protected:
    // Declared before the context so that it is destroyed after it: queues in the context may
    // still refer to these buffers.
    test::TestBuffers buffers;
    Context context{1};

    // Only render and shared take part. Edits in deferred therefore stay invisible here until a
    // process has folded them into shared.
    void merge() {
        mergePendingParameters(context.render, context.shared, vell3::src::Approach::Off, nullptr);
    }
};

TEST_F(ContextTest, FilterOrderGivenAtCreationWins) {
    EXPECT_EQ(context.getFilterOrder(), 1);
    Context second(2);
    EXPECT_EQ(second.getFilterOrder(), 2);
    // The three values fit together: 48000 / 256 = 187.5 blocks per second.
    context.setOutputFormat(48000.0, 187.5, 256);
    EXPECT_EQ(context.getFrequency(), 48000.0);
    EXPECT_EQ(context.getRefresh(), 187.5);
    EXPECT_EQ(context.getBlockSize(), 256);
}

TEST_F(ContextTest, ChangesWhileSuspendedAppearAfterTheLastProcess) {
    const std::uint32_t name = context.shared.createSource();
    merge();
    context.suspendWith(true);
    // Brings the nesting to two levels, so the first process below must leave the context
    // suspended and only the second one folds back.
    context.suspendWith(true);
    EXPECT_TRUE(context.suspendUsed);
    ASSERT_TRUE(context.isSuspended());
    ContextParameters& api = context.apiParameters();
    EXPECT_EQ(&api, &context.deferred);
    api.sourceOf(name).gain = 0.5f;
    // The gain was written straight into the field, so the source has to be marked by hand. The
    // listener gain below arrives without such a mark.
    api.sourceOf(name).paramsDirty = true;
    api.listener.gain = 0.25f;
    const std::uint32_t created = api.createSource();  // only in the deferred copy
    EXPECT_EQ(created, 2u);
    merge();
    // Still the default of 1.0, although a merge ran after the edit to 0.5.
    EXPECT_EQ(context.render.sources[0].gain, 1.0f);
    EXPECT_EQ(context.render.listener.gain, 1.0f);
    context.processWith(true);
    EXPECT_TRUE(context.isSuspended());
    merge();
    EXPECT_EQ(context.render.sources[0].gain, 1.0f);
    context.processWith(true);
    EXPECT_FALSE(context.isSuspended());
    merge();
    EXPECT_EQ(context.render.sources[0].gain, 0.5f);
    EXPECT_EQ(context.render.listener.gain, 0.25f);
    // The source created while suspended came across too: one from before plus one new.
    EXPECT_EQ(context.render.sources.getLength(), 2u);
    context.processWith(true);  // without a suspend: nothing
    EXPECT_FALSE(context.isSuspended());
}

// Only the first level copies the shared block: a nested suspend keeps what
// was changed since the first one.
TEST_F(ContextTest, NestedSuspendKeepsTheEditsMadeBeforeIt) {
    const std::uint32_t name = context.shared.createSource();
    merge();
    context.suspendWith(true);
    context.apiParameters().sourceOf(name).pitch = 2.0f;
    context.apiParameters().sourceOf(name).paramsDirty = true;
    context.apiParameters().listener.gain = 0.5f;
    context.suspendWith(true);
    // Looks at deferred before any process, so a failure here points at the nested suspend and not
    // at the fold-back.
    EXPECT_EQ(context.deferred.sourceOf(name).pitch, 2.0f);
    EXPECT_EQ(context.deferred.listener.gain, 0.5f);
    context.processWith(true);
    context.processWith(true);
    merge();
    EXPECT_EQ(context.render.sources[0].pitch, 2.0f);
    EXPECT_EQ(context.render.listener.gain, 0.5f);
}

// Slot changes and slots created while suspended reach the render copy at
// the block after the last process, and not before.
TEST_F(ContextTest, SlotChangesWhileSuspendedReachTheRendererAfterProcess) {
    const std::uint32_t slot = context.shared.createAuxSlot();
    merge();
    ASSERT_EQ(context.render.auxSlots.getLength(), 1u);
    context.suspendWith(true);
    ContextParameters& api = context.apiParameters();
    // Slot names start at 1 and the array at 0, so slot 1 is element 0.
    api.auxSlots[slot - 1].value.gain = 0.25f;
    api.auxSlots[slot - 1].value.auxiliarySendAuto = false;
    ASSERT_TRUE(createEffectParameters(api.auxSlots[slot - 1].value.effect, effect_type::echo));
    // The edits above went directly into the value, so the slot is marked by hand. The fold-back
    // has to clear this mark, which is checked after the process.
    api.auxSlots[slot - 1].markDirty();
    const std::uint32_t created = api.createAuxSlot();
    // This slot is not marked, yet its gain of 0.75 is expected in the render copy: a slot created
    // while suspended must travel with its values.
    api.auxSlots[created - 1].value.gain = 0.75f;
    merge();
    EXPECT_EQ(context.render.auxSlots[0].gain, 1.0f);
    EXPECT_TRUE(context.render.auxSlots[0].effect.isNull());
    EXPECT_EQ(context.render.auxSlots.getLength(), 1u);
    context.processWith(true);
    EXPECT_FALSE(context.deferred.auxSlots[slot - 1].isDirty());
    merge();
    ASSERT_EQ(context.render.auxSlots.getLength(), 2u);
    EXPECT_EQ(context.render.auxSlots[0].gain, 0.25f);
    EXPECT_FALSE(context.render.auxSlots[0].auxiliarySendAuto);
    ASSERT_FALSE(context.render.auxSlots[0].effect.isNull());
    EXPECT_EQ(context.render.auxSlots[0].effect->type, effect_type::echo);
    EXPECT_EQ(context.render.auxSlots[1].gain, 0.75f);
}

TEST_F(ContextTest, SuspensionSwitchedOffMeanwhileStillFoldsBack) {
    const std::uint32_t name = context.shared.createSource();
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        context.suspendWith(true);
        Source& d = context.apiParameters().sourceOf(name);
        // The passes use 1.5 and 2.5, so the second cannot succeed on a pitch left over from the
        // first.
        d.pitch = 1.5f + static_cast<float>(variant);
        d.paramsDirty = true;
        // The setting goes off before the application processes (or suspends
        // again): nothing changed while suspended may be lost.
        if (variant == 0) {
            context.processWith(false);
        } else {
            // With the setting off, a suspend during a suspension ends it and folds back instead
            // of adding a level.
            context.suspendWith(false);
        }
        EXPECT_FALSE(context.isSuspended());
        EXPECT_EQ(context.shared.sourceOf(name).pitch, 1.5f + static_cast<float>(variant));
    }
    // With the setting off, suspend only sets the flag.
    context.suspendWith(false);
    EXPECT_FALSE(context.isSuspended());
    EXPECT_EQ(&context.apiParameters(), &context.shared);
}

TEST_F(ContextTest, PauseOnTheSharedRecordWorksWhileSuspended) {
    const std::uint32_t name = context.shared.createSource();
    Source& s = context.shared.sourceOf(name);
    Buffer* list[] = {buffers.make(100)};
    ASSERT_TRUE(s.queueBuffers(list, 1));
    ASSERT_TRUE(s.play(s));
    merge();
    context.suspendWith(true);
    Source& d = context.deferred.sourceOf(name);
    // No state change is pending in the deferred record, which is what leaves the shared one as
    // the playback record.
    EXPECT_FALSE(d.overwrite_buf);
    // The playback record is the shared one: pause changes it directly.
    ASSERT_TRUE(s.pause(s));
    merge();
    EXPECT_EQ(context.render.sources[0].state, AL_PAUSED);
    // Play goes to the deferred record and waits for process.
    ASSERT_TRUE(d.play(s));
    // The call changes the deferred record but takes the shared one as the playback state to judge
    // by. The merge therefore still finds the source paused.
    merge();
    EXPECT_EQ(context.render.sources[0].state, AL_PAUSED);
    context.processWith(true);
    merge();
    EXPECT_EQ(context.render.sources[0].state, AL_PLAYING);
}

TEST_F(ContextTest, PlaybackRecordFollowsTheSuspensionAndPendingChanges) {
    const std::uint32_t name = context.shared.createSource();
    EXPECT_EQ(&context.playbackRecord(name), &context.shared.sourceOf(name));
    context.suspendWith(true);
    // Being suspended is not enough to switch records: the deferred one takes over only with a
    // pending state change, or when the source has no shared record.
    EXPECT_EQ(&context.playbackRecord(name), &context.shared.sourceOf(name));
    context.deferred.sourceOf(name).overwrite_buf = true;  // e.g. an offset set while suspended
    EXPECT_EQ(&context.playbackRecord(name), &context.deferred.sourceOf(name));
    const std::uint32_t created = context.deferred.createSource();
    // Here overwrite_buf was not set by the test; the source simply does not exist in shared yet.
    // After the process it does, and the shared record is used again.
    EXPECT_EQ(&context.playbackRecord(created), &context.deferred.sourceOf(created));
    context.processWith(true);
    EXPECT_EQ(&context.playbackRecord(created), &context.shared.sourceOf(created));
}

TEST_F(ContextTest, DestroyingReleasesQueueReferencesAndReleaseLists) {
    Buffer* queued = buffers.make(10);
    // Kept separately because the last check needs the name after the record has been released.
    const std::uint32_t queuedName = queued->name;
    const std::uint32_t name = context.shared.createSource();
    Buffer* list[] = {queued};
    ASSERT_TRUE(context.shared.sourceOf(name).queueBuffers(list, 1));
    Buffer* replaced = buffers.make(10);
    // The record leaves the pool and now hangs on the list alone, so the context has to dispose of
    // it.
    buffers.pool.releaseName(replaced->name, &context.shared.releaseList);
    Buffer* deferredOld = buffers.make(10);
    merge();
    context.suspendWith(true);
    // Released during the suspension, so this record sits in the deferred list and no process ever
    // moves it on.
    buffers.pool.releaseName(deferredOld->name, &context.deferred.releaseList);
    EXPECT_TRUE(queued->isInUse());
    // Called while still suspended: it must drop the queue reference and empty the lists of all
    // three blocks without a process first.
    context.releaseSceneResources();
    EXPECT_FALSE(queued->isInUse());
    EXPECT_EQ(context.shared.releaseList.getLength(), 0u);
    EXPECT_EQ(context.render.releaseList.getLength(), 0u);
    EXPECT_EQ(context.deferred.releaseList.getLength(), 0u);
    buffers.pool.releaseName(queuedName, nullptr);
    EXPECT_FALSE(buffers.pool.isValidName(queuedName));
    context.releaseSceneResources();  // once only
}

}  // namespace
