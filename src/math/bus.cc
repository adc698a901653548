/*
 * Manages the storage of a planar audio block as one unit: a table of pointers, each to an aligned
 * channel. Both copy forms go through resize first, so the shapes agree by the time copySamples
 * runs. An empty bus has a null table, which the sample loops test before touching anything.
 */
#include "math/bus.h"

#include <cstring>
#include <new>

#include "math/aligned_memory.h"
#include "math/block_ops.h"
#include "slib/exceptions.h"

namespace hcml::ac {

namespace {

std::size_t channelBytes(std::uint32_t tupleCount) {
    return static_cast<std::size_t>(tupleCount) * 16u;
}

}  // namespace

Bus::Bus(const Bus& source) {
    resize(source.frames, source.channelCount);
    copySamples(source);
}

Bus& Bus::operator=(const Bus& source) {
    assign(source);
    return *this;
}

Bus::~Bus() {
    if (channels != nullptr) {
        release();
    }
}

void Bus::assign(const Bus& source) {
    if (&source == this) {
        return;
    }
    resize(source.frames, source.channelCount);
    copySamples(source);
}

void Bus::resize(std::uint32_t newFrames, std::uint32_t newChannelCount) {
    if (newFrames == frames && newChannelCount == channelCount) {
        return;
    }
    // The old storage goes first, while channelCount still tells release how many entries the
    // table has. The old samples are therefore lost even if the allocation below fails.
    if (channels != nullptr) {
        release();
    }
    frames = newFrames;
    // The sum is taken in 64 bits so that adding 3 cannot wrap; 5 frames give 8 / 4 = 2 tuples.
    tupleCount = static_cast<std::uint32_t>((static_cast<std::uint64_t>(newFrames) + 3) / 4);
    channelCount = newChannelCount;
    if (tupleCount == 0 || channelCount == 0) {
        return;
    }
    try {
        // The trailing parentheses null every entry, so a table that is only partly filled can
        // still be released.
        channels = new float*[channelCount]();
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            channels[c] = alignedAllocateFloats(4ull * tupleCount);
        }
    } catch (...) {
        // Unfilled entries are null, which alignedFree ignores.
        if (channels != nullptr) {
            release();
        }
        frames = 0;
        tupleCount = 0;
        channelCount = 0;
        throw slib::OutOfMemoryException();
    }
}

void Bus::release() noexcept {
    for (std::uint32_t c = 0; c < channelCount; ++c) {
        alignedFree(channels[c]);
    }
    delete[] channels;
    channels = nullptr;
}

void Bus::clear() noexcept {
    if (channels == nullptr) {
        return;
    }
    for (std::uint32_t c = 0; c < channelCount; ++c) {
        std::memset(channels[c], 0, channelBytes(tupleCount));
    }
}

void Bus::copySamples(const Bus& source) noexcept {
    if (channels == nullptr || source.channels == nullptr) {
        return;
    }
    for (std::uint32_t c = 0; c < channelCount; ++c) {
        std::memcpy(channels[c], source.channels[c], channelBytes(tupleCount));
    }
}

void Bus::addAntiDenormalNoise() noexcept {
    if (channels == nullptr) {
        return;
    }
    for (std::uint32_t c = 0; c < channelCount; ++c) {
        // Covers only the samples in use, unlike clear and copySamples, which work on whole
        // tuples.
        hcml::addAntiDenormalNoise(channels[c], frames);
    }
}

void interleave(const Bus& bus, GenericMatrix<float>& matrix) {
    matrix.resize(bus.frames, bus.channelCount);
    if (bus.channels == nullptr) {
        return;
    }
    // Column by column, so each channel is read once in order.
    const std::uint32_t stride = bus.channelCount;
    float* frames = matrix.getData();
    for (std::uint32_t c = 0; c < bus.channelCount; ++c) {
        const float* channel = bus.channels[c];
        // Channel c starts at element c and moves one row per sample: with two channels, channel 1
        // fills elements 1, 3, 5 and so on.
        float* out = frames + c;
        for (std::uint32_t f = 0; f < bus.frames; ++f, out += stride) {
            *out = channel[f];
        }
    }
}

}  // namespace hcml::ac
