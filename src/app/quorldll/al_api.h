/*
 * Declares the C interface through which an application drives the driver. A device is opened, a
 * context is created on it and made current, and the al functions then work on that current
 * context without taking it as an argument. Sources, buffers, effects, filters and slots are
 * ALuint names, made by a Gen call and given back by the matching Delete call. Sound data goes
 * into buffers, buffers are attached to or queued on sources, and sources may feed effect slots.
 * Most failures are not visible in a return value and have to be fetched with alGetError or
 * alcGetError.
 */
#pragma once
// The driver's exported entry points: the OpenAL 1.1, ALC, EFX and extension
// functions with their standard C signatures, and the version query.
//
// QV_AL_API marks a function for export. The driver is compiled with hidden
// visibility and linked with a version script (exports.map) that names
// exactly these functions; a function added here must be added there and to
// the function tables (function_tables.cc) as well.
//
// Every function here is safe to call from any thread at any time and never
// lets an exception out: failures become AL or ALC error codes (api_frame.h).

#include "quorl/al_values.h"

// The device and context handles. The tags are those of the applications'
// headers, so that function types compare equal with theirs.
typedef struct ALCdevice_struct ALCdevice;
// Both structs are only declared here, so this header lets callers hold and pass the pointers but
// not look inside them.
typedef struct ALCcontext_struct ALCcontext;

// The application's foldback callback: event, value.
typedef void (*LPALFOLDBACKCALLBACK)(ALenum, ALsizei);

// C linkage keeps the symbol names unmangled, as applications and the version script spell them.
// It also rules out overloading, which is why the argument form is part of each name: f, 3f, fv,
// i, 3i, iv.
#define QV_AL_API extern "C" __attribute__((visibility("default")))

// ---- ALC: devices and contexts ----------------------------------------------
QV_AL_API ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes);
// A null context is valid in ALC and leaves no context current.
QV_AL_API ALCboolean alcMakeContextCurrent(ALCcontext* context);
QV_AL_API void alcProcessContext(ALCcontext* context);
QV_AL_API void alcSuspendContext(ALCcontext* context);
// By ALC's rules a context should be released with alcMakeContextCurrent(null) before it is
// destroyed.
QV_AL_API void alcDestroyContext(ALCcontext* context);
QV_AL_API ALCcontext* alcGetCurrentContext(void);
QV_AL_API ALCdevice* alcGetContextsDevice(ALCcontext* context);
// A null name asks for the default device; a null result means that opening failed.
QV_AL_API ALCdevice* alcOpenDevice(const ALCchar* deviceName);
// ALC refuses to close a device that still has contexts or buffers, so those go first and the
// result has to be checked.
QV_AL_API ALCboolean alcCloseDevice(ALCdevice* device);
// ALC errors are kept apart from those of alGetError, and reading one clears it.
QV_AL_API ALCenum alcGetError(ALCdevice* device);
QV_AL_API ALCboolean alcIsExtensionPresent(ALCdevice* device, const ALCchar* name);
// The result is an untyped pointer; the caller must cast it to the function's exact signature
// before calling.
QV_AL_API void* alcGetProcAddress(ALCdevice* device, const ALCchar* name);
QV_AL_API ALCenum alcGetEnumValue(ALCdevice* device, const ALCchar* name);
// The string belongs to the driver and must not be freed. With a null device, the enumeration
// extension's device list is a run of zero-terminated names closed by one more zero, so printing
// it as an ordinary string shows just the first.
QV_AL_API const ALCchar* alcGetString(ALCdevice* device, ALCenum param);
// The size counts ALCint elements, not bytes. The attribute list has variable length, so its size
// is queried before the list itself.
QV_AL_API void alcGetIntegerv(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* data);
// The buffer size is in sample frames, not bytes.
QV_AL_API ALCdevice* alcCaptureOpenDevice(const ALCchar* deviceName, ALCuint frequency,
                                          ALCenum format, ALCsizei bufferSize);
