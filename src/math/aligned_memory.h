#pragma once
// The one allocator of sample buffers. Every sample block of the library
// (tuple vectors, bus channels, delay-line rings) comes from here with
// 128-byte alignment, so that SSE loops run on whole aligned tuples and no
// block shares a cache line with another. Blocks from this allocator are
// released only through alignedFree, never through free or delete.

#include <cstddef>
#include <cstdint>

namespace hcml {

// Alignment of every sample buffer, in bytes.
inline constexpr std::size_t sampleBufferAlignment = 128;

// Returns a block of `bytes` bytes (more than 0) aligned to 128 bytes, not
// initialised. Throws slib::OutOfMemoryException when the block cannot be
// allocated, also when `bytes` does not fit the address space.
void* alignedAllocate(std::uint64_t bytes);

// Releases a block from alignedAllocate. Null is ignored.
void alignedFree(void* block) noexcept;

// Convenience: `count` floats (more than 0) aligned to 128 bytes.
inline float* alignedAllocateFloats(std::uint64_t count) {
    // count * 4 cannot overflow for any count that could be allocated;
    // larger counts are turned into a size that is certain to fail.
    const std::uint64_t bytes =
        count > (UINT64_MAX / sizeof(float)) ? UINT64_MAX : count * sizeof(float);
    return static_cast<float*>(alignedAllocate(bytes));
}

}  // namespace hcml
