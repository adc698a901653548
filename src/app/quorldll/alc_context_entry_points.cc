// ALC context functions: creation (which starts the context's render thread
// and configuration monitor), selection, suspension, processing and
// destruction. The device has at most one context.

#include <new>

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_frame.h"
#include "slib/exceptions.h"

using namespace quorl;

namespace {

constexpr double kDefaultRefresh = 25.0;

struct ContextRequest {
    double frequency = -1.0;  // none asked for
    double refresh = kDefaultRefresh;
    std::int32_t filterOrderMode = 0;  // the configured default
    bool sync = false;
};

// Reads key/value pairs up to the key 0; the last accepted value of a key
// counts, values out of range are ignored, unknown keys too.
ContextRequest readAttributes(const ALCint* attributes) {
    ContextRequest request;
    for (const ALCint* pair = attributes; pair != nullptr && pair[0] != 0; pair += 2) {
        const ALCint value = pair[1];
        switch (pair[0]) {
        case ALC_FREQUENCY:
            if (value > 0)
                request.frequency = value;
            break;
        case ALC_REFRESH:
            if (value > 0)
                request.refresh = value;
            break;
        case ALC_SYNC:
            if (value == 1) {
                request.sync = true;
                return request;
            }
            break;
        case ALC_DEFAULT_FILTER_ORDER:
            if (value == 1 || value == 2)
                request.filterOrderMode = value;
            break;
        default:
            break;
        }
    }
    return request;
}

// Stops a context that no API call can reach any more and frees it. The
// caller holds the context-lifecycle mutex and not the API mutex, which the
// render thread needs to finish its block.
void destroyUnlinkedContext(Context* context) noexcept {
    context->destroy();
    slib::MutexLock api(apiMutex());
    context->releaseSceneResources();
    delete context;
}

// Runs `action` on the context of `handle` under the API mutex. A null
// handle does nothing; one that is not the device's context records
// ALC_INVALID_CONTEXT with `refusal` and touches nothing.
template <typename Action>
void onContextHandle(ALCcontext* handle, const char* refusal, Action action) {
    guardAlcCall([&] {
        slib::MutexLock api(apiMutex());
        if (handle == nullptr)
            return;
        Context* context = contextFromHandle(handle);
        if (context == nullptr) {
            setAlcErrorWithMessage({refusal, ALC_INVALID_CONTEXT});
            return;
        }
        action(*context);
    });
}

}  // namespace

QV_AL_API ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes) {
    return guardAlcCall(static_cast<ALCcontext*>(nullptr), [&]() -> ALCcontext* {
        slib::MutexLock lifecycle(contextLifecycleMutex());
        slib::MutexLock api(apiMutex());
        if (!isDeviceHandle(device)) {
            setAlcErrorWithMessage({"Invalid device in alcCreateContext().", ALC_INVALID_DEVICE});
            return nullptr;
        }
        Device& owner = theDevice();
        if (owner.context != nullptr) {
            setAlcErrorWithMessage(
                {"The device already has a context in alcCreateContext()", ALC_INVALID_VALUE});
            return nullptr;
        }
        const ContextRequest request = readAttributes(attributes);
        if (request.sync) {
            setAlcErrorWithMessage(
                {"ALC_SYNC is not supported in alcCreateContext().", ALC_INVALID_VALUE});
            return nullptr;
        }
        // A failing constructor frees the record itself; the exception then
        // reaches the handler.
        Context* context = new (std::nothrow) Context(request.filterOrderMode);
        if (context == nullptr) {
            handleAlcOutOfMemory(slib::OutOfMemoryException());
            return nullptr;
        }
        owner.context = context;
        try {
            context->startRendering(owner.buffers, request.frequency, request.refresh);
        } catch (...) {
            // Leave the device without a context so that the application can
            // try again, then report through the handler.
            owner.context = nullptr;
            api.unlock();
            destroyUnlinkedContext(context);
            throw;
        }
        return contextHandle(context);
    });
}

QV_AL_API void alcDestroyContext(ALCcontext* handle) {
    guardAlcCall([&] {
        slib::MutexLock lifecycle(contextLifecycleMutex());
        slib::MutexLock api(apiMutex());
        if (handle == nullptr)
            return;
        Context* context = contextFromHandle(handle);
        if (context == nullptr) {
            setAlcErrorWithMessage(
                {"Invalid context in alcDestroyContext().", ALC_INVALID_CONTEXT});
            return;
        }
        if (currentContext() == context)
            setCurrentContext(nullptr);
        theDevice().context = nullptr;
        // From here no API call reaches the context.
        api.unlock();
        destroyUnlinkedContext(context);
    });
}

QV_AL_API ALCboolean alcMakeContextCurrent(ALCcontext* handle) {
    return guardAlcCall(static_cast<ALCboolean>(ALC_FALSE), [&]() -> ALCboolean {
        slib::MutexLock api(apiMutex());
        Context* context = contextFromHandle(handle);
        if (handle != nullptr && context == nullptr) {
            setAlcErrorWithMessage(
                {"Invalid context in alcMakeContextCurrent().", ALC_INVALID_CONTEXT});
            return ALC_FALSE;
        }
        setCurrentContext(context);
        return ALC_TRUE;
    });
}

QV_AL_API void alcProcessContext(ALCcontext* handle) {
    onContextHandle(handle, "Invalid context in alcProcessContext().",
                    [](Context& context) { context.process(); });
}

QV_AL_API void alcSuspendContext(ALCcontext* handle) {
    onContextHandle(handle, "Invalid context in alcSuspendContext().",
                    [](Context& context) { context.suspend(); });
}

QV_AL_API ALCcontext* alcGetCurrentContext(void) {
    slib::MutexLock api(apiMutex());
    return contextHandle(currentContext());
}

QV_AL_API ALCdevice* alcGetContextsDevice(ALCcontext* handle) {
    return guardAlcCall(static_cast<ALCdevice*>(nullptr), [&]() -> ALCdevice* {
        slib::MutexLock api(apiMutex());
        if (contextFromHandle(handle) == nullptr) {
            setAlcErrorWithMessage(
                {"Invalid context in alcGetContextsDevice().", ALC_INVALID_CONTEXT});
            return nullptr;
        }
        return deviceHandle();
    });
}
