/*
 * Checks the memory layout of a value with a dirty byte behind it, and how that byte is set,
 * cleared and copied.
 */
#include "slib/with_dirty_tag.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Slot {
    float gain;
    bool deleted;
};

TEST(WithDirtyTag, ValueComesFirstAndTheByteFollowsIt) {
    using Tagged = slib::WithDirtyTag<Slot>;
    static_assert(offsetof(Tagged, value) == 0);
    // The size includes the padding after the bool, so with a 4-byte float the byte lies at offset
    // 8, not 5.
    static_assert(offsetof(Tagged, dirty) == sizeof(Slot));
    static_assert(std::is_trivially_copyable_v<Tagged>);
    Tagged slot;
    EXPECT_FALSE(slot.isDirty());
    EXPECT_EQ(slot.value.gain, 0.0f);
}

TEST(WithDirtyTag, WritersSetTheByteAndTheMergeClearsIt) {
    slib::WithDirtyTag<std::string> tagged(std::string("reverb"), true);
    EXPECT_TRUE(tagged.isDirty());
    EXPECT_EQ(tagged.value, "reverb");
    tagged.clearDirty();
    EXPECT_FALSE(tagged.isDirty());
    tagged.value = "echo";
    tagged.markDirty();
    EXPECT_EQ(tagged.dirty, 1);
    slib::WithDirtyTag<std::string> copy = tagged;
    EXPECT_TRUE(copy.isDirty());
    EXPECT_EQ(copy.value, "echo");
}

}  // namespace