// Capture devices have their own close call; alcCloseDevice is for playback devices.
QV_AL_API ALCboolean alcCaptureCloseDevice(ALCdevice* device);
QV_AL_API void alcCaptureStart(ALCdevice* device);
QV_AL_API void alcCaptureStop(ALCdevice* device);
// The count is in frames, and the caller's memory must hold them: 480 frames of 16-bit stereo take
// 480 x 2 x 2 = 1920 bytes. Asking for more than has been captured is an error in ALC, so the
// available count is queried first.
QV_AL_API void alcCaptureSamples(ALCdevice* device, ALCvoid* buffer, ALCsizei samples);

// The driver's version: 2, 7, 4. Null pointers are skipped.
QV_AL_API void qvsGetVersion(int* major, int* minor, int* patch);

// ---- AL: state, errors, strings, lookups --------------------------------------
QV_AL_API void alEnable(ALenum capability);
// The OpenAL 1.1 core defines no capabilities, so values for this group come from extensions.
QV_AL_API void alDisable(ALenum capability);
QV_AL_API ALboolean alIsEnabled(ALenum capability);
QV_AL_API const ALchar* alGetString(ALenum param);
// The v forms write through a pointer with no length, so the caller must provide room for as many
// values as the parameter has. The forms below without v return a single value.
QV_AL_API void alGetBooleanv(ALenum param, ALboolean* values);
QV_AL_API void alGetIntegerv(ALenum param, ALint* values);
QV_AL_API void alGetFloatv(ALenum param, ALfloat* values);
QV_AL_API void alGetDoublev(ALenum param, ALdouble* values);
QV_AL_API ALboolean alGetBoolean(ALenum param);
QV_AL_API ALint alGetInteger(ALenum param);
QV_AL_API ALfloat alGetFloat(ALenum param);
QV_AL_API ALdouble alGetDouble(ALenum param);
// OpenAL keeps the first error until it is read and drops later ones meanwhile. After two failing
// calls, the first read gives the first error and the next gives AL_NO_ERROR.
QV_AL_API ALenum alGetError(void);
QV_AL_API ALboolean alIsExtensionPresent(const ALchar* name);
QV_AL_API void* alGetProcAddress(const ALchar* name);
QV_AL_API ALenum alGetEnumValue(const ALchar* name);
// Scales the pitch shift, with 0 turning it off. At factor 1 and a speed of sound of 343.3, a
// source nearing a still listener at 34.33 is raised by 343.3 / (343.3 - 34.33), about 1.11.
QV_AL_API void alDopplerFactor(ALfloat value);
QV_AL_API void alDopplerVelocity(ALfloat value);
QV_AL_API void alSpeedOfSound(ALfloat value);
// AL_NONE turns distance attenuation off.
QV_AL_API void alDistanceModel(ALenum model);

// ---- AL: listener -----------------------------------------------------------------
QV_AL_API void alListenerf(ALenum param, ALfloat value);
QV_AL_API void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z);
// The array length depends on the parameter: three values for position or velocity, but six for
// orientation, the forward vector followed by the up vector. Orientation therefore has no f or 3f
// form.
QV_AL_API void alListenerfv(ALenum param, const ALfloat* values);
QV_AL_API void alListeneri(ALenum param, ALint value);
QV_AL_API void alListener3i(ALenum param, ALint x, ALint y, ALint z);
QV_AL_API void alListeneriv(ALenum param, const ALint* values);
QV_AL_API void alGetListenerf(ALenum param, ALfloat* value);
QV_AL_API void alGetListener3f(ALenum param, ALfloat* x, ALfloat* y, ALfloat* z);
QV_AL_API void alGetListenerfv(ALenum param, ALfloat* values);
QV_AL_API void alGetListeneri(ALenum param, ALint* value);
QV_AL_API void alGetListener3i(ALenum param, ALint* x, ALint* y, ALint* z);
QV_AL_API void alGetListeneriv(ALenum param, ALint* values);

