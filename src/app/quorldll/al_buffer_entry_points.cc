// AL buffers. No current context is needed: buffers live in the device's
// table and outlive contexts. Content that a render thread may still read
// goes to a release list of the device's context (chooseReleaseList) instead
// of being freed.

#include <optional>

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_frame.h"
#include "app/quorldll/buffer_upload.h"
#include "app/quorldll/value_checks.h"
#include "quorl/sample_format.h"

using namespace quorl;

namespace quorl {

// Picks the list that takes over replaced or deleted content, and takes the lock that list needs.
// The caller holds the API mutex and passes an empty blockLock, which must stay alive for as long
// as the returned list is used.
ReleaseList* chooseReleaseList(std::optional<slib::MutexLock>& blockLock) {
    Context* context = theDevice().context;
    // No context means no render thread that could still be reading a buffer, so null tells the
    // caller to work without a list.
    if (context == nullptr)
        return nullptr;
    // Both conditions must hold for the deferred list, which is used without parameterMutex: a
    // suspended context that is not the current one still gets the shared list.
    if (context->isSuspended() && currentContext() == context)
        return &context->deferred.releaseList;
    // The lock is built inside the caller's optional so that it outlasts this function; a local
    // lock would be gone before the list is touched. The order is API mutex first, then
    // parameterMutex.
    blockLock.emplace(context->parameterMutex);
    return &context->shared.releaseList;
}

// Checks size and frequency, then the format, then size against format, and looks at the name
// last, inside the replace call. A call with a bad format and a bad name therefore reports
// AL_INVALID_ENUM.
void bufferData(std::uint32_t name, std::int32_t format, const void* data, std::int32_t size,
                std::int32_t frequency, bool copy) {
    guardAlCall([&] {
        slib::MutexLock api(apiMutex());
        if (size < 0 || frequency <= 0) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        const SampleFormatInfo* info = findSampleFormat(format);
        if (info == nullptr) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        // The cast relies on the sign check above: a size of -1 would otherwise become 4294967295
        // bytes.
        const std::uint32_t bytes = static_cast<std::uint32_t>(size);
        // Only whole frames are accepted: with frameBytes of 4, a size of 10 leaves 2 bytes over
        // and is refused. Null data is allowed when the size is 0.
        if (bytes % info->frameBytes != 0 || (data == nullptr && bytes > 0)) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        ReplaceResult result;
        {
            // The inner block limits how long parameterMutex is held: it is released before the
            // result is turned into an AL error, while the API mutex stays held.
            std::optional<slib::MutexLock> blockLock;
            ReleaseList* releaseList = chooseReleaseList(blockLock);
            BufferPool& pool = theDevice().buffers;
            const float rate = static_cast<float>(frequency);
            result = releaseList != nullptr
                         ? replaceBufferDataDeferred(pool, name, format, data, bytes, copy, rate,
                                                     *releaseList)
                         : replaceBufferData(pool, name, format, data, bytes, copy, rate);
        }
        // The name is tested first because a bad name has nothing to replace. A valid name whose
        // content was not replaced gives AL_INVALID_OPERATION.
        if (!result.nameValid)
            recordAlError(AL_INVALID_NAME);
        else if (!result.replaced)
            recordAlError(AL_INVALID_OPERATION);
    });
}

}  // namespace quorl

QV_AL_API void alGenBuffers(ALsizei n, ALuint* buffers) {
    guardAlCall([&] {
        slib::MutexLock api(apiMutex());
        // A null pointer is refused even when n is 0; a valid pointer with n of 0 succeeds and
        // writes nothing.
        if (buffers == nullptr || n < 0) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        BufferPool& pool = theDevice().buffers;
        for (ALsizei i = 0; i < n; ++i)
            buffers[i] = pool.createBuffer();
    });
}

QV_AL_API void alDeleteBuffers(ALsizei n, const ALuint* buffers) {
    guardAlCall([&] {
        slib::MutexLock api(apiMutex());
        if (buffers == nullptr || n < 0) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        BufferPool& pool = theDevice().buffers;
        // The first pass only checks, so the call deletes all the names or none: if the second of
        // three is invalid, the first keeps its content too. The API mutex is held over both
        // passes, so no other locked call can change the table in between.
        for (ALsizei i = 0; i < n; ++i) {
            if (!isValidBufferName(pool, buffers[i])) {
                recordAlError(AL_INVALID_NAME);
                return;
            }
            // A valid name can have no Buffer behind it, and then there is nothing that could be
            // in use.
            const Buffer* buffer = pool.bufferOf(buffers[i]);
            if (buffer != nullptr && buffer->isInUse()) {
                recordAlError(AL_INVALID_OPERATION);
                return;
            }
        }
        // Taken once, after the checks, so that a refused call does not touch parameterMutex and
        // the whole list is released under one lock.
        std::optional<slib::MutexLock> blockLock;
        ReleaseList* releaseList = chooseReleaseList(blockLock);
        for (ALsizei i = 0; i < n; ++i)
            pool.releaseName(buffers[i], releaseList);  // a name listed twice is already free
    });
}

