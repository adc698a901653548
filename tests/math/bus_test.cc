/*
 * Exercises a multichannel sample buffer through its public fields: shape, alignment, when storage
 * is kept, copying, clearing and interleaving. One helper fills each lane, padding included, with
 * a value computed from channel and sample index, and another recomputes it, so a swapped channel
 * or a lost lane shows up. Comparing channel pointers saved before a call with those after it
 * shows whether the storage was reused. The helpers index the channel table directly, so a bus
 * with channels must also have frames before it is passed to them.
 */
#include "math/bus.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using hcml::ac::Bus;

bool aligned128(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 128 == 0; }

// Fills every sample, spare lanes included, with a value unique to it.
void fill(Bus& bus, float base) {
    for (std::uint32_t c = 0; c < bus.channelCount; ++c) {
        for (std::uint32_t i = 0; i < 4 * bus.tupleCount; ++i) {
            // With base 1, sample 3 of channel 2 gets 1 + 2000 + 3 = 2004. Values stay distinct as
            // long as a channel holds at most 1000 samples.
            bus.channels[c][i] = base + 1000.0f * c + i;
        }
    }
}

void expectSamples(const Bus& bus, float base) {
    for (std::uint32_t c = 0; c < bus.channelCount; ++c) {
        for (std::uint32_t i = 0; i < 4 * bus.tupleCount; ++i) {
            ASSERT_EQ(bus.channels[c][i], base + 1000.0f * c + i) << c << ":" << i;
        }
    }
}

// Copies the pointers out of the table, so a later change to the table cannot alter the saved
// list.
std::vector<float*> channelPointers(const Bus& bus) {
    return std::vector<float*>(bus.channels, bus.channels + bus.channelCount);
}

TEST(Bus, ShapesAndAlignment) {
    struct Case {
        std::uint32_t frames, channels, tuples;
        bool hasTable;
    };
    // Tuples are frames divided by four, rounded up: 10 frames give 3. The table exists only if
    // both counts are nonzero, but 10 frames without channels still report 3 tuples.
    const Case cases[] = {
        {0, 0, 0, false}, {0, 2, 0, false}, {10, 0, 3, false},
        {1, 1, 1, true},  {10, 2, 3, true}, {256, 36, 64, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.frames << "x" << k.channels);
        Bus bus;
        bus.resize(k.frames, k.channels);
        EXPECT_EQ(bus.frames, k.frames);
        EXPECT_EQ(bus.channelCount, k.channels);
        EXPECT_EQ(bus.tupleCount, k.tuples);
        ASSERT_EQ(bus.channels != nullptr, k.hasTable);
        for (std::uint32_t c = 0; k.hasTable && c < k.channels; ++c) {
            EXPECT_TRUE(aligned128(bus.channels[c])) << c;
        }
    }
}

TEST(Bus, SameShapeResizeKeepsStorageAndSamples) {
    Bus bus;
    bus.resize(10, 3);
    fill(bus, 1.0f);
    const float* const* table = bus.channels;
    const std::vector<float*> before = channelPointers(bus);
    bus.resize(10, 3);
    EXPECT_EQ(bus.channels, table);
    EXPECT_EQ(channelPointers(bus), before);
    expectSamples(bus, 1.0f);
}

TEST(Bus, AssignToSameShapeCopiesWithoutAllocating) {
    Bus source;
    source.resize(100, 3);
    fill(source, 5.0f);
    Bus target;
    target.resize(100, 3);
    const std::vector<float*> before = channelPointers(target);
    target.assign(source);
    EXPECT_EQ(channelPointers(target), before);
    EXPECT_EQ(target.tupleCount, 25u);
    expectSamples(target, 5.0f);
}

TEST(Bus, AssignToOtherShapeReallocates) {
    Bus source;
    source.resize(10, 3);
    fill(source, 2.0f);  // spare lanes 10 and 11 carry values too
    Bus target;
    target.resize(100, 2);
    target = source;
    EXPECT_EQ(target.frames, 10u);
    EXPECT_EQ(target.channelCount, 3u);
    EXPECT_EQ(target.tupleCount, 3u);
    expectSamples(target, 2.0f);
}

