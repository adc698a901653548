/*
 * Checks a float vector stored in tuples of four, where the length is rounded up to whole tuples
 * and the spare lanes at the end are real, writable memory. Resizing and addition are therefore
 * checked through the raw block, beyond the nominal length.
 */
#include "math/float_tuple_vector.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

using hcml::FloatTupleVector;

TEST(FloatTupleVector, ResizeSetsTuplesAndAlignedBlock) {
    struct Case {
        std::uint32_t length, tuples;
    };
    // The tuple count is the length divided by four, rounded up: 5 needs 2 tuples with three spare
    // lanes, 1023 needs 256 with one.
    for (const Case& k : {Case{1, 1}, Case{4, 1}, Case{5, 2}, Case{8, 2}, Case{1023, 256}}) {
        FloatTupleVector v;
        v.resize(k.length);
        EXPECT_EQ(v.length, k.length);
        EXPECT_EQ(v.tupleCount, k.tuples);
        ASSERT_NE(v.data, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data) % 128, 0u);
        // The whole last tuple, spare lanes included, is writable.
        v.data[4 * v.tupleCount - 1] = 1.0f;
    }
}

TEST(FloatTupleVector, ResizeToZeroDropsTheBlock) {
    FloatTupleVector v;
    v.resize(5);
    v.resize(0);
    EXPECT_EQ(v.length, 0u);
    EXPECT_EQ(v.tupleCount, 0u);
    EXPECT_EQ(v.data, nullptr);
}

TEST(FloatTupleVector, ResizeToTheCurrentLengthKeepsTheSamples) {
    FloatTupleVector v;
    v.resize(6);
    // Length 6 occupies two tuples, so all eight lanes are filled and compared.
    for (int i = 0; i < 8; ++i) {
        v.data[i] = static_cast<float>(i);
    }
    float* block = v.data;
    v.resize(6);
    EXPECT_EQ(v.data, block);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(v.data[i], static_cast<float>(i));
    }
}

TEST(FloatTupleVector, AddAssignAddsEveryTupleIncludingSpareLanes) {
    FloatTupleVector a;
    FloatTupleVector b;
    a.resize(5);
    b.resize(9);  // more tuples than a: only a's two are used
    // Length 9 takes three tuples, hence twelve lanes to fill.
    for (int i = 0; i < 12; ++i) {
        b.data[i] = 0.5f * i;
    }
    for (int i = 0; i < 8; ++i) {
        a.data[i] = 10.0f;
    }
    a += b;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a.data[i], 10.0f + 0.5f * i) << i;
    }
}

}  // namespace
