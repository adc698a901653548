/*
 * Holds the sample data of one buffer, either as its own copy or as a pointer to the caller's
 * memory, and converts between bytes and frames. The constructor resolves the format once and
 * keeps what it needs from the format record, and ownsData decides both who frees the bytes and
 * which counts make the buffer busy.
 */
#include "quorl/buffer.h"

#include <cstring>
#include <new>

#include "quorl/al_values.h"
#include "slib/exceptions.h"

namespace quorl {

namespace {

const SampleFormatInfo& requireFormat(std::int32_t format) {
    const SampleFormatInfo* info = findSampleFormat(format);
    if (info == nullptr) {
        SLIB_UNREACHABLE();
    }
    return *info;
}

std::uint32_t framesOf(const SampleFormatInfo& info, std::uint32_t size) {
    std::uint64_t frames;
    if (info.encoding == SampleEncoding::Ima4) {
        // Whole blocks give 65 frames each; the product needs 64 bits.
        frames = std::uint64_t{size} * kIma4FramesPerBlock / info.frameBytes;
    } else {
        // An incomplete frame at the end is dropped.
        frames = size / info.frameBytes;
    }
    if (frames > UINT32_MAX) {
        throw slib::BadParameterException("The buffer holds too many sample frames.");
    }
    return static_cast<std::uint32_t>(frames);
}

}  // namespace

Buffer::Buffer(std::uint32_t name, std::uint32_t size, std::int32_t format, const void* data,
               bool copy, float frequency)
    : name(name),
      format(format),
      frequency(frequency),
      data(nullptr),
      size(size),
      ownsData(copy),
      info(&requireFormat(format)) {
    // The size is checked before anything is allocated, so a throw here leaks nothing.
    frames = framesOf(*info, size);
    channels = info->channels;
    arrayType = info->arrayType;
    sampleScale = info->sampleScale;
    if (copy) {
        std::uint8_t* own = nullptr;
        // With size 0 no memory is taken and `data` is not read, so it may then be null.
        if (size != 0) {
            own = new (std::nothrow) std::uint8_t[size];
            if (own == nullptr) {
                throw slib::OutOfMemoryException();
            }
            std::memcpy(own, data, size);
        }
        this->data = own;
    } else {
        this->data = static_cast<const std::uint8_t*>(data);
    }
}

Buffer::~Buffer() {
    // Borrowed memory stays with the caller; deleting a null copy does nothing.
    if (ownsData) {
        delete[] data;
    }
}

std::uint64_t Buffer::bytesForFrames(std::uint64_t frameCount) const {
    switch (format) {
    case AL_FORMAT_MONO_IMA4:
        // 64 mono frames need 64 / 2 + 4 = 36 bytes.
        return frameCount / 2 + 4;
    case AL_FORMAT_STEREO_IMA4:
        return frameCount + 8;
    default:
        return frameCount * requireFormat(format).frameBytes;
    }
}

std::uint64_t Buffer::framesForBytes(std::uint64_t bytes) const {
    switch (format) {
    case AL_FORMAT_MONO_IMA4:
        // The test keeps the unsigned subtraction from wrapping: 3 bytes give 0, and 36 bytes give
        // 64 frames.
        return 2 * bytes < 8 ? 0 : 2 * bytes - 8;
    case AL_FORMAT_STEREO_IMA4:
        return bytes < 4 ? 0 : bytes - 4;
    default:
        return bytes / requireFormat(format).frameBytes;
    }
}

std::int32_t Buffer::bitsPerSample() const { return requireFormat(format).bits; }

std::string Buffer::formatName() const { return requireFormat(format).token; }

bool Buffer::isInUse() const noexcept {
    if (queueRefCount.load(std::memory_order_acquire) != 0) {
        return true;
    }
    // These two counts matter only for borrowed memory; a buffer with its own copy is judged by
    // its queue count alone.
    return !ownsData && (refSnapshot != 0 || renderReferences != 0);
}

void deleteBuffer(Buffer* buffer) noexcept { delete buffer; }

}  // namespace quorl
