#pragma once
// quorl::Buffer: one OpenAL buffer's content, kept exactly as the
// application uploaded it and decoded only while rendering.
//
// Threads: API threads build, replace and delete records under the API
// mutex. The render thread reads the sample fields (data, format, frames,
// channels, arrayType, sampleScale, frequency) without locks while it
// renders; a record that a render-side queue may still name is never freed
// or replaced (see isInUse and the release lists of the parameter blocks).
// queueRefCount is changed atomically; refSnapshot and renderReferences are
// written by the render thread and read by API threads, both under the API
// mutex.

#include <atomic>
#include <cstdint>
#include <string>

#include "quorl/sample_format.h"

namespace quorl {

class Buffer {
public:
    // Fills the record. With `copy` set, `size` bytes are copied from `data`
    // into memory the buffer owns; with it clear the buffer keeps `data`
    // (static data: the caller's memory, never freed by the driver).
    // Throws slib::IntegrityFailureException for a format outside the table,
    // slib::BadParameterException when the frame count does not fit 32 bits
    // and slib::OutOfMemoryException when the copy cannot be allocated.
    Buffer(std::uint32_t name, std::uint32_t size, std::int32_t format, const void* data, bool copy,
           float frequency);
    // Frees `data` when the buffer owns it.
    ~Buffer();

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Bytes before a frame position (AL_BYTE_OFFSET queries): frames x frame
    // bytes; mono IMA4 frames / 2 + 4, stereo IMA4 frames + 8. 64-bit.
    std::uint64_t bytesForFrames(std::uint64_t frames) const;
    // Frames before a byte position (setting AL_BYTE_OFFSET): bytes / frame
    // bytes; mono IMA4 2 x bytes - 8 (0 below 4 bytes), stereo IMA4
    // bytes - 4 (0 below 4 bytes). 64-bit. The IMA4 forms are exact only
    // inside the first block.
    std::uint64_t framesForBytes(std::uint64_t bytes) const;
    // AL_BITS: 8, 16, or 0 for float, double, mu-law and IMA4 formats.
    std::int32_t bitsPerSample() const;
    // The format's diagnostic token, e.g. "mono_pcm16".
    std::string formatName() const;
    // The table entry of the format (never null for a built record).
    const SampleFormatInfo& formatInfo() const noexcept { return *info; }

    // True while a source might read the data: some API-side queue names the
    // buffer, or, for static data, a queue named it at the top of the current
    // block or the render copy's queues name it in the current block. Own
    // data that only the render copy still names may be released, because it
    // goes through a release list. Caller holds the API mutex.
    bool isInUse() const noexcept;

    std::uint32_t name;                          // the AL buffer name
    std::int32_t format;                         // the AL format constant as uploaded
    float frequency;                             // sample rate in Hz as uploaded
    const std::uint8_t* data;                    // the samples (own copy or the caller's memory)
    std::uint32_t size;                          // byte count of data
    bool ownsData;                               // data is the buffer's own copy
    std::atomic<std::int32_t> queueRefCount{0};  // API-side queue entries naming this buffer
    std::int32_t refSnapshot = 0;                // queueRefCount at the top of the current block
    std::int32_t renderReferences = 0;           // render-copy queue entries in the current block
    std::uint32_t frames;                        // sample frames
    std::int32_t channels;                       // channels per frame
    std::int32_t arrayType;                      // standard source array; 0 for mono formats
    float sampleScale;                           // factor bringing decoded samples to -1..1

private:
    const SampleFormatInfo* info;
};

// Frees the record and, when it owns it, its data. Null is ignored.
void deleteBuffer(Buffer* buffer) noexcept;

}  // namespace quorl
