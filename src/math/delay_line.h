#pragma once
// A circular buffer of float samples whose size is a power of two, for the
// delay effects and as the history of the windowed-sinc design.
//
// Access: write() first moves the position down by one and stores the sample
// there; the sample written k writes ago is then at (position + k) & mask,
// k = 0 .. size - 1. The buffer is 128-byte aligned and owned. Not
// thread-safe; the render thread uses read and write without allocation.

#include <cstdint>

namespace hcml::dsp {

class DelayLine {
public:
    DelayLine() noexcept = default;
    ~DelayLine();
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // When n differs from the size, allocates n floats aligned to 128 bytes
    // (none for 0) and frees the old buffer; in every case mask = n - 1 and
    // position = 0. The contents are not cleared (see clear()). After a
    // resize to 0 the mask is all ones and the line must not be read or
    // written until the next resize.
    // Throws slib::BadParameterException when n is neither 0 nor a power of
    // two (the mask would then reach beyond the buffer), and
    // slib::OutOfMemoryException when the buffer cannot be allocated; either
    // leaves the line unchanged.
    void resize(std::uint32_t n);

    // Sets every sample to 0.
    void clear() noexcept;

    // Stores one sample as the newest.
    void write(float sample) noexcept {
        position = (position + mask) & mask;
        buffer[position] = sample;
    }

    // The sample written k writes ago (k = 0 is the newest).
    float read(std::uint32_t k) const noexcept { return buffer[(position + k) & mask]; }

    float* getBuffer() noexcept { return buffer; }
    const float* getBuffer() const noexcept { return buffer; }
    std::uint32_t getSize() const noexcept { return size; }
    std::uint32_t getMask() const noexcept { return mask; }
    std::uint32_t getPosition() const noexcept { return position; }
    void setPosition(std::uint32_t p) noexcept { position = p & mask; }

private:
    float* buffer = nullptr;     // size samples, 128-byte aligned; null when size is 0
    std::uint32_t size = 0;      // a power of two, or 0
    std::uint32_t mask = 0;      // size - 1
    std::uint32_t position = 0;  // current write position, 0 .. size - 1
};

}  // namespace hcml::dsp
