#pragma once
// One channel of samples, stored as whole tuples of four floats in a
// 128-byte aligned block. The samples from `length` up to the end of the last
// tuple (at most three) are spare lanes: tuple-wise operations process them
// like any other sample and nothing clears them.

#include <cstdint>

namespace hcml {

class FloatTupleVector {
public:
    // Empty: length 0, no block.
    FloatTupleVector() noexcept = default;
    ~FloatTupleVector();

    FloatTupleVector(const FloatTupleVector&) = delete;
    FloatTupleVector& operator=(const FloatTupleVector&) = delete;

    // Nothing when n equals the length (the samples survive), so callers may
    // call it every block. Otherwise frees the block and allocates one of
    // (n + 3) / 4 tuples (none for n = 0); new samples are not initialised.
    // Throws slib::OutOfMemoryException, leaving the vector empty.
    void resize(std::uint32_t n);

    // Tuple t of this += tuple t of other, for every tuple of this (SSE).
    // `other` must have at least as many tuples.
    FloatTupleVector& operator+=(const FloatTupleVector& other) noexcept;

    std::uint32_t length = 0;      // samples in use
    std::uint32_t tupleCount = 0;  // (length + 3) / 4
    float* data = nullptr;         // tupleCount * 16 bytes, 128-byte aligned, or null
};

}  // namespace hcml
