/*
 * Codes blocks of integers as a tree of halves whose leaves are either all zero or delta coded in
 * up to two Rice groups. The writer first plans, weighing the cost of splitting against that of a
 * leaf and recording the choices in nodes_, then writes by walking those nodes. The reader has no
 * plan and follows the bits alone, so halving, field order and group boundaries must stay the same
 * on both sides. The cost functions must likewise count exactly what writeLeaf and writeGroup
 * emit.
 */
#include "vell3core/strans/packed_block_coding.h"

#include <algorithm>
#include <cstring>

#include "slib/exceptions.h"

namespace vell3::strans {

namespace {

// The coded magnitude: v for v >= 0, -v - 1 for v < 0 (never overflows).
inline std::uint32_t riceMagnitude(std::int32_t v) noexcept {
    const auto u = static_cast<std::uint32_t>(v);
    // In two's complement ~u is -v - 1: -5 gives 4, and the smallest integer gives 0x7FFFFFFF,
    // where negating it would overflow.
    return v < 0 ? ~u : u;
}

inline std::uint64_t absolute(std::int32_t v) noexcept {
    const std::int64_t w = v;
    return static_cast<std::uint64_t>(w < 0 ? -w : w);
}

// The highest value of the 5-bit parameter field marks a group stored as plain 32-bit values.
constexpr unsigned kRawParameter = 31;
// The largest magnitude a 32-bit integer can have in this coding.
constexpr std::uint64_t kMaxMagnitude = 0x7FFFFFFFu;

}  // namespace

unsigned packedRiceParameter(const std::int32_t* values, std::uint32_t m) noexcept {
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < m; ++i) {
        sum += absolute(values[i]);
    }
    // Takes the smallest k for which 2^k reaches the mean magnitude: 3, -5, 8, 4 sum to 20, 4 * 4
    // is too small and 4 * 8 suffices, so k = 3. A mean above 2^30 ends in the raw form.
    for (unsigned k = 0; k <= 30; ++k) {
        if ((std::uint64_t{m} << k) >= sum) {
            return k;
        }
    }
    return kRawParameter;
}

std::uint64_t packedRiceGroupCost(const std::int32_t* values, std::uint32_t m,
                                  unsigned k) noexcept {
    std::uint64_t bits = 5;
    if (k == kRawParameter) {
        return bits + 32 * std::uint64_t{m};
    }
    for (std::uint32_t i = 0; i < m; ++i) {
        // Sign bit, k low bits, a run of ones and its closing zero: magnitude 13 at k = 3 costs 2
        // + 3 + 1 = 6 bits.
        bits += 2 + k + (riceMagnitude(values[i]) >> k);
    }
    return bits;
}

void applyPackedDelta(std::int32_t* x, std::uint32_t n, unsigned d) noexcept {
    for (unsigned p = 0; p < d; ++p) {
        // Runs downwards so that x[j - 1] still holds the previous pass's value. Pass p stops at
        // index d - p: with d = 2, 10 12 15 19 becomes 10 12 3 4 and then 10 2 -9 1. The unsigned
        // subtraction may wrap, and undoPackedDelta wraps it back.
        for (std::uint32_t j = n; j-- > d - p;) {
            x[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(x[j]) -
                                             static_cast<std::uint32_t>(x[j - 1]));
        }
    }
}

void undoPackedDelta(std::int32_t* x, std::uint32_t n, unsigned d) noexcept {
    for (unsigned i = 1; i <= d; ++i) {
        // Runs upwards, since each value needs its restored predecessor. The passes are undone
        // last first: pass i begins at index i, where its counterpart stopped.
        for (std::uint32_t r = i; r < n; ++r) {
            x[r] = static_cast<std::int32_t>(static_cast<std::uint32_t>(x[r]) +
                                             static_cast<std::uint32_t>(x[r - 1]));
        }
    }
}

