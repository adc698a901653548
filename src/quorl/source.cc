#include "quorl/source.h"

#include <cmath>

namespace quorl {

namespace {

bool isPlayingOrPaused(std::int32_t state) noexcept {
    return state == AL_PLAYING || state == AL_PAUSED;
}

}  // namespace

void Source::setDefaults() noexcept {
    static_cast<SourceBaseParameters&>(*this) = SourceBaseParameters();
    sends.resize(0);
    queue.resize(0);
    unqueued = 0;
    queueDirty = true;
    buf_pointer = 0;
    buf_index = 0;
    type = AL_UNDETERMINED;
    state = AL_INITIAL;
    overwrite_buf = true;
    deleted = false;
}

bool Source::setAuxSend(std::uint32_t slot, std::uint32_t sendIndex, std::uint32_t filterName,
                        const vell3::gf::FilterParameters& filter) {
    while (sends.getLength() <= sendIndex) {
        sends.append() = AuxSend();
    }
    AuxSend& send = sends[sendIndex];
    send.slot = slot;
    send.filterName = filterName;
    send.filter = filter;
    paramsDirty = true;
    return true;
}

void Source::setOrientation(const float* values) noexcept {
    for (int k = 0; k < 3; ++k) {
        orientationAt[k] = values[k];
        orientationUp[k] = values[3 + k];
    }
    paramsDirty = true;
}

bool Source::canQueue(const Buffer* buffer) const noexcept {
    if (type == AL_STATIC || buffer == nullptr) {
        return false;
    }
    if (queue.getLength() == 0) {
        return true;
    }
    const Buffer* first = queue[0];
    return buffer->format == first->format && buffer->frequency == first->frequency;
}

bool Source::queueBuffers(Buffer* const* buffers, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!canQueue(buffers[i])) {
            return false;
        }
        if (queue.getLength() == 0 && i > 0) {
            // The call's first buffer stands in for the empty queue's first.
            const Buffer* first = buffers[0];
            if (buffers[i]->format != first->format || buffers[i]->frequency != first->frequency) {
                return false;
            }
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        queue.append() = buffers[i];
        buffers[i]->queueRefCount.fetch_add(1, std::memory_order_acq_rel);
    }
    type = AL_STREAMING;
    queueDirty = true;
    return true;
}

bool Source::unqueueBuffers(std::int32_t n, std::uint32_t* names) {
    if (n == 0) {
        return true;
    }
    if (n < 0) {
        return false;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(n);
    const std::uint32_t length = queue.getLength();
    // Only processed buffers leave a playing or paused source, and never
    // more than the queue holds.
    std::uint32_t limit = length;
    if (isPlayingOrPaused(state) && buf_index < limit) {
        limit = buf_index;
    }
    if (count > limit) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        names[i] = queue[i]->name;
        queue[i]->queueRefCount.fetch_sub(1, std::memory_order_acq_rel);
    }
    for (std::uint32_t i = count; i < length; ++i) {
        queue[i - count] = queue[i];
    }
    queue.setLength(length - count);
    if (buf_index < count) {
        unqueued += static_cast<std::int32_t>(buf_index);
        buf_pointer = 0;
        buf_index = 0;
    } else {
        unqueued += n;
        buf_index -= count;
    }
    queueDirty = true;
    return true;
}

void Source::releaseQueueReferences() noexcept {
    for (Buffer* buffer : queue) {
        buffer->queueRefCount.fetch_sub(1, std::memory_order_acq_rel);
    }
}

bool Source::setBuffer(const Source& playback, Buffer* buffer) {
    if ((playback.state != AL_INITIAL && playback.state != AL_STOPPED) || buffer == nullptr) {
        return false;
    }
    if (queue.getCapacity() == 0) {
        // Make room for the one entry before any count changes, so that a
        // failed allocation leaves the counts matching the queue.
        queue.append() = buffer;
        queue.setLength(0);
    }
    // Raise the new count first: the same buffer may already be queued.
    buffer->queueRefCount.fetch_add(1, std::memory_order_acq_rel);
    releaseQueueReferences();
    queue.setLength(0);
    queue.append() = buffer;  // within the capacity: cannot fail
    type = AL_STATIC;
    buf_index = 0;
    buf_pointer = 0;
    state = playback.state;
    overwrite_buf = true;
    queueDirty = true;
    return true;
}

