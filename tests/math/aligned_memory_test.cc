/*
 * Pins what callers of the aligned allocator rely on: blocks start on 128-byte boundaries, and
 * sizes it cannot serve throw.
 */
#include "math/aligned_memory.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "slib/exceptions.h"

namespace {

TEST(AlignedMemory, BlocksAre128ByteAligned) {
    for (std::uint64_t bytes : {1u, 16u, 100u, 4096u}) {
        void* p = hcml::alignedAllocate(bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 128, 0u);
        hcml::alignedFree(p);
    }
    hcml::alignedFree(nullptr);
}

TEST(AlignedMemory, ImpossibleSizesThrowOutOfMemory) {
    EXPECT_THROW(hcml::alignedAllocate(0), slib::OutOfMemoryException);
    EXPECT_THROW(hcml::alignedAllocate(UINT64_MAX), slib::OutOfMemoryException);
    // This many floats needs about 2^65 bytes, so the byte count itself does not fit in 64 bits.
    EXPECT_THROW(hcml::alignedAllocateFloats(UINT64_MAX / 2), slib::OutOfMemoryException);
}

}  // namespace
