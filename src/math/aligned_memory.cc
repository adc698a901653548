#include "math/aligned_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "slib/exceptions.h"

namespace hcml {

void* alignedAllocate(std::uint64_t bytes) {
    // No object may exceed PTRDIFF_MAX bytes; refusing larger sizes here keeps
    // them away from the C runtime (and from sanitizer allocators that abort).
    if (bytes == 0 || bytes > static_cast<std::uint64_t>(PTRDIFF_MAX)) {
        throw slib::OutOfMemoryException();
    }
    void* block = nullptr;
    if (posix_memalign(&block, sampleBufferAlignment, static_cast<std::size_t>(bytes)) != 0) {
        throw slib::OutOfMemoryException();
    }
    return block;
}

void alignedFree(void* block) noexcept { std::free(block); }

}  // namespace hcml
