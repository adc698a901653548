/*
 * Frees the old block before allocating its replacement, so the pointer is nulled in between and a
 * throwing allocation leaves nothing to free twice.
 */
#include "math/float_tuple_vector.h"

#include "math/aligned_memory.h"
#include "math/block_ops.h"

namespace hcml {

FloatTupleVector::~FloatTupleVector() { alignedFree(data); }

void FloatTupleVector::resize(std::uint32_t n) {
    if (n == length) {
        return;
    }
    alignedFree(data);
    data = nullptr;
    length = n;
    // Summed in 64 bits: n = 4294967295 gives 1073741824 tuples, where a wrapped 32-bit sum would
    // give 0.
    tupleCount = static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) + 3) / 4);
    if (tupleCount == 0) {
        return;
    }
    try {
        data = alignedAllocateFloats(4ull * tupleCount);
    } catch (...) {
        length = 0;
        tupleCount = 0;
        throw;
    }
}

FloatTupleVector& FloatTupleVector::operator+=(const FloatTupleVector& other) noexcept {
    addTuplesSSE(tupleCount, data, other.data);
    return *this;
}

}  // namespace hcml
