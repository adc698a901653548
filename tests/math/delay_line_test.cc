/*
 * Exercises the delay line as a ring buffer whose size is a power of two, so that a mask can wrap
 * the position. The tests size it, usually clear it, write samples and read them back by age, and
 * also look at the raw buffer to pin down which slot a write uses. Refused sizes must leave the
 * object as it was.
 */
#include "math/delay_line.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "slib/exceptions.h"

namespace {

TEST(DelayLine, StartsEmpty) {
    hcml::dsp::DelayLine d;
    EXPECT_EQ(d.getBuffer(), nullptr);
    EXPECT_EQ(d.getSize(), 0u);
}

TEST(DelayLine, ResizeAllocatesAnAlignedBuffer) {
    hcml::dsp::DelayLine d;
    d.resize(64);
    ASSERT_NE(d.getBuffer(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.getBuffer()) % 128, 0u);
    EXPECT_EQ(d.getSize(), 64u);
    EXPECT_EQ(d.getMask(), 63u);
    EXPECT_EQ(d.getPosition(), 0u);
}

TEST(DelayLine, ReadsReturnTheSampleWrittenKWritesAgo) {
    hcml::dsp::DelayLine d;
    d.resize(8);
    d.clear();
    for (int i = 1; i <= 11; ++i) {
        d.write(static_cast<float>(i));
    }
    // Eleven writes into eight slots: the last eight remain, newest first.
    for (std::uint32_t k = 0; k < 8; ++k) {
        // Age 0 is the newest sample, 11, and age 7 the oldest left, 4; the writes of 1 to 3 have
        // been overwritten.
        EXPECT_EQ(d.read(k), static_cast<float>(11 - k)) << k;
    }
    // The position moves down: the first write went to slot 7.
    EXPECT_EQ(d.getPosition(), (8u - 11u % 8u) % 8u);
}

TEST(DelayLine, ResizeToTheSameSizeKeepsBufferAndContentsButRewinds) {
    hcml::dsp::DelayLine d;
    d.resize(4);
    d.clear();
    d.write(5.0f);
    const float* before = d.getBuffer();
    d.resize(4);
    EXPECT_EQ(d.getBuffer(), before);
    EXPECT_EQ(d.getPosition(), 0u);
    // The write stepped from position 0 down to slot 3 of four. Rewinding the position does not
    // move the sample.
    EXPECT_EQ(d.getBuffer()[3], 5.0f);
}

TEST(DelayLine, ResizeToZeroFreesTheBuffer) {
    hcml::dsp::DelayLine d;
    d.resize(16);
    d.resize(0);
    EXPECT_EQ(d.getBuffer(), nullptr);
    EXPECT_EQ(d.getSize(), 0u);
    // The mask is the size minus one in unsigned arithmetic, so size 0 wraps round to all ones.
    EXPECT_EQ(d.getMask(), UINT32_MAX);
    d.resize(2);
    EXPECT_EQ(d.getMask(), 1u);
}

TEST(DelayLine, SizesThatAreNotPowersOfTwoAreRefused) {
    hcml::dsp::DelayLine d;
    d.resize(8);
    for (std::uint32_t n : {3u, 6u, 1000u, UINT32_MAX}) {
        EXPECT_THROW(d.resize(n), slib::BadParameterException) << n;
    }
    EXPECT_EQ(d.getSize(), 8u);
    EXPECT_EQ(d.getMask(), 7u);
}

TEST(DelayLine, ClearSilencesEverySample) {
    hcml::dsp::DelayLine d;
    d.resize(4);
    for (int i = 0; i < 4; ++i) {
        d.write(1.0f);
    }
    d.clear();
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(d.read(k), 0.0f);
    }
}

}  // namespace
