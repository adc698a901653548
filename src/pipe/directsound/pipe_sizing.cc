#include "pipe/directsound/pipe_sizing.h"

#include <algorithm>

#include "platform/dsound/types.h"

namespace audiopipe::directsound {

PipeSizes computePipeSizes(double sampleRate, std::uint32_t frameBytes,
                           std::uint32_t requestedLength, std::uint32_t requestedCount) {
    constexpr std::uint64_t kMaxRingBytes = platform::dsound::kBufferBytesMax;
    PipeSizes s;
    // Every device gets at least one frame per buffer, so nothing below
    // divides by a zero length.
    s.bufferLength = std::max<std::uint32_t>(requestedLength, 1);
    s.bufferCount = std::max<std::uint32_t>(requestedCount, 1);
    s.extraLimit = static_cast<std::uint32_t>(sampleRate * 0.1 / s.bufferLength + 0.5);

    // The ring holds C + M + 2 buffers: the C + 1 queued ahead of the play
    // cursor before a write, the one being written, and up to M extra ones.
    std::uint64_t bb = std::uint64_t{s.bufferLength} * frameBytes;
    if (std::uint64_t{s.bufferCount} + 2 > kMaxRingBytes / bb) {
        s.capacityShortfall = true;
        s.extraLimit = 0;
        if (3 * bb <= kMaxRingBytes) {
            s.bufferCount = static_cast<std::uint32_t>(kMaxRingBytes / bb - 2);
        } else {
            s.bufferCount = 1;
            s.bufferLength =
                static_cast<std::uint32_t>(kMaxRingBytes / (3 * std::uint64_t{frameBytes}));
            bb = std::uint64_t{s.bufferLength} * frameBytes;
        }
    } else if (std::uint64_t{s.bufferCount} + s.extraLimit + 2 > kMaxRingBytes / bb) {
        s.extraLimit = static_cast<std::uint32_t>(kMaxRingBytes / bb - s.bufferCount - 2);
    }
    s.ringBytes =
        static_cast<std::uint32_t>((std::uint64_t{s.extraLimit} + s.bufferCount + 2) * bb);
    s.writesPerWindow = static_cast<std::int64_t>(sampleRate * 0.5 / s.bufferLength + 0.5);
    return s;
}

}  // namespace audiopipe::directsound