TEST(Bus, CopyConstructionAndSelfAssignment) {
    Bus source;
    source.resize(7, 2);
    fill(source, 3.0f);
    Bus copy(source);
    // The copy must have a table of its own, not share the one of its source.
    EXPECT_NE(copy.channels, source.channels);
    expectSamples(copy, 3.0f);
    const Bus& alias = copy;
    // Source and target are the same object here, so the samples survive only if nothing is
    // released or overwritten before it is read.
    copy.assign(alias);
    copy = alias;
    expectSamples(copy, 3.0f);
}

// A bus with channels and no frames has no table; copying, assigning and the
// channel-wide operations must not touch the missing table.
TEST(Bus, ChannelsWithoutFramesHaveNoTableToVisit) {
    Bus empty;
    empty.resize(0, 2);
    ASSERT_EQ(empty.channels, nullptr);
    empty.clear();
    empty.addAntiDenormalNoise();
    Bus copy(empty);
    EXPECT_EQ(copy.channelCount, 2u);
    EXPECT_EQ(copy.channels, nullptr);
    Bus other;
    other.resize(0, 2);
    other.assign(empty);
    other.copySamples(empty);
    EXPECT_EQ(other.channels, nullptr);
    // And back to a real shape afterwards.
    other.resize(4, 2);
    ASSERT_NE(other.channels, nullptr);
    fill(other, 0.0f);
    expectSamples(other, 0.0f);
}

TEST(Bus, ClearCopySamplesAndAntiDenormal) {
    Bus bus;
    bus.resize(17, 2);
    fill(bus, 9.0f);
    bus.clear();
    for (std::uint32_t c = 0; c < 2; ++c) {
        // 17 frames occupy 5 tuples, so 20 samples are checked, the three spare lanes included.
        for (std::uint32_t i = 0; i < 20; ++i) {
            ASSERT_EQ(bus.channels[c][i], 0.0f);
        }
    }
    bus.addAntiDenormalNoise();
    for (std::uint32_t c = 0; c < 2; ++c) {
        // The noise is a positive pulse at sample 0 and a negative one at sample 16, which 17
        // frames just reach. The bus was cleared first, so the pulses can be compared exactly.
        EXPECT_EQ(bus.channels[c][0], 5e-8f);
        EXPECT_EQ(bus.channels[c][16], -5e-8f);
        EXPECT_EQ(bus.channels[c][1], 0.0f);
    }
    Bus source;
    source.resize(17, 2);
    fill(source, 4.0f);
    const std::vector<float*> before = channelPointers(bus);
    bus.copySamples(source);
    EXPECT_EQ(channelPointers(bus), before);
    expectSamples(bus, 4.0f);
}

}  // namespace

namespace {

TEST(Bus, InterleaveFillsFramesByChannel) {
    Bus bus;
    bus.resize(5, 3);
    fill(bus, 0.0f);
    // Starts with the wrong shape, so interleaving has to resize it to one row per frame and one
    // column per channel.
    hcml::GenericMatrix<float> frames(2, 2);
    hcml::ac::interleave(bus, frames);
    ASSERT_EQ(frames.getRows(), 5u);
    ASSERT_EQ(frames.getCols(), 3u);
    for (std::uint32_t f = 0; f < 5; ++f) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            // Row 4, column 2 must hold 2004. The spare lanes 5 to 7 of each channel have no row
            // in the result.
            EXPECT_EQ(frames(f, c), 1000.0f * c + f) << f << "," << c;
        }
    }
    // A bus without a table gives its shape and nothing else.
    Bus empty;
    empty.resize(0, 4);
    hcml::ac::interleave(empty, frames);
    EXPECT_EQ(frames.getRows(), 0u);
    EXPECT_EQ(frames.getCols(), 4u);
    EXPECT_EQ(frames.getCount(), 0u);
}

}  // namespace