std::uint64_t PackedBlockWriter::groupsCost(const std::int32_t* x, std::uint32_t n, unsigned d) {
    scratch_.assign(x, x + n);
    applyPackedDelta(scratch_.data(), n, d);
    std::uint64_t bits = 0;
    // The first d values get their own parameter, so that large starting values do not raise that
    // of the differences after them.
    if (d > 0) {
        bits += packedRiceGroupCost(scratch_.data(), d, packedRiceParameter(scratch_.data(), d));
    }
    if (d < n) {
        const std::int32_t* b = scratch_.data() + d;
        bits += packedRiceGroupCost(b, n - d, packedRiceParameter(b, n - d));
    }
    return bits;
}

PackedBlockWriter::LeafChoice PackedBlockWriter::chooseLeaf(const std::int32_t* x,
                                                            std::uint32_t n) {
    // This also catches an empty block, so the search below has at least one value.
    if (std::all_of(x, x + n, [](std::int32_t v) { return v == 0; })) {
        return {1, true, 0};
    }
    std::uint64_t bestBits = 0;
    std::uint64_t bestBytes = UINT64_MAX;
    std::uint8_t bestOrder = 0;
    for (unsigned d = 0; d <= 3 && d <= n; ++d) {
        const std::uint64_t bits = groupsCost(x, n, d);
        const std::uint64_t bytes = (bits + 7) / 8;
        // Orders compete in whole bytes and a tie keeps the lower one: 48 bits at order 0 are not
        // displaced by 41 at order 1, as both fill 6 bytes.
        if (bytes < bestBytes) {
            bestBytes = bytes;
            bestBits = bits;
            bestOrder = static_cast<std::uint8_t>(d);
        }
    }
    return {1 + 2 + bestBits, false, bestOrder};
}

std::uint64_t PackedBlockWriter::plan(const std::int32_t* x, std::uint32_t n) {
    const std::size_t index = nodes_.size();
    // The slot is reserved before the recursion so that a parent precedes its halves; it is
    // addressed by index because growing nodes_ may move its elements.
    nodes_.push_back({});
    if (n <= kPackedLeafMax) {
        const LeafChoice leaf = chooseLeaf(x, n);
        nodes_[index] = {false, leaf.zero, leaf.order};
        return leaf.cost;
    }
    const std::uint32_t half = n / 2;
    const std::uint64_t splitCost = plan(x, half) + plan(x + half, n - half);
    const LeafChoice leaf = chooseLeaf(x, n);
    if (splitCost < leaf.cost) {
        nodes_[index] = {true, false, 0};
        return 1 + splitCost;
    }
    // The leaf won, also on a tie. The halves' nodes must go, or writePlanned would take them for
    // the blocks that follow.
    nodes_.resize(index + 1);
    nodes_[index] = {false, leaf.zero, leaf.order};
    return 1 + leaf.cost;
}

std::uint64_t PackedBlockWriter::blockCost(const std::int32_t* x, std::uint32_t n) {
    nodes_.clear();
    return plan(x, n);
}

void PackedBlockWriter::writePackedBlock(const std::int32_t* x, std::uint32_t n) {
    nodes_.clear();
    plan(x, n);
    std::size_t node = 0;
    writePlanned(x, n, node);
}

void PackedBlockWriter::writePlanned(const std::int32_t* x, std::uint32_t n, std::size_t& node) {
    // node is shared by the whole recursion, so each call consumes the next planned entry.
    const Node current = nodes_[node++];
    if (n > kPackedLeafMax) {
        bits_.writeBit(current.split);
        if (current.split) {
            const std::uint32_t half = n / 2;
            writePlanned(x, half, node);
            writePlanned(x + half, n - half, node);
            return;
        }
    }
    writeLeaf(x, n, current);
}

