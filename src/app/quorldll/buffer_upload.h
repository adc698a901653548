#pragma once
// The shared body of alBufferData and alBufferDataStatic, and the choice of
// the release list that replaced or deleted buffer content goes to.

#include <cstdint>
#include <optional>

#include "quorl/buffer_pool.h"
#include "slib/mutex.h"

namespace quorl {

// Checks the upload (size and frequency, format, whole frames, data) and
// gives `name` the new content: copied when `copy` is set, else the caller's
// memory, kept until the name is deleted or given other data. Records the
// AL error of a refused call. Takes the API mutex.
void bufferData(std::uint32_t name, std::int32_t format, const void* data, std::int32_t size,
                std::int32_t frequency, bool copy);

// Where old buffer content goes while the render thread may still read it:
// a release list of the device's context, or none (null) when the device has
// no context and the content may be freed at once. When it is the shared
// block's list, that block's parameter-block mutex is held by `blockLock`
// until the caller lets it go. The caller holds the API mutex.
//   - the device's context is current and suspended: the deferred list;
//   - the device has any other context: the shared list;
//   - no context: null.
ReleaseList* chooseReleaseList(std::optional<slib::MutexLock>& blockLock);

}  // namespace quorl
