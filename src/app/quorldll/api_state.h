#pragma once
// The exported API's process-wide state: the one device record, the current
// context, the AL and ALC error cells and the renderer text.
//
// Everything here except rendererText() is guarded by quorl::apiMutex()
// (quorl/process_state.h): the caller holds it. The objects are built on
// first use and never destroyed, so a render thread that outlives main (a
// program that exits without alcDestroyContext) never meets a dead device.

#include <cstdint>
#include <string>

#include "app/quorldll/al_api.h"
#include "quorl/buffer_pool.h"
#include "quorl/context.h"

namespace quorl {

// The driver's one device: the buffer table and the device's one context
// (null while it has none). Its address is the ALCdevice handle.
struct Device {
    BufferPool buffers;
    Context* context = nullptr;
};

Device& theDevice();

inline ALCdevice* deviceHandle() { return reinterpret_cast<ALCdevice*>(&theDevice()); }
inline ALCcontext* contextHandle(Context* context) {
    return reinterpret_cast<ALCcontext*>(context);
}
// True when `device` is the device record's handle.
inline bool isDeviceHandle(const ALCdevice* device) { return device == deviceHandle(); }
// The device's context when `context` is its handle, else null (a stale or
// foreign handle is never followed).
inline Context* contextFromHandle(const ALCcontext* context) {
    Context* own = theDevice().context;
    return context != nullptr && reinterpret_cast<const ALCcontext*>(own) == context ? own
                                                                                     : nullptr;
}

// The current context of the process, or null.
Context* currentContext();
void setCurrentContext(Context* context);

// Records a code in the AL or ALC cell when that cell holds 0 (the first
// error since the last read wins).
void recordAlError(std::int32_t code);
void recordAlcError(std::int32_t code);
// alGetError, alcGetError: the cell's code, then 0 in the cell.
std::int32_t takeAlError();
std::int32_t takeAlcError();

// "Quenvaris v" and the product version text. Any thread.
const std::string& rendererText();

}  // namespace quorl
