#pragma once
// quorl::Source: one OpenAL source, held once per name in each parameter
// copy of a context (shared, deferred and render), with the rules that carry
// changes from one copy to another.
//
// Positions: buf_index is the index of the current buffer in `queue` (the
// buffers before it are processed); buf_pointer is the frame position inside
// that buffer, fixed point with 16 fraction bits (frame index = bits 16-47).
//
// The playback record: calls that depend on how far the renderer has got
// (play, stop, rewind, pause, offsets, AL_BUFFER, unqueueing) judge the state
// of the source's playback record, which the caller picks (the shared record,
// or the deferred record while the context is suspended and that record has
// a pending overwrite_buf); they are passed it explicitly.
//
// Threads and locks: API-side records are changed by API threads under the
// API mutex, shared records also under the parameter-block mutex. Render
// records belong to the render thread; mergeFrom and writeBackTo run on it
// under the parameter-block mutex. Buffer reference counts change atomically.
// Records never touch reference counts when they are copied or destroyed.

#include <cstdint>
#include <limits>

#include "math/generic_vector.h"
#include "quorl/al_values.h"
#include "quorl/buffer.h"
#include "vell3core/gf/filter_parameters.h"

namespace quorl {

struct SourceBaseParameters {
    struct AuxSend {
        std::uint32_t slot = 0;              // effect-slot name given (0 = none)
        std::uint32_t filterName = 0;        // filter name given (0 = none)
        vell3::gf::FilterParameters filter;  // copy of the filter's parameters
    };

    float gain = 1.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float referenceDistance = 1.0f;
    float maxDistance = 3.4028235e38f;
    float pitch = 1.0f;
    float rolloffFactor = 1.0f;
    float coneInnerAngle = 3.1415927f;  // half the cone angle in radians
    float coneOuterAngle = 3.1415927f;
    float coneOuterGain = 0.0f;
    float location[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float direction[3] = {0.0f, 0.0f, 0.0f};
    bool looping = false;
    bool sourceRelative = false;
    float stereoAngles[2] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::quiet_NaN()};
    bool stereoAnglesSet = false;
    float radius = 0.0f;
    float orientationAt[3] = {0.0f, 0.0f, -1.0f};
    float orientationUp[3] = {0.0f, 1.0f, 0.0f};
    hcml::GenericVector<AuxSend> sends;  // by send index
    std::uint32_t directFilterName = 0;
    vell3::gf::FilterParameters directFilter;
    float airAbsorptionFactor = 0.0f;
    float roomRolloffFactor = 0.0f;
    float coneOuterGainHF = 1.0f;
    bool directFilterGainHFAuto = true;
    bool sendFilterGainAuto = true;
    bool sendFilterGainHFAuto = true;
    bool paramsDirty = true;  // a parameter above changed since the last merge

    // Copies every field, the send list by resizing and copying its entries,
    // paramsDirty included. Throws slib::OutOfMemoryException.
    SourceBaseParameters& operator=(const SourceBaseParameters&) = default;
    SourceBaseParameters() = default;
    SourceBaseParameters(const SourceBaseParameters&) = default;
};

class Source : public SourceBaseParameters {
public:
    Source() = default;
    Source(const Source&) = default;
    // Parameters, then unqueued, queue (pointers), queueDirty, buf_pointer,
    // buf_index, type, state, overwrite_buf and deleted.
    Source& operator=(const Source&) = default;
    ~Source() = default;

    // Every field to its default: empty send list and queue (storage freed),
    // not deleted, all three changed flags set, unqueued 0. Reference counts
    // are not touched.
    void setDefaults() noexcept;

    // Stores send `sendIndex`, first appending {0, 0, no filter} entries up
    // to it; sets paramsDirty. Throws slib::OutOfMemoryException.
    bool setAuxSend(std::uint32_t slot, std::uint32_t sendIndex, std::uint32_t filterName,
                    const vell3::gf::FilterParameters& filter);
    // Stores the at and up vectors (six floats); sets paramsDirty.
    void setOrientation(const float* values) noexcept;

    // Whether `buffer` may join the queue: not for an AL_STATIC source or a
    // null buffer; any buffer for an empty queue; else only a buffer with the
    // first queued buffer's format and frequency.
    bool canQueue(const Buffer* buffer) const noexcept;

    // alSourceQueueBuffers: every buffer must pass canQueue (for an empty
    // queue the call's first buffer stands in for the queue's first) or
    // nothing changes and false is returned. Then each count is raised and
    // the buffer appended; type AL_STREAMING; queueDirty. State and position
    // stay. Throws slib::OutOfMemoryException (buffers appended so far stay).
    bool queueBuffers(Buffer* const* buffers, std::uint32_t n);

    // alSourceUnqueueBuffers: n = 0 succeeds doing nothing; n < 0 fails. A
    // playing or paused source (judged on this record's state) gives up at
    // most min(buf_index, queue length) buffers, any other at most the queue
    // length; more fails with nothing changed. The n oldest names go to
    // `names` in queue order, their counts fall, the queue shifts; the index
    // and unqueued count follow (see source.cc); queueDirty.
    bool unqueueBuffers(std::int32_t n, std::uint32_t* names);

