#include "quorl/ima4.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// A mono block: header predictor and index, then the nibbles in order
// (missing ones are 0).
std::array<std::uint8_t, 36> monoBlock(std::int16_t first, std::int16_t index,
                                       std::initializer_list<unsigned> nibbles) {
    std::array<std::uint8_t, 36> block{};
    block[0] = static_cast<std::uint8_t>(first & 0xFF);
    block[1] = static_cast<std::uint8_t>((first >> 8) & 0xFF);
    block[2] = static_cast<std::uint8_t>(index & 0xFF);
    block[3] = static_cast<std::uint8_t>((index >> 8) & 0xFF);
    unsigned k = 0;
    for (unsigned n : nibbles) {
        block[4 + k / 2] |= static_cast<std::uint8_t>((n & 0xF) << (4 * (k % 2)));
        ++k;
    }
    return block;
}

TEST(Ima4, MonoGoldenValues) {
    // Step 7 at index 0: nibble 7 adds 7 * 15 / 8 = 13 and moves the index to
    // 8 (step 16); nibble 0xF then subtracts 16 * 15 / 8 = 30.
    const auto block = monoBlock(1000, 0, {7, 0xF});
    std::int16_t out[65];
    quorl::decodeIma4MonoBlock(block.data(), out);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 1013);
    EXPECT_EQ(out[2], 983);
    // Index 16 (step 34): nibble 0 adds 34 / 8 = 4, index 15 (step 31).
    EXPECT_EQ(out[3], 987);
    EXPECT_EQ(out[4], 990);  // 31 / 8 = 3
}

TEST(Ima4, StepIndexIsClampedToTheTable) {
    struct Case {
        std::int16_t index;
        unsigned nibble;
        std::int16_t expected;
    };
    const Case cases[] = {
        {100, 1, 12287},  // acts as 88: 32767 * 3 / 8
        {88, 1, 12287},
        {-5, 1, 2},       // acts as 0: 7 * 3 / 8
        {-32768, 9, -2},  // negative nibble truncates toward zero: -21 / 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const auto block = monoBlock(0, c.index, {c.nibble});
        std::int16_t out[65];
        quorl::decodeIma4MonoBlock(block.data(), out);
        EXPECT_EQ(out[1], c.expected);
    }
    // Adjustments drive the index below 0 and above 88 and it stays in range.
    const auto low = monoBlock(0, 0, {0, 0, 0, 3});
    std::int16_t out[65];
    quorl::decodeIma4MonoBlock(low.data(), out);
    EXPECT_EQ(out[4], 0 + 7 * 7 / 8);
    // The clamped index is the one adjusted: 100 acts as 88, then 87 (step
    // 29794) follows.
    const auto high = monoBlock(0, 100, {1, 1});
    quorl::decodeIma4MonoBlock(high.data(), out);
    EXPECT_EQ(out[2], 12287 + 29794 * 3 / 8);
}

TEST(Ima4, PredictorSaturates) {
    const auto up = monoBlock(32000, 88, {7});
    std::int16_t out[65];
    quorl::decodeIma4MonoBlock(up.data(), out);
    EXPECT_EQ(out[1], 32767);
    const auto down = monoBlock(-32000, 88, {0xF});
    quorl::decodeIma4MonoBlock(down.data(), out);
    EXPECT_EQ(out[1], -32768);
}

TEST(Ima4, NibblesRunLowestFirstThroughAllWords) {
    // Nibble 4 everywhere: each adds step * 9 / 8 and raises the index by 2.
    std::array<std::uint8_t, 36> block{};
    std::memset(block.data() + 4, 0x44, 32);
    std::int16_t out[65];
    quorl::decodeIma4MonoBlock(block.data(), out);
    quorl::detail::Ima4Channel ref{0, 0};
    for (int i = 1; i < 65; ++i) {
        EXPECT_EQ(out[i], quorl::detail::decodeIma4Nibble(ref, 4)) << i;
    }
    EXPECT_EQ(out[64], 32767);
}

TEST(Ima4, StereoBlockIsPlanarWithTwoDecoders) {
    std::array<std::uint8_t, 72> block{};
    // First channel: 1000, index 0; second: -500, index 10.
    block[0] = 0xE8;
    block[1] = 0x03;
    block[2] = 0;
    block[3] = 0;
    const std::int16_t second = -500;
    block[4] = static_cast<std::uint8_t>(second & 0xFF);
    block[5] = static_cast<std::uint8_t>((second >> 8) & 0xFF);
    block[6] = 10;
    block[7] = 0;
    // Group g: word of first-channel nibbles, then second-channel nibbles.
    for (int g = 0; g < 8; ++g) {
        std::memset(block.data() + 8 + 8 * g, 0x77, 4);      // first: nibble 7
        std::memset(block.data() + 8 + 8 * g + 4, 0x99, 4);  // second: nibble 9
    }
    std::int16_t out[130];
    quorl::decodeIma4StereoBlock(block.data(), out);
    quorl::detail::Ima4Channel a{1000, 0};
    quorl::detail::Ima4Channel b{-500, 10};
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[65], -500);
    EXPECT_EQ(out[1], 1013);
    for (int i = 1; i < 65; ++i) {
        EXPECT_EQ(out[i], quorl::detail::decodeIma4Nibble(a, 7)) << i;
        EXPECT_EQ(out[65 + i], quorl::detail::decodeIma4Nibble(b, 9)) << i;
    }
}

}  // namespace
