/*
 * Checks the scoped guards that change how SSE arithmetic treats denormal numbers. Each test reads
 * the control register MXCSR or adds one tuple before, during and after a guard's scope, so both
 * the effect and the restoration show. The baseline results need a thread that starts with
 * denormals enabled.
 */
#include "math/flush_to_zero_guard.h"

#include <xmmintrin.h>

#include <cfloat>

#include <gtest/gtest.h>

#include "math/block_ops.h"
#include "math/float_tuple_vector.h"

namespace {

TEST(FlushToZeroGuard, SetsTheFlushBitsAndRestoresMxcsr) {
    const unsigned before = _mm_getcsr();
    {
        hcml::FlushToZeroGuard guard;
        // Bit 15 (0x8000) flushes denormal results to zero and bit 11 (0x0800) masks the underflow
        // exception.
        EXPECT_EQ(_mm_getcsr() & 0x8800u, 0x8800u);
        EXPECT_EQ(_mm_getcsr() & ~0x8800u & ~0x3Fu, before & ~0x8800u & ~0x3Fu);
    }
    // The status flags (bits 0 to 5) may have been raised meanwhile.
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, before & ~0x3Fu);
}

TEST(FlushToZeroGuard, DenormalSseResultsBecomeZeroOnlyWhileHeld) {
    hcml::FloatTupleVector dst;
    hcml::FloatTupleVector src;
    dst.resize(4);
    src.resize(4);
    // The addition stores its sum in dst, so both operands are filled again for every run.
    auto run = [&] {
        for (int i = 0; i < 4; ++i) {
            dst.data[i] = 1.5f * FLT_MIN;
            src.data[i] = -1.0f * FLT_MIN;
        }
        hcml::addTuplesSSE(1, dst.data, src.data);  // 0.5 * FLT_MIN: denormal
        return dst.data[0];
    };
    EXPECT_EQ(run(), 0.5f * FLT_MIN);
    {
        hcml::FlushToZeroGuard guard;
        EXPECT_EQ(run(), 0.0f);
    }
    EXPECT_EQ(run(), 0.5f * FLT_MIN);
}

TEST(DenormalsAreZeroGuard, DenormalInputsReadAsZeroOnlyWhileHeld) {
    const unsigned before = _mm_getcsr();
    hcml::FloatTupleVector dst;
    hcml::FloatTupleVector src;
    dst.resize(4);
    src.resize(4);
    auto run = [&] {
        for (int i = 0; i < 4; ++i) {
            dst.data[i] = 0.0f;
            src.data[i] = 0.25f * FLT_MIN;  // a denormal input
        }
        hcml::addTuplesSSE(1, dst.data, src.data);
        return dst.data[0];
    };
    EXPECT_EQ(run(), 0.25f * FLT_MIN);
    {
        hcml::DenormalsAreZeroGuard guard;
        // This guard sets bit 6 (0x40), denormals are zero, on top of the two flush bits.
        EXPECT_EQ(_mm_getcsr() & 0x8840u, 0x8840u);
        EXPECT_EQ(run(), 0.0f);
    }
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, before & ~0x3Fu);
    EXPECT_EQ(run(), 0.25f * FLT_MIN);
}

}  // namespace
