#pragma once
// quorl::BufferPool: the device-wide table of buffer names, and the
// operations that give a name new content or take it away.
//
// A name is the slot index + 1; 0 is never a name. A name is valid while
// 1 <= name <= slot count and the slot's free flag is clear. Slots are never
// removed; freed slots are reused lowest name first.
//
// Threads: every operation except snapshotReferences runs on API threads
// under the API mutex. snapshotReferences runs on the render thread, also
// under the API mutex, at the top of each block.
//
// Release lists: content that is replaced or deleted while the device has a
// context is appended to a release list of one of the context's parameter
// blocks instead of being freed; the render thread frees it after its next
// merge, once no render-side queue names it. Callers pass the list of the
// block they work on (the shared block, under the parameter-block mutex,
// whenever the device has a context that is not suspended, current or not;
// the deferred block while that context is suspended and current), or no
// list when the device has no context at all.

#include <cstdint>

#include "math/generic_vector.h"
#include "quorl/buffer.h"

namespace quorl {

using ReleaseList = hcml::GenericVector<Buffer*>;

class BufferPool {
public:
    struct BufferSlot {
        Buffer* buffer = nullptr;  // null until data is uploaded
        std::uint8_t free = 0;     // set while the name is deleted
    };

    BufferPool() = default;
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // alGenBuffers: the first free slot is taken again, else a slot is
    // appended (the array grows to the next power of two). Returns the name.
    // Throws slib::OutOfMemoryException, leaving the table unchanged.
    std::uint32_t createBuffer();

    // The validity rule above.
    bool isValidName(std::uint32_t name) const noexcept;

    // The buffer a valid name holds, or null (invalid name or no data).
    Buffer* bufferOf(std::uint32_t name) const noexcept;

    // alDeleteBuffers for one valid name whose buffer is not in use: the
    // buffer (if any) goes to `releaseList`, or is deleted at once when the
    // list is null; the slot is emptied and marked free. A name already free
    // is left alone. Throws slib::OutOfMemoryException when the list cannot
    // grow, with the name unchanged.
    void releaseName(std::uint32_t name, ReleaseList* releaseList);

    // Render thread, under the API mutex: every buffer's refSnapshot takes
    // its queueRefCount and its renderReferences are cleared (the caller
    // then counts the render copy's references, see
    // snapshotBufferReferences in context_parameters.h).
    void snapshotReferences() noexcept;

    // Deletes every remaining buffer and frees the slot array (driver
    // unload). Static data is never freed.
    void destroyAll() noexcept;

    // Stores a record in a valid name's slot (the replacement functions).
    void setBuffer(std::uint32_t name, Buffer* buffer) noexcept { slots[name - 1].buffer = buffer; }

    std::uint32_t getSlotCount() const noexcept { return slots.getLength(); }

private:
    hcml::GenericVector<BufferSlot> slots;
};

// The validity rule against a pool.
inline bool isValidBufferName(const BufferPool& pool, std::uint32_t name) noexcept {
    return pool.isValidName(name);
}

struct ReplaceResult {
    bool nameValid = false;  // the name was valid
    bool replaced = false;   // the name now holds the new content
};

// Gives a buffer name new content when the device has no context. An invalid
// name returns {false, false}; a name whose buffer is in use returns
// {true, false} with the old content kept. Otherwise the new record is built
// first (a failure throws and leaves the old content in place), then the old
// record is deleted and the new one stored: {true, true}.
ReplaceResult replaceBufferData(BufferPool& pool, std::uint32_t name, std::int32_t format,
                                const void* data, std::uint32_t size, bool copy, float frequency);

// The same while the device has a context: the old record is appended to
// `releaseList` instead of being deleted. When the list cannot grow, the new
// record is dropped and the old content stays (the exception travels on).
ReplaceResult replaceBufferDataDeferred(BufferPool& pool, std::uint32_t name, std::int32_t format,
                                        const void* data, std::uint32_t size, bool copy,
                                        float frequency, ReleaseList& releaseList);

}  // namespace quorl
