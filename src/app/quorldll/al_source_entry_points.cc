// The exported source functions: the frame of every AL call (API mutex,
// current context first, first error wins, exceptions to
// AL_INVALID_OPERATION) around the work in source_functions.h.

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_frame.h"
#include "app/quorldll/source_functions.h"

using namespace quorl;

namespace {

// Called from inside the lambdas below, so the device's table is looked up once the frame has
// started the work and not while the arguments are still being gathered.
BufferPool& deviceBuffers() { return theDevice().buffers; }

}  // namespace

QV_AL_API void alGenSources(ALsizei n, ALuint* sources) {
    // The lambda captures by reference, which is sound because it runs before runContextCall
    // returns. What genSources returns goes back to the frame, and n and the pointer are passed on
    // as they came.
    runContextCall([&](Context& context) { return genSources(context, n, sources); });
}

QV_AL_API void alDeleteSources(ALsizei n, const ALuint* sources) {
    runContextCall([&](Context& context) { return deleteSources(context, n, sources); });
}

QV_AL_API ALboolean alIsSource(ALuint source) {
    // A query hands its answer to the application, so it goes through runContextQuery and not
    // through runContextCall, which has no result to give back.
    return runContextQuery([&](Context& context) { return isSource(context, source); });
}

QV_AL_API void alSourcef(ALuint source, ALenum param, ALfloat value) {
    runContextCall([&](Context& context) { return sourceFloat(context, source, param, value); });
}

QV_AL_API void alSource3f(ALuint source, ALenum param, ALfloat x, ALfloat y, ALfloat z) {
    runContextCall([&](Context& context) { return sourceFloat3(context, source, param, x, y, z); });
}

QV_AL_API void alSourcefv(ALuint source, ALenum param, const ALfloat* values) {
    runContextCall(
        [&](Context& context) { return sourceFloatVector(context, source, param, values); });
}

QV_AL_API void alSourcei(ALuint source, ALenum param, ALint value) {
    // The integer setters also receive the buffer table, because a source's buffer is set as an
    // integer name that has to be looked up. The float setters have no use for it.
    runContextCall([&](Context& context) {
        return sourceInt(context, deviceBuffers(), source, param, value);
    });
}

QV_AL_API void alSource3i(ALuint source, ALenum param, ALint x, ALint y, ALint z) {
    runContextCall([&](Context& context) { return sourceInt3(context, source, param, x, y, z); });
}

QV_AL_API void alSourceiv(ALuint source, ALenum param, const ALint* values) {
    // Needs the table for the same reason as alSourcei: a buffer name can also arrive as the first
    // element of the array.
    runContextCall([&](Context& context) {
        return sourceIntVector(context, deviceBuffers(), source, param, values);
    });
}

QV_AL_API void alGetSourcef(ALuint source, ALenum param, ALfloat* value) {
    runContextCall([&](Context& context) { return getSourceFloat(context, source, param, value); });
}

QV_AL_API void alGetSource3f(ALuint source, ALenum param, ALfloat* x, ALfloat* y, ALfloat* z) {
    runContextCall(
        [&](Context& context) { return getSourceFloat3(context, source, param, x, y, z); });
}

QV_AL_API void alGetSourcefv(ALuint source, ALenum param, ALfloat* values) {
    runContextCall(
        [&](Context& context) { return getSourceFloatVector(context, source, param, values); });
}

QV_AL_API void alGetSourcei(ALuint source, ALenum param, ALint* value) {
    // Reading needs the context alone, unlike the integer setter.
    runContextCall([&](Context& context) { return getSourceInt(context, source, param, value); });
}

QV_AL_API void alGetSource3i(ALuint source, ALenum param, ALint* x, ALint* y, ALint* z) {
    runContextCall(
        [&](Context& context) { return getSourceInt3(context, source, param, x, y, z); });
}

QV_AL_API void alGetSourceiv(ALuint source, ALenum param, ALint* values) {
    runContextCall(
        [&](Context& context) { return getSourceIntVector(context, source, param, values); });
}

QV_AL_API void alSourcePlayv(ALsizei n, const ALuint* sources) {
    // The four list forms share changeSourceStates and differ only in the transition they name, so
    // a rule about state changes belongs there and holds for play, stop, rewind and pause alike.
    runContextCall([&](Context& context) {
        return changeSourceStates(context, SourceTransition::play, n, sources);
    });
}

QV_AL_API void alSourceStopv(ALsizei n, const ALuint* sources) {
    runContextCall([&](Context& context) {
        return changeSourceStates(context, SourceTransition::stop, n, sources);
    });
}

QV_AL_API void alSourceRewindv(ALsizei n, const ALuint* sources) {
    runContextCall([&](Context& context) {
        return changeSourceStates(context, SourceTransition::rewind, n, sources);
    });
}

QV_AL_API void alSourcePausev(ALsizei n, const ALuint* sources) {
    runContextCall([&](Context& context) {
        return changeSourceStates(context, SourceTransition::pause, n, sources);
    });
}

// A single source is a list of one. The address is that of this function's own parameter, so it is
// valid only until the call returns. The other three single forms work the same way.
QV_AL_API void alSourcePlay(ALuint source) { alSourcePlayv(1, &source); }

QV_AL_API void alSourceStop(ALuint source) { alSourceStopv(1, &source); }

QV_AL_API void alSourceRewind(ALuint source) { alSourceRewindv(1, &source); }

QV_AL_API void alSourcePause(ALuint source) { alSourcePausev(1, &source); }

QV_AL_API void alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* buffers) {
    // The names in the array refer to buffers of the device, not of the context, so the table is
    // passed along with the source's context.
    runContextCall([&](Context& context) {
        return queueSourceBuffers(context, deviceBuffers(), source, n, buffers);
    });
}

QV_AL_API void alSourceUnqueueBuffers(ALuint source, ALsizei n, ALuint* buffers) {
    // Here the array is an output: names are handed back to the application, and the call works
    // without the buffer table.
    runContextCall(
        [&](Context& context) { return unqueueSourceBuffers(context, source, n, buffers); });
}