// ---- AL: sources ------------------------------------------------------------------
QV_AL_API void alGenSources(ALsizei n, ALuint* sources);
// OpenAL checks the whole list first: one invalid name means that none of the sources is deleted.
QV_AL_API void alDeleteSources(ALsizei n, const ALuint* sources);
QV_AL_API ALboolean alIsSource(ALuint source);
QV_AL_API void alSourcef(ALuint source, ALenum param, ALfloat value);
QV_AL_API void alSource3f(ALuint source, ALenum param, ALfloat x, ALfloat y, ALfloat z);
QV_AL_API void alSourcefv(ALuint source, ALenum param, const ALfloat* values);
// Object names also pass through here. Setting AL_BUFFER to 0 detaches the source's buffers, and
// is refused while the source is playing or paused.
QV_AL_API void alSourcei(ALuint source, ALenum param, ALint value);
// EFX uses the three integers for an auxiliary send: slot name, send index, filter name.
QV_AL_API void alSource3i(ALuint source, ALenum param, ALint x, ALint y, ALint z);
QV_AL_API void alSourceiv(ALuint source, ALenum param, const ALint* values);
QV_AL_API void alGetSourcef(ALuint source, ALenum param, ALfloat* value);
QV_AL_API void alGetSource3f(ALuint source, ALenum param, ALfloat* x, ALfloat* y, ALfloat* z);
QV_AL_API void alGetSourcefv(ALuint source, ALenum param, ALfloat* values);
QV_AL_API void alGetSourcei(ALuint source, ALenum param, ALint* value);
QV_AL_API void alGetSource3i(ALuint source, ALenum param, ALint* x, ALint* y, ALint* z);
QV_AL_API void alGetSourceiv(ALuint source, ALenum param, ALint* values);
// Starts several sources together, which separate alSourcePlay calls cannot guarantee.
QV_AL_API void alSourcePlayv(ALsizei n, const ALuint* sources);
QV_AL_API void alSourceStopv(ALsizei n, const ALuint* sources);
QV_AL_API void alSourceRewindv(ALsizei n, const ALuint* sources);
QV_AL_API void alSourcePausev(ALsizei n, const ALuint* sources);
// A paused source resumes where it stopped; one already playing starts again from the beginning.
QV_AL_API void alSourcePlay(ALuint source);
QV_AL_API void alSourceStop(ALuint source);
QV_AL_API void alSourceRewind(ALuint source);
QV_AL_API void alSourcePause(ALuint source);
// Buffers in one queue must share a format, and a source holding a static buffer cannot take a
// queue.
QV_AL_API void alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* buffers);
// The array is output: it receives the removed names. Just processed buffers can be removed, so
// with four queued and one processed, asking for two fails and removes none.
QV_AL_API void alSourceUnqueueBuffers(ALuint source, ALsizei n, ALuint* buffers);

// ---- AL: buffers ------------------------------------------------------------------
QV_AL_API void alGenBuffers(ALsizei n, ALuint* buffers);
// A buffer still attached to a source cannot be deleted; it has to be detached or unqueued first.
QV_AL_API void alDeleteBuffers(ALsizei n, const ALuint* buffers);
QV_AL_API ALboolean alIsBuffer(ALuint buffer);
// The size is in bytes and must be a whole number of frames: one second of 16-bit stereo at 48000
// Hz is 48000 x 4 = 192000. The standard has the data copied, so the caller may free it after the
// call.
QV_AL_API void alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size,
                            ALsizei frequency);
// The static-buffer extension's form: the buffer keeps the caller's memory.
// The name is an ALint in that extension's signature.
QV_AL_API void alBufferDataStatic(const ALint buffer, ALenum format, ALvoid* data, ALsizei size,
                                  ALsizei frequency);
QV_AL_API void alBufferf(ALuint buffer, ALenum param, ALfloat value);
QV_AL_API void alBuffer3f(ALuint buffer, ALenum param, ALfloat x, ALfloat y, ALfloat z);
QV_AL_API void alBufferfv(ALuint buffer, ALenum param, const ALfloat* values);
QV_AL_API void alBufferi(ALuint buffer, ALenum param, ALint value);
QV_AL_API void alBuffer3i(ALuint buffer, ALenum param, ALint x, ALint y, ALint z);
QV_AL_API void alBufferiv(ALuint buffer, ALenum param, const ALint* values);
QV_AL_API void alGetBufferf(ALuint buffer, ALenum param, ALfloat* value);
QV_AL_API void alGetBuffer3f(ALuint buffer, ALenum param, ALfloat* x, ALfloat* y, ALfloat* z);
QV_AL_API void alGetBufferfv(ALuint buffer, ALenum param, ALfloat* values);
QV_AL_API void alGetBufferi(ALuint buffer, ALenum param, ALint* value);
QV_AL_API void alGetBuffer3i(ALuint buffer, ALenum param, ALint* x, ALint* y, ALint* z);
QV_AL_API void alGetBufferiv(ALuint buffer, ALenum param, ALint* values);