QV_AL_API ALboolean alIsBuffer(ALuint buffer) {
    slib::MutexLock api(apiMutex());
    return isValidBufferName(theDevice().buffers, buffer) ? AL_TRUE : AL_FALSE;
}

QV_AL_API void alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size,
                            ALsizei frequency) {
    bufferData(buffer, format, data, size, frequency, true);
}

QV_AL_API void alBufferDataStatic(const ALint buffer, ALenum format, ALvoid* data, ALsizei size,
                                  ALsizei frequency) {
    // The false argument for copy is what sets this apart from alBufferData. The name arrives
    // signed here and is converted to the unsigned form that the table is searched with.
    bufferData(static_cast<std::uint32_t>(buffer), format, data, size, frequency, false);
}

// alBufferf, alBuffer3f, alBufferi and alBuffer3i share this body: buffers
// have no settable parameter, and the value is not looked at.
QV_AL_API void alBufferf(ALuint buffer, ALenum, ALfloat) {
    slib::MutexLock api(apiMutex());
    recordAlError(isValidBufferName(theDevice().buffers, buffer) ? AL_INVALID_ENUM
                                                                 : AL_INVALID_NAME);
}

// alBufferfv, alBufferiv, alGetBufferf and alGetBufferfv share this body:
// there is no float parameter and no settable one.
QV_AL_API void alBufferfv(ALuint buffer, ALenum, const ALfloat* values) {
    slib::MutexLock api(apiMutex());
    // The null test comes before the name test, so a null pointer with an invalid name reports
    // AL_INVALID_VALUE.
    if (values == nullptr)
        recordAlError(AL_INVALID_VALUE);
    else
        recordAlError(isValidBufferName(theDevice().buffers, buffer) ? AL_INVALID_ENUM
                                                                     : AL_INVALID_NAME);
}

// alGetBuffer3f and alGetBuffer3i share this body: no parameter has three
// values.
QV_AL_API void alGetBuffer3f(ALuint buffer, ALenum, ALfloat* x, ALfloat* y, ALfloat* z) {
    slib::MutexLock api(apiMutex());
    if (x == nullptr || y == nullptr || z == nullptr)
        recordAlError(AL_INVALID_VALUE);
    else
        recordAlError(isValidBufferName(theDevice().buffers, buffer) ? AL_INVALID_ENUM
                                                                     : AL_INVALID_NAME);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
// An alias is a second symbol for the same machine code, so the arguments of this function are
// received by alBufferf as its own. That works while the body reads the buffer name alone; code
// that used the value would see it wrongly typed for the integer forms.
QV_AL_API void alBuffer3f(ALuint, ALenum, ALfloat, ALfloat, ALfloat)
    __attribute__((alias("alBufferf")));
QV_AL_API void alBufferi(ALuint, ALenum, ALint) __attribute__((alias("alBufferf")));
QV_AL_API void alBuffer3i(ALuint, ALenum, ALint, ALint, ALint) __attribute__((alias("alBufferf")));
// The shared body compares the pointer with null and does not read through it, so the element type
// and direction of the three aliases do not matter.
QV_AL_API void alBufferiv(ALuint, ALenum, const ALint*) __attribute__((alias("alBufferfv")));
QV_AL_API void alGetBufferf(ALuint, ALenum, ALfloat*) __attribute__((alias("alBufferfv")));
QV_AL_API void alGetBufferfv(ALuint, ALenum, ALfloat*) __attribute__((alias("alBufferfv")));
QV_AL_API void alGetBuffer3i(ALuint, ALenum, ALint*, ALint*, ALint*)
    __attribute__((alias("alGetBuffer3f")));
#pragma GCC diagnostic pop

QV_AL_API void alGetBufferi(ALuint buffer, ALenum param, ALint* value) {
    guardAlCall([&] {
        slib::MutexLock api(apiMutex());
        if (value == nullptr) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        const BufferPool& pool = theDevice().buffers;
        if (!isValidBufferName(pool, buffer)) {
            recordAlError(AL_INVALID_NAME);
            return;
        }
        // Null stands for a valid name without content; the queries then answer with defaults:
        // frequency 0, 16 bits, 1 channel and size 0.
        const Buffer* data = pool.bufferOf(buffer);
        switch (param) {
        case AL_FREQUENCY:
            *value = data != nullptr ? truncateToInt(data->frequency) : 0;
            return;
        case AL_BITS:
            *value = data != nullptr ? data->bitsPerSample() : 16;
            return;
        case AL_CHANNELS:
            *value = data != nullptr ? data->channels : 1;
            return;
        case AL_SIZE:
            *value = data != nullptr ? static_cast<ALint>(data->size) : 0;
            return;
        default:
            recordAlError(AL_INVALID_ENUM);
            return;
        }
    });
}

QV_AL_API void alGetBufferiv(ALuint buffer, ALenum param, ALint* values) {
    // Each readable buffer parameter has a single value, so the vector form writes one element and
    // shares the checks of the single form.
    alGetBufferi(buffer, param, values);
}
