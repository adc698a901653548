#include "math/aligned_memory.h"

#include <cstdlib>

#include "slib/exceptions.h"

namespace hcml {

void* alignedAllocate(std::uint64_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX) {
        throw slib::OutOfMemoryException();
    }
    void* block = nullptr;
    if (posix_memalign(&block, sampleBufferAlignment, static_cast<std::size_t>(bytes)) != 0) {
        throw slib::OutOfMemoryException();
    }
    return block;
}

void alignedFree(void* block) noexcept {
    std::free(block);
}

}  // namespace hcml
