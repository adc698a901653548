#include "vell3core/strans/packed_block_coding.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "slib/exceptions.h"

namespace vell3::strans {
namespace {

// The bits a block codes to, as a string of '0' and '1' in stream order.
std::string codedBits(const std::vector<std::int32_t>& values) {
    std::ostringstream out;
    PackedBitWriter bits(out);
    PackedBlockWriter writer(bits);
    writer.writePackedBlock(values.data(), static_cast<std::uint32_t>(values.size()));
    const std::uint64_t cost =
        writer.blockCost(values.data(), static_cast<std::uint32_t>(values.size()));
    bits.flush();
    std::string text;
    for (char c : out.str()) {
        for (int i = 0; i < 8; ++i) {
            text += ((static_cast<unsigned char>(c) >> i) & 1u) ? '1' : '0';
        }
    }
    EXPECT_GE(text.size(), cost);
    // Everything after the coded bits is padding.
    EXPECT_EQ(text.find('1', cost), std::string::npos);
    return text.substr(0, cost);
}

std::vector<std::int32_t> roundTrip(const std::vector<std::int32_t>& values) {
    std::ostringstream out;
    PackedBitWriter bits(out);
    PackedBlockWriter writer(bits);
    writer.writePackedBlock(values.data(), static_cast<std::uint32_t>(values.size()));
    bits.flush();
    std::istringstream in(out.str());
    PackedBitReader inBits(in);
    PackedBlockReader reader(inBits);
    std::vector<std::int32_t> result(values.size(), 12345);
    reader.readPackedBlock(result.data(), static_cast<std::uint32_t>(result.size()));
    return result;
}

std::vector<std::int32_t> decode(const std::string& bytes, std::uint32_t n) {
    std::istringstream in(bytes);
    PackedBitReader bits(in);
    PackedBlockReader reader(bits);
    std::vector<std::int32_t> result(n);
    reader.readPackedBlock(result.data(), n);
    return result;
}

TEST(PackedBlockCodingTest, CodesSmallExamplesBitForBit) {
    struct Case {
        std::vector<std::int32_t> values;
        const char* bits;
    };
    const Case cases[] = {
        // Leaf, order 0 (every order needs three bytes; the tie keeps 0), k = 3.
        {{5, 6, 7},
         "1"
         "00"
         "00011"
         "01010"
         "01100"
         "01110"},
        // k = 0: 3 * 2^0 >= 1; the 1 codes as sign 0, one 1, stop 0.
        {{0, 0, 1},
         "1"
         "00"
         "00000"
         "00"
         "00"
         "010"},
        // -1 with k = 0: sign 1 and magnitude 0.
        {{-1},
         "1"
         "00"
         "00000"
         "10"},
        // All zeros: one bit for a leaf, a flag bit more above 15 integers.
        {std::vector<std::int32_t>(15, 0), "0"},
        {std::vector<std::int32_t>(20, 0), "00"},
        // A width-1 block is a leaf of order 0 (order 1 would also fit).
        {{3},
         "1"
         "00"
         "00010"
         "0110"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codedBits(c.values), c.bits);
    }
}

TEST(PackedBlockCodingTest, OnlyBlocksAbove15CarryASplitFlag) {
    std::vector<std::int32_t> fifteen(15, 1);
    std::vector<std::int32_t> sixteen(16, 1);
    // Leaf: coded flag, order, then the groups.
    EXPECT_EQ(codedBits(fifteen).substr(0, 1), "1");
    // The flag (0: no split) comes before the leaf.
    EXPECT_EQ(codedBits(sixteen).substr(0, 2), "01");
}

TEST(PackedBlockCodingTest, SplitsWhenTheHalvesCostLess) {
    // A quiet half and a loud half code cheaper apart.
    std::vector<std::int32_t> values(32, 0);
    for (int i = 16; i < 32; ++i) {
        values[i] = (i % 2 ? 1 : -1) * 100000;
    }
    const std::string bits = codedBits(values);
    EXPECT_EQ(bits.substr(0, 1), "1");   // split
    EXPECT_EQ(bits.substr(1, 2), "00");  // first half: no split, zero leaf
    EXPECT_EQ(roundTrip(values), values);
}

TEST(PackedBlockCodingTest, ASplitThatCostsAsMuchAsTheLeafIsNotTaken) {
    // Both halves are 8-integer leaves; coded apart they take exactly as many
    // bits as the whole block does as one leaf, so the block stays a leaf.
    const std::vector<std::int32_t> values = {3, 3, 2, 3, 3, 3, 2, 2, -2, -2, -1, -2, -2, 2, 2, -2};
    const std::vector<std::int32_t> first(values.begin(), values.begin() + 8);
    const std::vector<std::int32_t> second(values.begin() + 8, values.end());
    const std::string halves = codedBits(first) + codedBits(second);
    const std::string bits = codedBits(values);
    EXPECT_EQ(bits.size(), 1 + halves.size());
    EXPECT_EQ(bits.substr(0, 2), "01");  // no split, coded leaf
    EXPECT_EQ(roundTrip(values), values);
}

TEST(PackedBlockCodingTest, RiceParameterIsTheSmallestCoveringTheSum) {
    const std::int32_t a[] = {5, 6, 7};
    EXPECT_EQ(packedRiceParameter(a, 3), 3u);
    const std::int32_t zeros[] = {0, 0};
    EXPECT_EQ(packedRiceParameter(zeros, 2), 0u);
    const std::int32_t huge[] = {INT32_MIN, 0};
    EXPECT_EQ(packedRiceParameter(huge, 1), 31u);  // 2^31 needs k = 31: raw
    EXPECT_EQ(packedRiceParameter(huge, 2), 30u);  // 2 * 2^30 covers 2^31
    EXPECT_EQ(packedRiceGroupCost(huge, 2, 31), 5u + 64u);
    // Magnitude of INT32_MIN is 2^31 - 1: one 1 with k = 30.
    EXPECT_EQ(packedRiceGroupCost(huge, 2, 30), 5u + (2 + 30 + 1) + (2 + 30));
    EXPECT_EQ(packedRiceGroupCost(a, 3, 3), 20u);
}

TEST(PackedBlockCodingTest, DeltaOrdersUndoEachOther) {
    std::mt19937 random(7);
    for (unsigned d = 0; d <= 3; ++d) {
        for (std::uint32_t n = d; n <= 9; ++n) {
            std::vector<std::int32_t> x(n);
            for (auto& v : x) {
                v = static_cast<std::int32_t>(random());
            }
            std::vector<std::int32_t> y = x;
            applyPackedDelta(y.data(), n, d);
            undoPackedDelta(y.data(), n, d);
            EXPECT_EQ(y, x) << "order " << d << " length " << n;
        }
    }
    // Order 2 as stored: x[0], x[1] - x[0], then x[j] - 2 x[j-1] + ... per the
    // passes from the top: pass 0 down to index 2, pass 1 down to index 1.
    std::vector<std::int32_t> x = {1, 4, 9, 16};
    applyPackedDelta(x.data(), 4, 2);
    EXPECT_EQ(x, (std::vector<std::int32_t>{1, 3, 9 - 2 * 4, 16 - 9 - (9 - 4)}));
}

TEST(PackedBlockCodingTest, RoundTripsAnyIntegers) {
    std::mt19937 random(42);
    const std::uint32_t lengths[] = {1, 2, 3, 4, 15, 16, 17, 31, 100, 1000};
    for (std::uint32_t n : lengths) {
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<std::int32_t> values(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                switch (kind) {
                case 0:  // smooth ramp: higher orders win
                    values[i] = static_cast<std::int32_t>(i * i) - 500;
                    break;
                case 1:  // 24-bit noise
                    values[i] = static_cast<std::int32_t>(random() % 16777215) - 8388607;
                    break;
                case 2:  // the extremes of 32 bits (raw groups and wrapping deltas)
                    values[i] = (i % 3 == 0) ? INT32_MIN : (i % 3 == 1 ? INT32_MAX : -1);
                    break;
                default:  // sparse
                    values[i] =
                        (random() % 10 == 0) ? static_cast<std::int32_t>(random() % 100) : 0;
                    break;
                }
            }
            EXPECT_EQ(roundTrip(values), values) << "length " << n << " kind " << kind;
        }
    }
}

// The cost rules written out plainly, as a reference for the writer's
// planning: block cost = leaf cost up to 15 integers, else 1 + the smaller of
// split and leaf (the split only when strictly smaller).
std::uint64_t referenceLeafCost(std::vector<std::int32_t> x) {
    const auto n = static_cast<std::uint32_t>(x.size());
    bool allZero = true;
    for (std::int32_t v : x) {
        allZero = allZero && v == 0;
    }
    if (allZero) {
        return 1;
    }
    std::uint64_t bestBytes = UINT64_MAX, bestBits = 0;
    for (unsigned d = 0; d <= 3 && d <= n; ++d) {
        std::vector<std::int32_t> y = x;
        applyPackedDelta(y.data(), n, d);
        std::uint64_t bits = 0;
        if (d > 0) {
            bits += packedRiceGroupCost(y.data(), d, packedRiceParameter(y.data(), d));
        }
        if (d < n) {
            bits +=
                packedRiceGroupCost(y.data() + d, n - d, packedRiceParameter(y.data() + d, n - d));
        }
        if ((bits + 7) / 8 < bestBytes) {
            bestBytes = (bits + 7) / 8;
            bestBits = bits;
        }
    }
    return 3 + bestBits;
}

std::uint64_t referenceBlockCost(const std::vector<std::int32_t>& x) {
    const std::uint64_t leaf = referenceLeafCost(x);
    if (x.size() <= 15) {
        return leaf;
    }
    const std::size_t half = x.size() / 2;
    const std::uint64_t split =
        referenceBlockCost(std::vector<std::int32_t>(x.begin(), x.begin() + half)) +
        referenceBlockCost(std::vector<std::int32_t>(x.begin() + half, x.end()));
    return 1 + (split < leaf ? split : leaf);
}

TEST(PackedBlockCodingTest, PlannedCostsMatchTheRules) {
    std::mt19937 random(3);
    std::ostringstream sink;
    PackedBitWriter bits(sink);
    PackedBlockWriter writer(bits);
    for (int trial = 0; trial < 200; ++trial) {
        const std::uint32_t n = 1 + random() % 200;
        std::vector<std::int32_t> x(n);
        // Stretches of silence, noise and ramps, so that every decision occurs.
        const int scale = 1 << (random() % 20);
        for (std::uint32_t i = 0; i < n; ++i) {
            const int region = static_cast<int>((i * 7 / n + trial) % 3);
            x[i] = region == 0   ? 0
                   : region == 1 ? static_cast<std::int32_t>(random() % (2 * scale)) - scale
                                 : static_cast<std::int32_t>(i) * (scale / 64 + 1);
        }
        ASSERT_EQ(writer.blockCost(x.data(), n), referenceBlockCost(x)) << "trial " << trial;
    }
}

TEST(PackedBlockCodingTest, ReaderRefusesAnOrderAboveTheCount) {
    // Leaf of one integer: coded flag 1, order 3 (bits 1, 1).
    EXPECT_THROW(decode(std::string(1, '\x07'), 1), slib::BadDataException);
    // One above the count: order 2 of one integer (bits 1, 0, 1) and order 3
    // of two (bits 1, 1, 1); group A would not fit the leaf.
    EXPECT_THROW(decode(std::string(1, '\x05'), 1), slib::BadDataException);
    EXPECT_THROW(decode(std::string(1, '\x07'), 2), slib::BadDataException);
    // Order 2 of two integers is still allowed (group A only).
    std::vector<std::int32_t> two = {7, -3};
    EXPECT_EQ(roundTrip(two), two);
}

TEST(PackedBlockCodingTest, ReaderThrowsWhenTheStreamEnds) {
    // {5, 6, 7} takes 23 bits; two bytes are not enough.
    EXPECT_THROW(decode(std::string("\xC1\xCA", 2), 3), slib::OperatingSystemErrnoException);
    EXPECT_EQ(decode(std::string("\xC1\xCA\x38", 3), 3), (std::vector<std::int32_t>{5, 6, 7}));
}

TEST(PackedBlockCodingTest, ReaderRefusesARunOfOnesBeyond32Bits) {
    // Coded leaf, order 0, k = 0, sign 0, then ones without end.
    std::string bytes(1, '\x01');
    bytes += std::string(600000000 / 8 / 1000, '\xFF');
    EXPECT_THROW(decode(bytes, 1), slib::OperatingSystemErrnoException);
    // With k = 30 the run may hold one 1 at most.
    // Bits: 1, 00, 11110 (k = 30, MSB first), sign 0, 30 zero bits, 1, 1, 0.
    std::string bits =
        "1"
        "00"
        "11110"
        "0" +
        std::string(30, '0') + "110";
    std::string packed((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') {
            packed[i / 8] = static_cast<char>(packed[i / 8] | (1 << (i % 8)));
        }
    }
    EXPECT_THROW(decode(packed, 1), slib::BadDataException);
}

}  // namespace
}  // namespace vell3::strans
