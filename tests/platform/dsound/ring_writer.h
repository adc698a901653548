#pragma once
// Test helper: writes blocks into a looping buffer the way a streaming writer
// does: it counts the play cursor on from its steps, waits through the layer's
// wait while the ring has no room, and writes each block at its own write
// position behind the device's lead.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/dsound/clock.h"
#include "platform/dsound/sound_buffer.h"

namespace dstest {

namespace ds = platform::dsound;

inline ds::WaveFormatExtensible pcm32Format(std::uint16_t channels, std::uint32_t rate,
                                            std::uint32_t mask) {
    ds::WaveFormatExtensible f;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.blockAlign = static_cast<std::uint16_t>(4 * channels);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.bitsPerSample = 32;
    f.validBitsPerSample = 32;
    f.channelMask = mask;
    return f;
}

class RingWriter {
public:
    RingWriter(ds::SoundBuffer* buffer, std::uint32_t blockBytes)
        : buffer_(buffer), ring_(buffer->bufferBytes()), block_(blockBytes) {}

    // Writes `prefill` blocks from the play cursor, then starts the buffer.
    void start(const std::uint8_t* const* blocks, int prefill) {
        std::uint32_t p = 0;
        ASSERT_EQ(buffer_->getCurrentPosition(&p, nullptr), ds::kOk);
        last_ = p;
        played_ = p;
        writePos_ = p;
        for (int i = 0; i < prefill; ++i)
            put(blocks[i]);
        ASSERT_EQ(buffer_->play(0, 0, ds::kPlayLooping), ds::kOk);
    }

    // Waits for room for one block, then writes it.
    void write(const std::uint8_t* block) {
        for (;;) {
            std::uint32_t w = 0;
            readCursors(&w);
            std::uint64_t lead = (w + ring_ - last_) % ring_;
            if (writePos_ + block_ <= played_ + ring_ - lead)
                break;
            ds::waitMilliseconds(1);
        }
        put(block);
    }

    // Waits until everything written has been played.
    void drain(std::uint32_t frameBytes, std::uint32_t rate) {
        for (;;) {
            readCursors(nullptr);
            if (played_ >= writePos_)
                return;
            std::uint64_t frames = (writePos_ - played_) / frameBytes;
            std::uint32_t ms = static_cast<std::uint32_t>((frames * 1000 + rate - 1) / rate);
            ds::waitMilliseconds(ms == 0 ? 1 : ms);
        }
    }

    std::uint64_t played() const { return played_; }

private:
    void readCursors(std::uint32_t* writeCursor) {
        std::uint32_t p = 0, w = 0;
        ASSERT_EQ(buffer_->getCurrentPosition(&p, &w), ds::kOk);
        played_ += (p + ring_ - last_) % ring_;
        last_ = p;
        if (writeCursor)
            *writeCursor = w;
    }

    void put(const std::uint8_t* block) {
        void *r1 = nullptr, *r2 = nullptr;
        std::uint32_t n1 = 0, n2 = 0;
        ASSERT_EQ(buffer_->lock(static_cast<std::uint32_t>(writePos_ % ring_), block_, &r1, &n1,
                                &r2, &n2, 0),
                  ds::kOk);
        std::memcpy(r1, block, n1);
        if (n2)
            std::memcpy(r2, block + n1, n2);
        ASSERT_EQ(buffer_->unlock(r1, n1, r2, n2), ds::kOk);
        writePos_ += block_;
    }

    ds::SoundBuffer* buffer_;
    std::uint32_t ring_, block_;
    std::uint32_t last_ = 0;
    std::uint64_t played_ = 0, writePos_ = 0;
};

}  // namespace dstest
