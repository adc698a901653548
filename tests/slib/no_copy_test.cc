/*
 * Shows at compile time that deriving from NoCopy, even privately, rules out copying and moving
 * but keeps default construction, and that the base has no data.
 */
#include "slib/no_copy.h"

#include <type_traits>

#include <gtest/gtest.h>

namespace {

class Owner : private slib::NoCopy {
public:
    int held = 3;
};

TEST(NoCopy, DerivedClassesCannotBeCopiedOrAssigned) {
    static_assert(!std::is_copy_constructible_v<Owner>);
    static_assert(!std::is_copy_assignable_v<Owner>);
    static_assert(!std::is_move_constructible_v<Owner>);
    static_assert(std::is_default_constructible_v<Owner>);
    static_assert(std::is_empty_v<slib::NoCopy>);
    Owner owner;
    EXPECT_EQ(owner.held, 3);
}

}  // namespace
