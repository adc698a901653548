#pragma once
// The work of the exported source functions (alGenSources ...
// alSourceUnqueueBuffers), on a context that the caller has found current.
//
// Each function checks its arguments in the order the API fixes (null
// pointers and negative counts, then the source name, then the parameter,
// then the value), stops at the first failing check with nothing changed and
// returns that check's AL error code; AL_NO_ERROR on success. The exported
// functions record the code and turn exceptions into AL_INVALID_OPERATION.
//
// Thread and locks: an API thread holding the API mutex. The functions
// choose the context's parameter block themselves (the deferred copy while
// the context is suspended, else the shared copy) and take its
// parameter-block mutex where they change the shared copy or read what the
// render thread writes back (playback state and position). Filters are
// always read from the shared copy, under that mutex.
//
// Exceptions: slib::OutOfMemoryException (a queue or a send list that cannot
// grow) travels on; what changed before it stays.

#include <cstdint>

#include "quorl/buffer_pool.h"
#include "quorl/context.h"

namespace quorl {

// Number of auxiliary sends a source offers (ALC_MAX_AUXILIARY_SENDS).
inline constexpr std::uint32_t kAuxiliarySendCount = 4;

// alGenSources: names[0..n) get new sources (deleted records reused lowest
// first). A creation that fails ends the loop with AL_INVALID_VALUE; the
// names written so far are live sources.
std::int32_t genSources(Context& context, std::int32_t n, std::uint32_t* names);
// alDeleteSources: every name is checked before any is deleted; a name that
// is not a live source gives AL_INVALID_VALUE. A name listed twice is deleted
// once; the queued buffers' reference counts fall.
std::int32_t deleteSources(Context& context, std::int32_t n, const std::uint32_t* names);
bool isSource(Context& context, std::uint32_t name);

// Setters. `buffers` is the device's buffer table (AL_BUFFER).
std::int32_t sourceFloat(Context& context, std::uint32_t source, std::int32_t param, float value);
std::int32_t sourceFloat3(Context& context, std::uint32_t source, std::int32_t param, float x,
                          float y, float z);
std::int32_t sourceFloatVector(Context& context, std::uint32_t source, std::int32_t param,
                               const float* values);
std::int32_t sourceInt(Context& context, BufferPool& buffers, std::uint32_t source,
                       std::int32_t param, std::int32_t value);
std::int32_t sourceInt3(Context& context, std::uint32_t source, std::int32_t param, std::int32_t x,
                        std::int32_t y, std::int32_t z);
std::int32_t sourceIntVector(Context& context, BufferPool& buffers, std::uint32_t source,
                             std::int32_t param, const std::int32_t* values);

// Getters: nothing is written unless AL_NO_ERROR is returned.
std::int32_t getSourceFloat(Context& context, std::uint32_t source, std::int32_t param,
                            float* value);
std::int32_t getSourceFloat3(Context& context, std::uint32_t source, std::int32_t param, float* x,
                             float* y, float* z);
std::int32_t getSourceFloatVector(Context& context, std::uint32_t source, std::int32_t param,
                                  float* values);
std::int32_t getSourceInt(Context& context, std::uint32_t source, std::int32_t param,
                          std::int32_t* value);
std::int32_t getSourceInt3(Context& context, std::uint32_t source, std::int32_t param,
                           std::int32_t* x, std::int32_t* y, std::int32_t* z);
std::int32_t getSourceIntVector(Context& context, std::uint32_t source, std::int32_t param,
                                std::int32_t* values);

// The play family on n names: every name is checked first (AL_INVALID_NAME,
// nothing changes); then each source takes its transition, judged on its
// playback record. A transition the state does not allow is skipped
// silently.
enum class SourceTransition { play, stop, rewind, pause };
std::int32_t changeSourceStates(Context& context, SourceTransition transition, std::int32_t n,
                                const std::uint32_t* names);

// alSourceQueueBuffers, alSourceUnqueueBuffers.
std::int32_t queueSourceBuffers(Context& context, BufferPool& buffers, std::uint32_t source,
                                std::int32_t n, const std::uint32_t* names);
std::int32_t unqueueSourceBuffers(Context& context, std::uint32_t source, std::int32_t n,
                                  std::uint32_t* names);

}  // namespace quorl
