/*
 * Exercises the table of buffer names and the upload functions built on it, with no device and no
 * render thread. A name is a one-based slot number, and an upload puts a Buffer record under it;
 * the deferred variant hands the record it replaces to a ReleaseList. Sources and render blocks
 * are imitated by setting the reference counters on a record by hand, and the tests then check
 * which counters keep a buffer in use.
 */
#include "quorl/buffer_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quorl/al_values.h"
#include "slib/exceptions.h"

namespace {

TEST(BufferPool, NamesAreReusedLowestFirst) {
    quorl::BufferPool pool;
    EXPECT_EQ(pool.createBuffer(), 1u);
    EXPECT_EQ(pool.createBuffer(), 2u);
    EXPECT_EQ(pool.createBuffer(), 3u);
    EXPECT_FALSE(pool.isValidName(0));
    EXPECT_FALSE(pool.isValidName(4));
    pool.releaseName(2, nullptr);
    EXPECT_FALSE(quorl::isValidBufferName(pool, 2));
    EXPECT_TRUE(quorl::isValidBufferName(pool, 3));
    // The slots now hold 1, free, 3, so the gap at 2 is filled before the table grows to 4.
    EXPECT_EQ(pool.createBuffer(), 2u);
    EXPECT_EQ(pool.bufferOf(2), nullptr);  // born empty again
    EXPECT_EQ(pool.createBuffer(), 4u);    // no free slot: count + 1
    EXPECT_EQ(pool.getSlotCount(), 4u);
    // Two free names: the lowest first, the first name included.
    pool.releaseName(3, nullptr);
    pool.releaseName(1, nullptr);
    // Name 3 was released before 1, so handing names out in order of release would give 3 here and
    // fail.
    EXPECT_EQ(pool.createBuffer(), 1u);
    EXPECT_EQ(pool.createBuffer(), 3u);
    EXPECT_EQ(pool.getSlotCount(), 4u);
}

TEST(BufferPool, UploadCopiesOrKeepsTheCallersMemory) {
    quorl::BufferPool pool;
    const std::uint32_t name = pool.createBuffer();
    std::vector<std::int16_t> samples{1, 2, 3, 4};
    // The 8 is a size in bytes: mono 16-bit takes 2 bytes per frame, so 8 / 2 = 4 frames. The flag
    // after it asks for a private copy.
    auto r =
        quorl::replaceBufferData(pool, name, AL_FORMAT_MONO16, samples.data(), 8, true, 22050.0f);
    EXPECT_TRUE(r.nameValid);
    EXPECT_TRUE(r.replaced);
    quorl::Buffer* copied = pool.bufferOf(name);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(static_cast<const void*>(copied->data), static_cast<const void*>(samples.data()));
    EXPECT_EQ(copied->frames, 4u);
    EXPECT_EQ(copied->frequency, 22050.0f);

    r = quorl::replaceBufferData(pool, name, AL_FORMAT_MONO16, samples.data(), 8, false, 44100.0f);
    EXPECT_TRUE(r.replaced);
    // Fetched again instead of using the earlier pointer, because a replacement can put a
    // different record under the same name.
    quorl::Buffer* fixed = pool.bufferOf(name);
    EXPECT_EQ(static_cast<const void*>(fixed->data), static_cast<const void*>(samples.data()));
    samples[0] = 99;  // later changes to static memory are heard
    EXPECT_EQ(reinterpret_cast<const std::int16_t*>(fixed->data)[0], 99);
    pool.releaseName(name, nullptr);  // never frees the caller's memory
    EXPECT_EQ(samples[3], 4);
}

TEST(BufferPool, InvalidNamesAndBuffersInUseAreRefused) {
    quorl::BufferPool pool;
    std::int16_t samples[4] = {};
    // The table has no slots yet, so name 1 is unknown. The result keeps this case apart from a
    // known name whose buffer is busy, which reports nameValid but not replaced.
    auto r = quorl::replaceBufferData(pool, 1, AL_FORMAT_MONO16, samples, 8, true, 1.0f);
    EXPECT_FALSE(r.nameValid);
    EXPECT_FALSE(r.replaced);

    const std::uint32_t name = pool.createBuffer();
    quorl::replaceBufferData(pool, name, AL_FORMAT_MONO16, samples, 8, true, 1.0f);
    quorl::Buffer* old = pool.bufferOf(name);
    // Stands in for one entry in a source's queue.
    old->queueRefCount = 1;
    // The format differs from the stored one, so a refused upload that still touched the record
    // would show in the format check below.
    r = quorl::replaceBufferData(pool, name, AL_FORMAT_STEREO16, samples, 8, true, 1.0f);
    EXPECT_TRUE(r.nameValid);
    EXPECT_FALSE(r.replaced);
    EXPECT_EQ(pool.bufferOf(name), old);
    EXPECT_EQ(old->format, AL_FORMAT_MONO16);
    old->queueRefCount = 0;
}

TEST(BufferPool, StaticDataStaysInUseForTheBlockThatMayReadIt) {
    quorl::BufferPool pool;
    std::int16_t samples[4] = {};
    const std::uint32_t name = pool.createBuffer();
    quorl::replaceBufferData(pool, name, AL_FORMAT_MONO16, samples, 8, false, 1.0f);
    quorl::Buffer* buffer = pool.bufferOf(name);
    buffer->queueRefCount = 1;
    // The snapshot records the queue count of 1, which keeps the buffer in use after the live
    // count drops to 0. The next snapshot records 0 and ends the hold.
    pool.snapshotReferences();  // top of a block: queued
    buffer->queueRefCount = 0;  // unqueued during the block
    EXPECT_TRUE(buffer->isInUse());
    pool.snapshotReferences();  // next block
    EXPECT_FALSE(buffer->isInUse());
    buffer->renderReferences = 1;  // the render copy still names it
    EXPECT_TRUE(buffer->isInUse());
    buffer->renderReferences = 0;

    // Own data is never held back by the snapshot: it goes through a release
    // list instead.
    const std::uint32_t own = pool.createBuffer();
    quorl::replaceBufferData(pool, own, AL_FORMAT_MONO16, samples, 8, true, 1.0f);
    quorl::Buffer* copy = pool.bufferOf(own);
    copy->refSnapshot = 1;
    copy->renderReferences = 1;
    // Both counters that hold static data are set, but the queue count is 0, and for own data only
    // that one counts.
    EXPECT_FALSE(copy->isInUse());
}

TEST(BufferPool, ReplacementWithAContextGoesThroughTheReleaseList) {
    quorl::BufferPool pool;
    quorl::ReleaseList released;
    std::int16_t samples[4] = {};
    const std::uint32_t name = pool.createBuffer();
    quorl::replaceBufferDataDeferred(pool, name, AL_FORMAT_MONO16, samples, 8, true, 1.0f,
                                     released);
    // The name had no record before its first upload, so there was nothing to release.
    EXPECT_EQ(released.getLength(), 0u);
    quorl::Buffer* first = pool.bufferOf(name);
    auto r = quorl::replaceBufferDataDeferred(pool, name, AL_FORMAT_MONO16, samples, 8, true, 1.0f,
                                              released);
    EXPECT_TRUE(r.replaced);
    ASSERT_EQ(released.getLength(), 1u);
    // The old record is still allocated while it sits in the list, so its address can be compared
    // with the new one.
    EXPECT_EQ(released[0], first);
    EXPECT_NE(pool.bufferOf(name), first);
    pool.releaseName(name, &released);
    EXPECT_EQ(released.getLength(), 2u);
    EXPECT_FALSE(pool.isValidName(name));
    // Both records have left the pool, so the test deletes them through the list.
    for (quorl::Buffer* b : released) {
        quorl::deleteBuffer(b);
    }
}

TEST(BufferPool, AFailedUploadKeepsTheOldData) {
    quorl::BufferPool pool;
    std::int16_t samples[4] = {5, 6, 7, 8};
    const std::uint32_t name = pool.createBuffer();
    quorl::replaceBufferData(pool, name, AL_FORMAT_MONO16, samples, 8, true, 1.0f);
    quorl::Buffer* old = pool.bufferOf(name);
    // The exception has to come before the table changes: the name must still lead to the same
    // record with its samples intact.
    EXPECT_THROW(quorl::replaceBufferData(pool, name, 0x4242, samples, 8, true, 1.0f),
                 slib::IntegrityFailureException);
    EXPECT_EQ(pool.bufferOf(name), old);
    EXPECT_EQ(reinterpret_cast<const std::int16_t*>(old->data)[2], 7);
    quorl::ReleaseList released;
    EXPECT_THROW(
        quorl::replaceBufferDataDeferred(pool, name, 0x4242, samples, 8, true, 1.0f, released),
        slib::IntegrityFailureException);
    EXPECT_EQ(pool.bufferOf(name), old);
    // If the old record were listed although the upload failed, it would be both under its name
    // and waiting to be deleted.
    EXPECT_EQ(released.getLength(), 0u);
}

TEST(BufferPool, DestroyAllEmptiesTheTable) {
    quorl::BufferPool pool;
    std::int16_t samples[4] = {};
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t name = pool.createBuffer();
        // Passes 0, 2 and 4 copy the samples while 1 and 3 point at the local array, so destroyAll
        // meets both kinds of ownership.
        quorl::replaceBufferData(pool, name, AL_FORMAT_MONO16, samples, 8, i % 2 == 0, 1.0f);
    }
    pool.destroyAll();
    EXPECT_EQ(pool.getSlotCount(), 0u);
    EXPECT_EQ(pool.createBuffer(), 1u);
}

}  // namespace
