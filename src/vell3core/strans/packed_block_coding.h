#pragma once
// Adaptive delta and Rice coding of one block of quantised samples, the body
// of the packed transform form.
//
// Block of n integers: n >= 16 starts with a flag bit (1: split into
// floor(n/2) and the rest, each coded as a block; 0: one leaf); n <= 15 is
// always a leaf. Leaf: a bit (0: all zero, nothing follows), the delta order d
// in two bits (bit 0 first), then the integers differenced d times, the first
// d of them as Rice group A and the rest as Rice group B. Rice group: a 5-bit
// parameter k; k = 31 stores 32 raw bits per integer, otherwise each integer
// is a sign bit, the k low bits of its magnitude and the magnitude >> k as a
// run of ones ended by a 0. A negative v has the magnitude -v - 1.
//
// The writer chooses splits and orders by exact bit counts, so files are
// reproducible bit for bit. Integer arithmetic on the differences wraps
// modulo 2^32.

#include <cstdint>
#include <vector>

#include "vell3core/strans/packed_bit_stream.h"

namespace vell3::strans {

// Blocks of more than this many integers carry a split flag.
inline constexpr std::uint32_t kPackedLeafMax = 15;

// The Rice parameter of m (>= 1) integers: the smallest k with m * 2^k >= the
// sum of their absolute values, or 31 when that k is above 30.
unsigned packedRiceParameter(const std::int32_t* values, std::uint32_t m) noexcept;

// Exact bit count of a Rice group of m integers with parameter k.
std::uint64_t packedRiceGroupCost(const std::int32_t* values, std::uint32_t m, unsigned k) noexcept;

// Applies the writer's differencing of order d (d <= n) in place: pass p
// (0 <= p < d) replaces x[j] by x[j] - x[j-1] for j from n-1 down to d - p.
void applyPackedDelta(std::int32_t* x, std::uint32_t n, unsigned d) noexcept;

// Reverses applyPackedDelta: for i = 1..d, x[r] += x[r-1] for r = i..n-1.
void undoPackedDelta(std::int32_t* x, std::uint32_t n, unsigned d) noexcept;

class PackedBlockWriter {
public:
    explicit PackedBlockWriter(PackedBitWriter& bits) noexcept : bits_(bits) {}

    // Codes the n integers of x as one block.
    void writePackedBlock(const std::int32_t* x, std::uint32_t n);

    // Bit count that writePackedBlock would produce for these integers.
    std::uint64_t blockCost(const std::int32_t* x, std::uint32_t n);

private:
    struct Node {
        bool split;
        bool zero;
        std::uint8_t order;
    };
    struct LeafChoice {
        std::uint64_t cost;
        bool zero;
        std::uint8_t order;
    };

    // Plans the block in writing order (pre-order) into nodes_ and returns its
    // cost; sub-plans that lose against a leaf are dropped again.
    std::uint64_t plan(const std::int32_t* x, std::uint32_t n);
    LeafChoice chooseLeaf(const std::int32_t* x, std::uint32_t n);
    std::uint64_t groupsCost(const std::int32_t* x, std::uint32_t n, unsigned d);
    void writePlanned(const std::int32_t* x, std::uint32_t n, std::size_t& node);
    void writeLeaf(const std::int32_t* x, std::uint32_t n, const Node& node);
    void writeGroup(const std::int32_t* values, std::uint32_t m);

    PackedBitWriter& bits_;
    std::vector<Node> nodes_;
    std::vector<std::int32_t> scratch_;
};

class PackedBlockReader {
public:
    explicit PackedBlockReader(PackedBitReader& bits) noexcept : bits_(bits) {}

    // Decodes one block of n integers into out. A leaf whose delta order
    // exceeds its count, or a magnitude beyond 32 bits, throws
    // slib::BadDataException; the end of the stream throws as
    // PackedBitReader::readBit does.
    void readPackedBlock(std::int32_t* out, std::uint32_t n);

private:
    void readLeaf(std::int32_t* out, std::uint32_t n);
    void readGroup(std::int32_t* out, std::uint32_t m);

    PackedBitReader& bits_;
};

}  // namespace vell3::strans