bool Source::clearBuffer(const Source& playback) {
    if (playback.state != AL_INITIAL && playback.state != AL_STOPPED) {
        return false;
    }
    releaseQueueReferences();
    queue.resize(0);
    type = AL_UNDETERMINED;
    buf_index = 0;
    buf_pointer = 0;
    state = playback.state;
    overwrite_buf = true;
    queueDirty = true;
    return true;
}

void Source::copyQueue(Source& other) const {
    other.buf_index = buf_index;
    other.queue = queue;
}

std::uint64_t Source::getSampleOffset() const noexcept {
    std::uint64_t offset = frameIndex();
    const std::uint32_t before = buf_index < queue.getLength() ? buf_index : queue.getLength();
    for (std::uint32_t i = 0; i < before; ++i) {
        offset += queue[i]->frames;
    }
    return offset;
}

double Source::getSecondOffset() const noexcept {
    const std::uint64_t offset = getSampleOffset();
    if (offset == 0 || queue.getLength() == 0) {
        return 0.0;
    }
    return static_cast<double>(offset) / queue[0]->frequency;
}

std::uint64_t Source::getByteOffset() const {
    if (queue.getLength() == 0 || buf_index >= queue.getLength()) {
        return 0;
    }
    std::uint64_t offset = queue[buf_index]->bytesForFrames(frameIndex());
    for (std::uint32_t i = 0; i < buf_index; ++i) {
        offset += queue[i]->size;
    }
    return offset;
}

void Source::setPosition(std::uint32_t index, std::uint64_t frame,
                         const Source& playback) noexcept {
    buf_index = index;
    buf_pointer = frame << 16;
    state = playback.state;
    overwrite_buf = true;
}

bool Source::setSampleOffset(std::uint32_t frames, const Source& playback) noexcept {
    std::uint64_t before = 0;
    for (std::uint32_t i = 0; i < queue.getLength(); ++i) {
        const std::uint64_t end = before + queue[i]->frames;
        if (end > frames) {
            setPosition(i, frames - before, playback);
            return true;
        }
        before = end;
    }
    return false;
}

bool Source::setSecondOffset(double seconds, const Source& playback) noexcept {
    if (queue.getLength() == 0 || !std::isfinite(seconds) || seconds < 0.0) {
        return false;
    }
    const double frames = seconds * queue[0]->frequency + 0.5;
    // Beyond 2^63 no queue can hold the offset; the low 32 bits of a huge
    // value would land somewhere arbitrary instead.
    if (!(frames < 9.2233720368547758e18)) {
        return false;
    }
    const auto whole = static_cast<std::uint64_t>(frames);
    return setSampleOffset(static_cast<std::uint32_t>(whole), playback);
}

bool Source::setByteOffset(std::uint32_t bytes, const Source& playback) {
    std::uint64_t before = 0;
    for (std::uint32_t i = 0; i < queue.getLength(); ++i) {
        const Buffer* buffer = queue[i];
        const std::uint64_t end = before + buffer->size;
        if (end > bytes) {
            setPosition(i, buffer->framesForBytes(bytes - before), playback);
            return true;
        }
        before = end;
    }
    return false;
}

bool Source::play(const Source& playback) noexcept {
    if (playback.queue.getLength() == 0) {
        return false;
    }
    if (playback.state == AL_PLAYING) {
        buf_index = 0;
        buf_pointer = 0;
    } else if (&playback != this) {
        buf_index = playback.buf_index;
        buf_pointer = playback.buf_pointer;
    }
    state = AL_PLAYING;
    overwrite_buf = true;
    return true;
}

bool Source::stop(const Source& playback) noexcept {
    if (!isPlayingOrPaused(playback.state)) {
        return false;
    }
    state = AL_STOPPED;
    buf_index = 0;
    buf_pointer = 0;
    overwrite_buf = true;
    return true;
}

bool Source::rewind(const Source& playback) noexcept {
    if (playback.state != AL_PLAYING && playback.state != AL_PAUSED &&
        playback.state != AL_STOPPED) {
        return false;
    }
    state = AL_INITIAL;
    buf_index = 0;
    buf_pointer = 0;
    overwrite_buf = true;
    return true;
}

bool Source::pause(const Source& playback) noexcept {
    if (playback.state != AL_PLAYING) {
        return false;
    }
    state = AL_PAUSED;
    return true;
}

void Source::markDeleted() noexcept {
    releaseQueueReferences();
    deleted = true;
}

