// Source and EFX entry points whose engine side is not wired to the API
// yet. Each runs the context check of every AL call and then refuses with
// AL_INVALID_OPERATION, changing nothing; queries report false.

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_frame.h"

using namespace quorl;

namespace {

// Routes the source, effect, filter and effect slot calls below into one helper, so they share a
// single refusal path. The helper hands a lambda to guardAlCall; the lambda builds an
// AlContextCall, returns early when hasContext is false, and otherwise records the error. The call
// object stays alive until the lambda ends, so it still exists while recordAlError runs. The entry
// points leave their parameters unnamed, which means handles, enums, counts and pointers are
// neither checked nor dereferenced, and the outcome does not depend on them.
void refuseCall() {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        recordAlError(AL_INVALID_OPERATION);
    });
}

}  // namespace

// The array is left as it was, so the caller finds no new names in it; with a count of 4, its four
// elements keep their earlier contents.
QV_AL_API void alGenSources(ALsizei, ALuint*) { refuseCall(); }

// A count of 0 is refused like any other, because the count is never looked at.
QV_AL_API void alDeleteSources(ALsizei, const ALuint*) { refuseCall(); }

// The answer is AL_FALSE with or without a context; the context decides only whether the error is
// recorded as well.
QV_AL_API ALboolean alIsSource(ALuint) {
    refuseCall();
    return AL_FALSE;
}

QV_AL_API void alSourcef(ALuint, ALenum, ALfloat) { refuseCall(); }

QV_AL_API void alSource3f(ALuint, ALenum, ALfloat, ALfloat, ALfloat) { refuseCall(); }

QV_AL_API void alSourcefv(ALuint, ALenum, const ALfloat*) { refuseCall(); }

QV_AL_API void alSourcei(ALuint, ALenum, ALint) { refuseCall(); }

QV_AL_API void alSource3i(ALuint, ALenum, ALint, ALint, ALint) { refuseCall(); }

QV_AL_API void alSourceiv(ALuint, ALenum, const ALint*) { refuseCall(); }

// The getters write nothing through their pointers, so a variable set to 1.0 before the call still
// holds 1.0 after it.
QV_AL_API void alGetSourcef(ALuint, ALenum, ALfloat*) { refuseCall(); }

QV_AL_API void alGetSource3f(ALuint, ALenum, ALfloat*, ALfloat*, ALfloat*) { refuseCall(); }

QV_AL_API void alGetSourcefv(ALuint, ALenum, ALfloat*) { refuseCall(); }

QV_AL_API void alGetSourcei(ALuint, ALenum, ALint*) { refuseCall(); }

QV_AL_API void alGetSource3i(ALuint, ALenum, ALint*, ALint*, ALint*) { refuseCall(); }

QV_AL_API void alGetSourceiv(ALuint, ALenum, ALint*) { refuseCall(); }

// The array forms refuse once per call, not once per listed source: three names still lead to one
// recordAlError.
QV_AL_API void alSourcePlayv(ALsizei, const ALuint*) { refuseCall(); }

QV_AL_API void alSourceStopv(ALsizei, const ALuint*) { refuseCall(); }

QV_AL_API void alSourceRewindv(ALsizei, const ALuint*) { refuseCall(); }

QV_AL_API void alSourcePausev(ALsizei, const ALuint*) { refuseCall(); }

QV_AL_API void alSourcePlay(ALuint) { refuseCall(); }

QV_AL_API void alSourceStop(ALuint) { refuseCall(); }

QV_AL_API void alSourceRewind(ALuint) { refuseCall(); }

QV_AL_API void alSourcePause(ALuint) { refuseCall(); }

QV_AL_API void alSourceQueueBuffers(ALuint, ALsizei, const ALuint*) { refuseCall(); }

// No buffer names are handed back, so the output array must not be read as a list of released
// buffers.
QV_AL_API void alSourceUnqueueBuffers(ALuint, ALsizei, ALuint*) { refuseCall(); }

