/*
 * Adds a feed into one channel of an interleaved output block through a power-of-two ring, whose
 * read position carries over between blocks.
 */
#include "vell3core/decoder/feed_delay_line.h"

#include <algorithm>

#include "slib/exceptions.h"

namespace vell3 {

FeedDelayLine::FeedDelayLine(std::uint32_t delay) : delay(delay) {
    // From 2^31 on, the doubling below would wrap length to 0 and never end.
    if (delay >= (1u << 31)) {
        throw slib::OutOfMemoryException();
    }
    std::uint32_t length = 1;
    while (length <= delay) {
        length <<= 1;
    }
    ring.resize(length);
    std::fill(ring.begin(), ring.end(), 0.0f);
    mask = length - 1;
}

void FeedDelayLine::mixInto(float* output, std::uint32_t stride, std::uint32_t channel,
                            std::uint32_t frames, const float* samples, float gain) noexcept {
    float* r = ring.getData();
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Stored before the read, so a delay of 0 passes straight through. With delay 8, mask 15
        // and writeIndex 12, frame 0 goes to slot 4 while slot 12 is played.
        r[(writeIndex + delay + i) & mask] = gain * samples[i];
        output[std::size_t{i} * stride + channel] += r[(writeIndex + i) & mask];
    }
    writeIndex = (writeIndex + frames) & mask;
    used = true;
}

void FeedDelayLine::runSilent(float* output, std::uint32_t stride, std::uint32_t channel,
                              std::uint32_t frames) noexcept {
    float* r = ring.getData();
    for (std::uint32_t i = 0; i < frames; ++i) {
        r[(writeIndex + delay + i) & mask] = 0.0f;
        output[std::size_t{i} * stride + channel] += r[(writeIndex + i) & mask];
    }
    writeIndex = (writeIndex + frames) & mask;
}

}  // namespace vell3