// ---- EFX: effects -----------------------------------------------------------------
QV_AL_API void alGenEffects(ALsizei n, ALuint* effects);
QV_AL_API void alDeleteEffects(ALsizei n, const ALuint* effects);
QV_AL_API ALboolean alIsEffect(ALuint effect);
// The effect type is set through this form and should come first, since it decides which other
// parameters are valid.
QV_AL_API void alEffecti(ALuint effect, ALenum param, ALint value);
QV_AL_API void alEffectiv(ALuint effect, ALenum param, const ALint* values);
QV_AL_API void alEffectf(ALuint effect, ALenum param, ALfloat value);
QV_AL_API void alEffectfv(ALuint effect, ALenum param, const ALfloat* values);
QV_AL_API void alGetEffecti(ALuint effect, ALenum param, ALint* value);
QV_AL_API void alGetEffectiv(ALuint effect, ALenum param, ALint* values);
QV_AL_API void alGetEffectf(ALuint effect, ALenum param, ALfloat* value);
QV_AL_API void alGetEffectfv(ALuint effect, ALenum param, ALfloat* values);

// ---- EFX: filters -----------------------------------------------------------------
QV_AL_API void alGenFilters(ALsizei n, ALuint* filters);
QV_AL_API void alDeleteFilters(ALsizei n, const ALuint* filters);
QV_AL_API ALboolean alIsFilter(ALuint filter);
// As with effects, the filter type is chosen here before its gains are set.
QV_AL_API void alFilteri(ALuint filter, ALenum param, ALint value);
QV_AL_API void alFilteriv(ALuint filter, ALenum param, const ALint* values);
QV_AL_API void alFilterf(ALuint filter, ALenum param, ALfloat value);
QV_AL_API void alFilterfv(ALuint filter, ALenum param, const ALfloat* values);
QV_AL_API void alGetFilteri(ALuint filter, ALenum param, ALint* value);
QV_AL_API void alGetFilteriv(ALuint filter, ALenum param, ALint* values);
QV_AL_API void alGetFilterf(ALuint filter, ALenum param, ALfloat* value);
QV_AL_API void alGetFilterfv(ALuint filter, ALenum param, ALfloat* values);

// ---- EFX: auxiliary effect slots ----------------------------------------------------
QV_AL_API void alGenAuxiliaryEffectSlots(ALsizei n, ALuint* slots);
// A slot that a source still sends to cannot be deleted.
QV_AL_API void alDeleteAuxiliaryEffectSlots(ALsizei n, const ALuint* slots);
QV_AL_API ALboolean alIsAuxiliaryEffectSlot(ALuint slot);
// Loading an effect copies its parameters into the slot. Later changes to the effect object stay
// unheard until it is loaded again; effect 0 empties the slot.
QV_AL_API void alAuxiliaryEffectSloti(ALuint slot, ALenum param, ALint value);
QV_AL_API void alAuxiliaryEffectSlotiv(ALuint slot, ALenum param, const ALint* values);
QV_AL_API void alAuxiliaryEffectSlotf(ALuint slot, ALenum param, ALfloat value);
QV_AL_API void alAuxiliaryEffectSlotfv(ALuint slot, ALenum param, const ALfloat* values);
QV_AL_API void alGetAuxiliaryEffectSloti(ALuint slot, ALenum param, ALint* value);
QV_AL_API void alGetAuxiliaryEffectSlotiv(ALuint slot, ALenum param, ALint* values);
QV_AL_API void alGetAuxiliaryEffectSlotf(ALuint slot, ALenum param, ALfloat* value);
QV_AL_API void alGetAuxiliaryEffectSlotfv(ALuint slot, ALenum param, ALfloat* values);

// ---- Foldback ---------------------------------------------------------------------
QV_AL_API void alRequestFoldbackStart(ALenum mode, ALsizei blockCount, ALsizei blockLength,
                                      ALfloat* buffer, LPALFOLDBACKCALLBACK callback);
// Takes no argument because the start call returns no handle to name a request by.
QV_AL_API void alRequestFoldbackStop(void);