bool Source::mergeFrom(Source& shared, const Buffer** leftAtLoopPoint) {
    if (leftAtLoopPoint != nullptr) {
        *leftAtLoopPoint = nullptr;
    }
    if (shared.deleted) {
        deleted = true;
        return false;
    }
    if (deleted) {
        // A recycled name: take the whole new record.
        shared.paramsDirty = false;
        shared.queueDirty = false;
        shared.overwrite_buf = false;
        shared.unqueued = 0;
        *this = shared;
        return true;
    }
    // The last write-back told the application the wrapped form of this
    // record's position when the record looped and stood at the end of its
    // last buffer (judged with the looping flag it had then, before the new
    // parameters below).
    std::uint32_t wrappedIndex = 0;
    std::uint64_t wrappedPointer = 0;
    wrappedPosition(wrappedIndex, wrappedPointer);
    const bool wrapped = wrappedIndex != buf_index || wrappedPointer != buf_pointer;
    const bool toldWrapped = wrapped && !shared.overwrite_buf && !shared.queueDirty &&
                             shared.buf_index == wrappedIndex &&
                             shared.buf_pointer == wrappedPointer;
    const Buffer* lastBuffer = wrapped ? queue[queue.getLength() - 1] : nullptr;
    if (shared.paramsDirty) {
        static_cast<SourceBaseParameters&>(*this) = shared;
        shared.paramsDirty = false;
    }
    const bool started = shared.overwrite_buf && shared.state == AL_PLAYING;
    // While the source still loops, the render record keeps its own position
    // and the reader crosses the loop point itself. When looping was cleared
    // at that point, the reader would stop there instead: the record takes
    // the wrapped position the application was told, a new pass from the
    // first buffer, which then plays to its end.
    const bool readerWraps = toldWrapped && looping;
    if (!readerWraps) {
        buf_pointer = shared.buf_pointer;
        buf_index = shared.buf_index;
        if (toldWrapped && leftAtLoopPoint != nullptr) {
            *leftAtLoopPoint = lastBuffer;
        }
    }
    type = shared.type;
    state = shared.state;
    shared.overwrite_buf = false;
    shared.unqueued = 0;
    if (shared.queueDirty) {
        queue = shared.queue;
        shared.queueDirty = false;
    }
    return started;
}

void Source::wrappedPosition(std::uint32_t& index, std::uint64_t& pointer) const noexcept {
    index = buf_index;
    pointer = buf_pointer;
    const std::uint32_t length = queue.getLength();
    if (looping && length != 0 && index + 1 == length) {
        const std::uint64_t end = std::uint64_t{queue[length - 1]->frames} << 16;
        if (pointer >= end) {
            index = 0;
            pointer -= end;
        }
    }
}

void Source::writeBackTo(Source& shared) const noexcept {
    if (deleted || shared.deleted || shared.overwrite_buf) {
        return;
    }
    // Buffers the API removed from the head of the queue during the block
    // shift the index back. When more were removed than the render copy had
    // passed (a looping source that wrapped), the render copy's buffer is
    // gone: the source goes on from the start of what is left.
    const auto removed = static_cast<std::uint32_t>(shared.unqueued > 0 ? shared.unqueued : 0);
    // A looping source whose block ended exactly at (or past) the end of its
    // last buffer has not wrapped yet (the reader wraps on its next read):
    // the shared record takes the wrapped position, so offsets never name
    // the end of the queue.
    std::uint32_t index = 0;
    std::uint64_t pointer = 0;
    wrappedPosition(index, pointer);
    if (index >= removed) {
        shared.buf_index = index - removed;
        shared.buf_pointer = pointer;
    } else {
        shared.buf_index = 0;
        shared.buf_pointer = 0;
    }
    if (state == AL_STOPPED) {
        shared.state = AL_STOPPED;
    }
}

void Source::applyDeferredTo(Source& shared) const {
    if (deleted) {
        shared.deleted = true;
        return;
    }
    if (shared.deleted) {
        shared = *this;
        shared.paramsDirty = true;
        shared.queueDirty = true;
        shared.overwrite_buf = true;
        return;
    }
    if (paramsDirty) {
        static_cast<SourceBaseParameters&>(shared) = *this;
    }
    if (overwrite_buf) {
        shared.buf_pointer = buf_pointer;
        shared.buf_index = buf_index;
        shared.type = type;
        shared.state = state;
        shared.overwrite_buf = true;
    }
    if (queueDirty) {
        shared.queue = queue;
        shared.queueDirty = true;
    }
}

}  // namespace quorl
