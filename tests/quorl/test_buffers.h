#pragma once
// Buffers for engine tests: records with own zeroed data, kept in a pool so
// that they are freed with it.

#include <cstdint>
#include <vector>

#include "quorl/al_values.h"
#include "quorl/buffer_pool.h"

namespace quorl::test {

class TestBuffers {
public:
    // A new buffer name holding `frames` frames of `format` (own copy of
    // zero bytes, or of `bytes` when given).
    Buffer* make(std::uint32_t frames, std::int32_t format = AL_FORMAT_MONO16,
                 float frequency = 44100.0f, const void* bytes = nullptr) {
        const SampleFormatInfo* info = findSampleFormat(format);
        const std::uint32_t size = frames * info->frameBytes;
        std::vector<std::uint8_t> zeros(size);
        const std::uint32_t name = pool.createBuffer();
        replaceBufferData(pool, name, format, bytes ? bytes : zeros.data(), size, true, frequency);
        return pool.bufferOf(name);
    }

    BufferPool pool;
};

}  // namespace quorl::test