void PackedBlockWriter::writeLeaf(const std::int32_t* x, std::uint32_t n, const Node& node) {
    if (node.zero) {
        bits_.writeBit(false);
        return;
    }
    bits_.writeBit(true);
    // The order goes out low bit first, unlike writeBits fields; order 2 is written as 0, 1, and
    // readLeaf joins it the same way.
    bits_.writeBit((node.order & 1u) != 0);
    bits_.writeBit((node.order & 2u) != 0);
    scratch_.assign(x, x + n);
    applyPackedDelta(scratch_.data(), n, node.order);
    if (node.order > 0) {
        writeGroup(scratch_.data(), node.order);
    }
    if (node.order < n) {
        writeGroup(scratch_.data() + node.order, n - node.order);
    }
}

void PackedBlockWriter::writeGroup(const std::int32_t* values, std::uint32_t m) {
    const unsigned k = packedRiceParameter(values, m);
    bits_.writeBits(k, 5);
    for (std::uint32_t i = 0; i < m; ++i) {
        if (k == kRawParameter) {
            bits_.writeBits(static_cast<std::uint32_t>(values[i]), 32);
            continue;
        }
        // For example, -14 at k = 3 has magnitude 13: sign 1, low bits 101, a single one for 13 >>
        // 3, then the closing 0.
        const std::uint32_t u = riceMagnitude(values[i]);
        bits_.writeBit(values[i] < 0);
        if (k > 0) {
            bits_.writeBits(u & ((1u << k) - 1u), k);
        }
        bits_.writeOnes(u >> k);
        bits_.writeBit(false);
    }
}

void PackedBlockReader::readPackedBlock(std::int32_t* out, std::uint32_t n) {
    // The length test must come first: short blocks carry no split bit, and reading one would
    // shift everything after it.
    if (n > kPackedLeafMax && bits_.readBit()) {
        const std::uint32_t half = n / 2;
        readPackedBlock(out, half);
        readPackedBlock(out + half, n - half);
        return;
    }
    readLeaf(out, n);
}

void PackedBlockReader::readLeaf(std::int32_t* out, std::uint32_t n) {
    if (!bits_.readBit()) {
        std::fill(out, out + n, 0);
        return;
    }
    unsigned d = bits_.readBit() ? 1u : 0u;
    d |= bits_.readBit() ? 2u : 0u;
    // Two bits can state an order of 3 even for a shorter block, and readGroup would then write
    // past its end.
    if (d > n) {
        throw slib::BadDataException("Packed transform data is corrupt: a block's delta order (" +
                                     std::to_string(d) + ") exceeds its length (" +
                                     std::to_string(n) + ").");
    }
    if (d > 0) {
        readGroup(out, d);
    }
    if (d < n) {
        readGroup(out + d, n - d);
    }
    // Needs both groups in place, because the sums run across their boundary.
    undoPackedDelta(out, n, d);
}

void PackedBlockReader::readGroup(std::int32_t* out, std::uint32_t m) {
    const unsigned k = bits_.readBits(5);
    for (std::uint32_t i = 0; i < m; ++i) {
        if (k == kRawParameter) {
            out[i] = static_cast<std::int32_t>(bits_.readBits(32));
            continue;
        }
        const bool negative = bits_.readBit();
        std::uint64_t u = k > 0 ? bits_.readBits(k) : 0;
        // The run of ones can only be as long as a 32-bit magnitude allows;
        // anything longer is corrupt data, refused before it runs on.
        const std::uint64_t step = std::uint64_t{1} << k;
        while (bits_.readBit()) {
            u += step;
            if (u > kMaxMagnitude) {
                throw slib::BadDataException(
                    "Packed transform data is corrupt: a value is out of range.");
            }
        }
        // Reverses riceMagnitude; in 64 bits the largest magnitude gives -2^31 without overflow.
        const std::int64_t v =
            negative ? -static_cast<std::int64_t>(u) - 1 : static_cast<std::int64_t>(u);
        out[i] = static_cast<std::int32_t>(v);
    }
}

}  // namespace vell3::strans