    // AL_BUFFER with a buffer / with 0. Refused (false) unless the playback
    // record's state is AL_INITIAL or AL_STOPPED (and, for setBuffer, the
    // buffer exists). Counts of the old queue fall, the new buffer's rises;
    // the queue becomes that buffer (AL_STATIC) or empty (AL_UNDETERMINED);
    // position 0; state = the playback state; overwrite_buf and queueDirty.
    bool setBuffer(const Source& playback, Buffer* buffer);
    bool clearBuffer(const Source& playback);

    // Copies buf_index and the queue pointers into `other` (counts
    // unchanged). Throws slib::OutOfMemoryException.
    void copyQueue(Source& other) const;

    // Frame index of buf_pointer plus the frames of the buffers before
    // buf_index.
    std::uint64_t getSampleOffset() const noexcept;
    // The sample offset over the first buffer's frequency; 0 for offset 0.
    double getSecondOffset() const noexcept;
    // 0 for an empty queue or an index past its end; else the bytes before
    // the position in the current buffer plus the sizes of the buffers
    // before it.
    std::uint64_t getByteOffset() const;

    // Offsets: false with nothing changed for an empty queue or a target at
    // or beyond the queue's end; else buf_index and buf_pointer move there,
    // state = the playback state, overwrite_buf set.
    bool setSampleOffset(std::uint32_t frames, const Source& playback) noexcept;
    // Non-finite or negative seconds are refused; else frames =
    // seconds x the first buffer's frequency + 0.5, low 32 bits.
    bool setSecondOffset(double seconds, const Source& playback) noexcept;
    bool setByteOffset(std::uint32_t bytes, const Source& playback);

    // State transitions, judged on the playback record's state; each writes
    // this record and returns whether anything changed. Play: nothing for an
    // empty queue (of the playback record), a playing source restarts at 0.
    // Stop: from playing or paused, to AL_STOPPED at 0. Rewind: from playing,
    // paused or stopped, to AL_INITIAL at 0. These three set overwrite_buf.
    // Pause: from playing, only the state (overwrite_buf untouched).
    bool play(const Source& playback) noexcept;
    bool stop(const Source& playback) noexcept;
    bool rewind(const Source& playback) noexcept;
    bool pause(const Source& playback) noexcept;

    // alDeleteSources: every queued buffer's count falls once and the record
    // is marked deleted; the queue stays in the record.
    void markDeleted() noexcept;

    // Render side: brings this render record up to date from the shared
    // record (whose flags it clears). Returns true when the source started
    // (a state change to AL_PLAYING, or a recycled name), so that its
    // filters and resampler are reset. When the record stood at the end of
    // its last buffer, the last write-back told the application the wrapped
    // position, and the source no longer loops, the record takes that
    // wrapped position (the reader cannot wrap any more) and
    // *leftAtLoopPoint names the buffer it left, for the reader state's
    // history; otherwise *leftAtLoopPoint is null. Throws
    // slib::OutOfMemoryException.
    bool mergeFrom(Source& shared, const Buffer** leftAtLoopPoint = nullptr);

    // Render side, after the block: carries the playback progress of this
    // render record into the shared record, unless either is deleted or the
    // API set a new state during the block (shared overwrite_buf). The
    // buffers the API unqueued during the block (shared unqueued) shift the
    // index back, never below 0; when the render copy stood in one of those
    // buffers (a looping queue that wrapped), the shared record goes on
    // from the start of what is left (index 0, position 0). A render state of
    // AL_STOPPED is carried over; no other state is. A looping render record
    // standing at the end of its last buffer is written back wrapped (index
    // 0, the overshoot kept in position).
    // mergeFrom keeps the render record's own unwrapped position when the
    // shared record holds just that wrapped position and the source still
    // loops, so the reader crosses the loop point itself (its history stays
    // continuous).
    void writeBackTo(Source& shared) const noexcept;

    // Last suspension level processed: brings the shared record up to date
    // from this deferred record. unqueued is not carried. Throws
    // slib::OutOfMemoryException.
    void applyDeferredTo(Source& shared) const;

    std::int32_t unqueued = 0;           // processed buffers the API removed since the last merge
    hcml::GenericVector<Buffer*> queue;  // oldest first
    bool queueDirty = true;              // the queue changed since the last merge
    std::uint64_t buf_pointer = 0;       // position in the current buffer, 16 fraction bits
    std::uint32_t buf_index = 0;         // index of the current buffer
    std::int32_t type = AL_UNDETERMINED;
    std::int32_t state = AL_INITIAL;
    bool overwrite_buf = true;  // the API set a new state or position the render copy must take
    bool deleted = false;

    // The frame index held in buf_pointer (bits 16-47).
    std::uint32_t frameIndex() const noexcept {
        return static_cast<std::uint32_t>(buf_pointer >> 16);
    }

private:
    void releaseQueueReferences() noexcept;
    void setPosition(std::uint32_t index, std::uint64_t frame, const Source& playback) noexcept;
    // This record's position, wrapped to the first buffer when the record
    // loops and stands at (or past) the end of its last buffer.
    void wrappedPosition(std::uint32_t& index, std::uint64_t& pointer) const noexcept;
};

}  // namespace quorl
