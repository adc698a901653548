#pragma once
// A block of planar audio channels. Sample f of channel c is channels[c][f];
// each channel is a 128-byte aligned block of whole tuples (four floats), with
// the same spare lanes as a FloatTupleVector of `frames` samples.
//
// A bus is used by one thread at a time. Its shape changes only through
// resize, and a resize to the current shape costs nothing, so owners call it
// every block.

#include <cstdint>

#include "math/generic_matrix.h"

namespace hcml::ac {

class Bus {
public:
    // Empty: no frames, no channels, no table.
    Bus() noexcept = default;
    // Same shape as `source` and a copy of its samples (spare lanes included).
    Bus(const Bus& source);
    Bus& operator=(const Bus& source);
    ~Bus();

    // Takes the source's shape (no allocation when it already agrees) and
    // copies its samples. Assigning a bus to itself leaves it unchanged.
    void assign(const Bus& source);

    // Nothing when both values equal the current shape (the samples survive).
    // Otherwise drops the storage and allocates a table of channelCount
    // channels of (frames + 3) / 4 tuples each; no table when either is 0.
    // New samples are not initialised. Throws slib::OutOfMemoryException,
    // leaving the bus empty.
    void resize(std::uint32_t frames, std::uint32_t channelCount);

    // Zeroes every channel, spare lanes included.
    void clear() noexcept;

    // Copies every channel of `source`, which must have the same shape.
    void copySamples(const Bus& source) noexcept;

    // hcml::addAntiDenormalNoise on every channel over `frames` samples.
    void addAntiDenormalNoise() noexcept;

    std::uint32_t frames = 0;        // samples per channel in use
    std::uint32_t tupleCount = 0;    // (frames + 3) / 4
    std::uint32_t channelCount = 0;  // number of channels
    float** channels = nullptr;  // channelCount blocks, or null when frames or channelCount is 0

private:
    // Frees every channel and the table; the shape fields stay as they are.
    void release() noexcept;
};

// Interleaves a bus into frames: destructive resize of `matrix` to frames x
// channelCount, then element (f, c) = sample f of channel c. Spare lanes are
// not copied. Allocates only when the matrix's element count changes; throws
// slib::OutOfMemoryException when it cannot.
void interleave(const Bus& bus, GenericMatrix<float>& matrix);

}  // namespace hcml::ac
