/*
 * Gives out buffer names and swaps the records behind them. A name is taken by scanning for the
 * lowest free slot, filled by the two replace functions, which share one body and differ only in
 * what becomes of the old record, and emptied by releaseName. With a null release list the old
 * record is deleted on the spot; otherwise the list takes it over. Steps that can throw come
 * before the slot is changed, so a failure leaves the name as it was.
 */
#include "quorl/buffer_pool.h"

#include <memory>
#include <new>

#include "slib/exceptions.h"

namespace quorl {

BufferPool::~BufferPool() { destroyAll(); }

std::uint32_t BufferPool::createBuffer() {
    const std::uint32_t count = slots.getLength();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (slots[i].free) {
            slots[i].free = 0;
            slots[i].buffer = nullptr;
            return i + 1;
        }
    }
    // Both fields are written because append may hand back a spare element with old content.
    BufferSlot& slot = slots.append();
    slot.buffer = nullptr;
    slot.free = 0;
    return slots.getLength();
}

bool BufferPool::isValidName(std::uint32_t name) const noexcept {
    return name >= 1 && name <= slots.getLength() && !slots[name - 1].free;
}

Buffer* BufferPool::bufferOf(std::uint32_t name) const noexcept {
    return isValidName(name) ? slots[name - 1].buffer : nullptr;
}

void BufferPool::releaseName(std::uint32_t name, ReleaseList* releaseList) {
    if (!isValidName(name)) {
        return;
    }
    BufferSlot& slot = slots[name - 1];
    if (slot.buffer != nullptr) {
        if (releaseList != nullptr) {
            // The list grows before the slot is touched; if that throws, the name still holds its
            // buffer.
            releaseList->append() = slot.buffer;
        } else {
            deleteBuffer(slot.buffer);
        }
        slot.buffer = nullptr;
    }
    slot.free = 1;
}

void BufferPool::snapshotReferences() noexcept {
    const std::uint32_t count = slots.getLength();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (Buffer* buffer = slots[i].buffer) {
            // Needed for static data: if two entries are counted here and the application then
            // unqueues both, queueRefCount is 0 but refSnapshot stays 2, so isInUse remains true
            // until the next snapshot.
            buffer->refSnapshot = buffer->queueRefCount.load(std::memory_order_acquire);
            buffer->renderReferences = 0;
        }
    }
}

void BufferPool::destroyAll() noexcept {
    const std::uint32_t count = slots.getLength();
    for (std::uint32_t i = 0; i < count; ++i) {
        deleteBuffer(slots[i].buffer);
        slots[i].buffer = nullptr;
    }
    // With the length at 0, a second call, such as the destructor's, finds nothing to delete.
    slots.resize(0);
}

namespace {

ReplaceResult replace(BufferPool& pool, std::uint32_t name, std::int32_t format, const void* data,
                      std::uint32_t size, bool copy, float frequency, ReleaseList* releaseList) {
    ReplaceResult result;
    if (!pool.isValidName(name)) {
        return result;
    }
    result.nameValid = true;
    Buffer* old = pool.bufferOf(name);
    if (old != nullptr && old->isInUse()) {
        return result;
    }
    // Build the new record before the old one goes, so that a failed upload
    // leaves the name as it was.
    std::unique_ptr<Buffer> fresh;
    try {
        fresh.reset(new Buffer(name, size, format, data, copy, frequency));
    } catch (const slib::OutOfMemoryException&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw slib::OutOfMemoryException();
    }
    if (old != nullptr) {
        if (releaseList != nullptr) {
            // fresh still owns the new record here, so a list that cannot grow drops it during
            // unwinding and the slot keeps old.
            releaseList->append() = old;
        } else {
            deleteBuffer(old);
        }
    }
    pool.setBuffer(name, fresh.release());
    result.replaced = true;
    return result;
}

}  // namespace

ReplaceResult replaceBufferData(BufferPool& pool, std::uint32_t name, std::int32_t format,
                                const void* data, std::uint32_t size, bool copy, float frequency) {
    return replace(pool, name, format, data, size, copy, frequency, nullptr);
}

ReplaceResult replaceBufferDataDeferred(BufferPool& pool, std::uint32_t name, std::int32_t format,
                                        const void* data, std::uint32_t size, bool copy,
                                        float frequency, ReleaseList& releaseList) {
    return replace(pool, name, format, data, size, copy, frequency, &releaseList);
}

}  // namespace quorl