QV_AL_API void alGenEffects(ALsizei, ALuint*) { refuseCall(); }

QV_AL_API void alDeleteEffects(ALsizei, const ALuint*) { refuseCall(); }

QV_AL_API ALboolean alIsEffect(ALuint) {
    refuseCall();
    return AL_FALSE;
}

QV_AL_API void alEffecti(ALuint, ALenum, ALint) { refuseCall(); }

QV_AL_API void alEffectiv(ALuint, ALenum, const ALint*) { refuseCall(); }

QV_AL_API void alEffectf(ALuint, ALenum, ALfloat) { refuseCall(); }

QV_AL_API void alEffectfv(ALuint, ALenum, const ALfloat*) { refuseCall(); }

QV_AL_API void alGetEffecti(ALuint, ALenum, ALint*) { refuseCall(); }

QV_AL_API void alGetEffectiv(ALuint, ALenum, ALint*) { refuseCall(); }

QV_AL_API void alGetEffectf(ALuint, ALenum, ALfloat*) { refuseCall(); }

QV_AL_API void alGetEffectfv(ALuint, ALenum, ALfloat*) { refuseCall(); }

QV_AL_API void alGenFilters(ALsizei, ALuint*) { refuseCall(); }

QV_AL_API void alDeleteFilters(ALsizei, const ALuint*) { refuseCall(); }

QV_AL_API ALboolean alIsFilter(ALuint) {
    refuseCall();
    return AL_FALSE;
}

QV_AL_API void alFilteri(ALuint, ALenum, ALint) { refuseCall(); }

QV_AL_API void alFilteriv(ALuint, ALenum, const ALint*) { refuseCall(); }

QV_AL_API void alFilterf(ALuint, ALenum, ALfloat) { refuseCall(); }

QV_AL_API void alFilterfv(ALuint, ALenum, const ALfloat*) { refuseCall(); }

QV_AL_API void alGetFilteri(ALuint, ALenum, ALint*) { refuseCall(); }

QV_AL_API void alGetFilteriv(ALuint, ALenum, ALint*) { refuseCall(); }

QV_AL_API void alGetFilterf(ALuint, ALenum, ALfloat*) { refuseCall(); }

QV_AL_API void alGetFilterfv(ALuint, ALenum, ALfloat*) { refuseCall(); }

QV_AL_API void alGenAuxiliaryEffectSlots(ALsizei, ALuint*) { refuseCall(); }

QV_AL_API void alDeleteAuxiliaryEffectSlots(ALsizei, const ALuint*) { refuseCall(); }

// refuseCall returns nothing, so the result cannot depend on whether a context was found.
QV_AL_API ALboolean alIsAuxiliaryEffectSlot(ALuint) {
    refuseCall();
    return AL_FALSE;
}

QV_AL_API void alAuxiliaryEffectSloti(ALuint, ALenum, ALint) { refuseCall(); }

QV_AL_API void alAuxiliaryEffectSlotiv(ALuint, ALenum, const ALint*) { refuseCall(); }

QV_AL_API void alAuxiliaryEffectSlotf(ALuint, ALenum, ALfloat) { refuseCall(); }

QV_AL_API void alAuxiliaryEffectSlotfv(ALuint, ALenum, const ALfloat*) { refuseCall(); }

QV_AL_API void alGetAuxiliaryEffectSloti(ALuint, ALenum, ALint*) { refuseCall(); }

QV_AL_API void alGetAuxiliaryEffectSlotiv(ALuint, ALenum, ALint*) { refuseCall(); }

QV_AL_API void alGetAuxiliaryEffectSlotf(ALuint, ALenum, ALfloat*) { refuseCall(); }

QV_AL_API void alGetAuxiliaryEffectSlotfv(ALuint, ALenum, ALfloat*) { refuseCall(); }
