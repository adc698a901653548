/*
 * Carries out the source calls: creating and deleting sources, setting and reading their
 * parameters, starting and stopping them, and feeding their queues. Plain settings are written
 * through a ChangedBlock into the chosen parameter block. Offsets, buffers, states and queues also
 * need the playback record, reached through the context under parameterMutex. The vector and
 * three-value forms check their pointers and pass the work to the scalar forms where one fits.
 * Checks come before writes, and their order decides which error code the caller sees. After a
 * queue call on a suspended context, the deferred record is brought level with the changed one.
 */
#include "app/quorldll/source_functions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/quorldll/changed_block.h"
#include "app/quorldll/value_checks.h"
#include "quorl/al_values.h"

namespace quorl {

namespace {

// Degrees to the stored half-angle in radians (pi / 360) and back (360 / pi).
constexpr double kDegreesToHalfAngle = 0.008726646259971648;
constexpr double kHalfAngleToDegrees = 114.59155902616465;
constexpr float kPi = 3.1415927f;

// A count or offset as an AL integer; beyond the int range its largest value.
std::int32_t countToInt(std::uint64_t value) noexcept {
    // The clamp keeps a large count from turning negative in the cast: 3000000000 gives
    // 2147483647, while 48000 passes unchanged.
    return value > 2147483647u ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(value);
}

// A source whose last block ended exactly at the end of its queue while it
// did not loop, and on which AL_LOOPING has been set since, wraps on its
// next read: it stands at the start again, and its offsets say so instead of
// naming the end of the queue. (A source that looped during the block is
// written back wrapped already.)
bool isAtLoopEnd(const Source& playback) noexcept {
    // With two buffers queued, buf_index 1 and a frame index of 480 in a last buffer of 480
    // frames, a looping source counts as wrapped; at frame 479 it does not. The length test comes
    // first because an empty queue has no last entry to read.
    const std::uint32_t length = playback.queue.getLength();
    return playback.looping && length != 0 && playback.buf_index + 1 == length &&
           playback.frameIndex() >= playback.queue[length - 1]->frames;
}

// The float and integer getters both read offsets through this and the next two helpers, so that
// they agree about a source standing at its wrap point.
double secondOffset(const Source& playback) noexcept {
    return isAtLoopEnd(playback) ? 0.0 : playback.getSecondOffset();
}
std::uint64_t sampleOffset(const Source& playback) noexcept {
    return isAtLoopEnd(playback) ? 0 : playback.getSampleOffset();
}
std::uint64_t byteOffset(const Source& playback) {
    return isAtLoopEnd(playback) ? 0 : playback.getByteOffset();
}

// Both ends are included. The test must stay in this positive form: rewritten as "below low or
// above high is bad", it would let NaN through, since every ordered comparison with NaN is false.
bool inRange(float value, float low, float high) noexcept {
    return value >= low && value <= high;  // false for NaN
}

// False as soon as one value is NaN or infinite. The caller must supply at least `count` readable
// floats.
bool allFinite(const float* values, int count) noexcept {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

// Cone angles are kept as half of the full opening, in radians: 180 degrees is stored as about
// 1.5708 and 360 as pi. The cap keeps rounding in the narrowing to float from exceeding kPi. The
// caller checks the range beforehand; nothing here rejects a negative angle.
float degreesToHalfAngle(double degrees) noexcept {
    return std::min(static_cast<float>(degrees * kDegreesToHalfAngle), kPi);
}

// The product is formed in double, so a stored 0.7853982 comes back as about 90. Callers narrow it
// to float or truncate it themselves.
double halfAngleToDegrees(float halfAngle) noexcept { return halfAngle * kHalfAngleToDegrees; }

// The live filter `name` of the shared copy as the parameters a source keeps,
// or false. 0 gives the neutral filter.
bool lookUpFilter(Context& context, std::uint32_t name, vell3::gf::FilterParameters& filter) {
    // Name 0 is answered before the lock, as it needs nothing from the shared copy.
    if (name == 0) {
        filter = vell3::gf::FilterParameters();
        return true;
    }
    // The lock covers both the name check and the copying, so the record cannot change between
    // them under another holder of this mutex.
    slib::MutexLock lock(context.parameterMutex);
    if (!context.shared.isValidFilterName(name))
        return false;
    // Names start at 1 and index the table one lower, so name 1 is filters[0]. This is in bounds
    // only after the name check above.
    const vell3::gf::FilterParametersWithDeletedFlag& found = context.shared.filters[name - 1];
    // Starts from the neutral filter, then takes over the five fields one by one; the deleted flag
    // belongs to the table entry and is not carried into the source.
    filter = vell3::gf::FilterParameters();
    filter.type = found.type;
    filter.slope = found.slope;
    filter.gain = found.gain;
    filter.gainHF = found.gainHF;
    filter.gainLF = found.gainLF;
    return true;
}

// The offset setters, on the chosen record with the state of the playback
// record; the parameter-block mutex guards the playback record, which is the
// shared one unless the deferred one has a state of its own.
enum class OffsetKind { seconds, samples, bytes };

std::int32_t setOffset(Context& context, std::uint32_t source, OffsetKind kind, double value) {
    // Written as a negated comparison so that NaN is refused along with negative values.
    if (!(value >= 0.0))
        return AL_INVALID_VALUE;
    // Held across the lookup and the change, because the new offset is worked out against the
    // playback record's current state.
    slib::MutexLock lock(context.parameterMutex);
    Source& record = context.apiParameters().sourceOf(source);
    const Source& playback = context.playbackRecord(source);
    bool accepted = false;
    if (kind == OffsetKind::seconds) {
        // Seconds are passed on as they are, and the record itself decides whether they fall
        // inside the queue. Samples and bytes need the range test below first, since casting a
        // double that does not fit 32 bits is undefined.
        accepted = record.setSecondOffset(value, playback);
    } else if (value < 4294967296.0) {
        // Truncated toward zero. Beyond 32 bits no offset can be inside a
        // queue of 32-bit sizes.
        const auto whole = static_cast<std::uint32_t>(value);
        // A value of 1000.9 arrives here as 1000, and 4294967295.5 as 4294967295. From 4294967296
        // on neither setter is called, `accepted` stays false and the caller gets
        // AL_INVALID_VALUE.
        accepted = kind == OffsetKind::samples ? record.setSampleOffset(whole, playback)
                                               : record.setByteOffset(whole, playback);
    }
    return accepted ? AL_NO_ERROR : AL_INVALID_VALUE;
}

std::int32_t setBufferParameter(Context& context, BufferPool& buffers, std::uint32_t source,
                                std::uint32_t bufferName) {
    // Attaching or clearing depends on the playback record, so both records are looked up and used
    // under the one lock.
    slib::MutexLock lock(context.parameterMutex);
    Source& record = context.apiParameters().sourceOf(source);
    const Source& playback = context.playbackRecord(source);
    // Buffer name 0 means detach. The record may refuse this, just as it may refuse a new buffer,
    // and either refusal is reported as AL_INVALID_VALUE.
    if (bufferName == 0)
        return record.clearBuffer(playback) ? AL_NO_ERROR : AL_INVALID_VALUE;
    Buffer* buffer =
        isValidBufferName(buffers, bufferName) ? buffers.bufferOf(bufferName) : nullptr;
    // An unknown name stops here, before the record is touched. A negative integer from sourceInt
    // ends here too if its unsigned form names no buffer: -1 is looked up as 4294967295.
    if (buffer == nullptr)
        return AL_INVALID_VALUE;
    return record.setBuffer(playback, buffer) ? AL_NO_ERROR : AL_INVALID_VALUE;
}

// A 0/1 parameter.
std::int32_t setFlag(Source& record, bool& field, std::int32_t value) {
    // Strictly 0 or 1: a value such as 2 is refused, not taken as true. `field` must be a member
    // of `record`, because the dirty mark is set on that record.
    if (value != 0 && value != 1)
        return AL_INVALID_VALUE;
    field = value == 1;
    record.paramsDirty = true;
    return AL_NO_ERROR;
}

// Points at three consecutive floats inside the record, which setters write and getters read in
// place. Null makes the callers answer AL_INVALID_ENUM. Orientation is absent because it is six
// values in two arrays and has its own path.
float* vectorField(Source& record, std::int32_t param) noexcept {
    switch (param) {
    case AL_POSITION:
        return record.location;
    case AL_VELOCITY:
        return record.velocity;
    case AL_DIRECTION:
        return record.direction;
    default:
        return nullptr;
    }
}

// The record whose queue a queue call changes: the deferred record while it
// has a state of its own, else the shared record (also while suspended).
Source& queueRecord(Context& context, std::uint32_t source) noexcept {
    // The choice depends on the context's present state, so call this with parameterMutex held and
    // use the result under the same lock.
    return context.playbackRecord(source);
}

// After the shared record's queue changed while suspended: the deferred twin
// follows, so that later deferred calls and the fold see the same queue.
void followSharedQueue(Context& context, std::uint32_t source, const Source& changed) {
    // Outside suspension there is no deferred twin to keep level.
    if (!context.isSuspended())
        return;
    Source& deferredRecord = context.deferred.sourceOf(source);
    // The queue call worked on the deferred record itself, because that one has a state of its
    // own; copying it onto itself would be pointless, and the shared record is left as it is.
    if (&deferredRecord == &changed)
        return;
    changed.copyQueue(deferredRecord);
    // The type travels with the queue: a deferred state change folded back
    // later copies the deferred record's type into the shared one.
    deferredRecord.type = changed.type;
}

// The plain float parameters: the field and the top of its range (the
// bottom is 0, ends included). Pitch and gain stop at the largest finite
// value: an infinite one would only turn the mix into NaNs.
struct FloatField {
    std::int32_t param;
    // Pointer to member, so one table serves every source record, for reading and for writing.
    float Source::*field;
    float high;
};

// As an upper bound this admits infinity itself, since infinity <= infinity holds; kFinite refuses
// it. NaN fails against either bound.
constexpr float kNoLimit = std::numeric_limits<float>::infinity();
constexpr float kFinite = std::numeric_limits<float>::max();

// The float setter and getter both use this table, so a new row makes a parameter settable and
// readable at once. The integer functions do not consult it and need their own cases. Minimum and
// maximum gain are checked against their own ranges here, not against each other.
constexpr FloatField kFloatFields[] = {
    {AL_PITCH, &Source::pitch, kFinite},
    {AL_GAIN, &Source::gain, kFinite},
    {AL_MIN_GAIN, &Source::minGain, 1.0f},
    {AL_MAX_GAIN, &Source::maxGain, 1.0f},
    {AL_REFERENCE_DISTANCE, &Source::referenceDistance, kNoLimit},
    {AL_ROLLOFF_FACTOR, &Source::rolloffFactor, kNoLimit},
    {AL_CONE_OUTER_GAIN, &Source::coneOuterGain, 1.0f},
    {AL_MAX_DISTANCE, &Source::maxDistance, kNoLimit},
    {AL_SOURCE_RADIUS, &Source::radius, kNoLimit},
    {AL_AIR_ABSORPTION_FACTOR, &Source::airAbsorptionFactor, 10.0f},
    {AL_ROOM_ROLLOFF_FACTOR, &Source::roomRolloffFactor, 10.0f},
    {AL_CONE_OUTER_GAINHF, &Source::coneOuterGainHF, 1.0f},
};

// Linear search; the result points into the constant table and stays valid for the life of the
// program.
const FloatField* floatField(std::int32_t param) noexcept {
    for (const FloatField& f : kFloatFields) {
        if (f.param == param)
            return &f;
    }
    return nullptr;
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------

std::int32_t genSources(Context& context, std::int32_t n, std::uint32_t* names) {
    if (names == nullptr || n < 0)
        return AL_INVALID_VALUE;
    // One block spans the whole call, so all new sources land in the same parameter copy.
    ChangedBlock block(context);
    for (std::int32_t i = 0; i < n; ++i) {
        try {
            // Each name is stored as soon as its source exists. If the third creation of five
            // throws, names[0] and names[1] are filled and the rest of the array is untouched.
            names[i] = block.parameters.createSource();
        } catch (const std::exception&) {
            return AL_INVALID_VALUE;
        }
    }
    return AL_NO_ERROR;
}

std::int32_t deleteSources(Context& context, std::int32_t n, const std::uint32_t* names) {
    if (names == nullptr || n < 0)
        return AL_INVALID_VALUE;
    ChangedBlock block(context);
    // A separate pass over all names, so that a bad one at the end leaves the earlier sources
    // undeleted.
    for (std::int32_t i = 0; i < n; ++i) {
        if (!block.parameters.isValidSourceName(names[i]))
            return AL_INVALID_VALUE;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        Source& record = block.parameters.sourceOf(names[i]);
        // The first pass accepts a repeated name twice, because nothing is deleted yet. For {3, 3}
        // the second visit finds the record already marked, and this test keeps markDeleted from
        // running again on it.
        if (!record.deleted)
            record.markDeleted();
    }
    return AL_NO_ERROR;
}

// Asks the parameter block the API currently works on, so a source created while suspended is
// recognised at once.
bool isSource(Context& context, std::uint32_t name) {
    return context.apiParameters().isValidSourceName(name);
}

// ---- Setters -------------------------------------------------------------------------

std::int32_t sourceFloat(Context& context, std::uint32_t source, std::int32_t param, float value) {
    // The name is checked before the parameter, so a bad name with an unknown parameter gives
    // AL_INVALID_NAME.
    ChangedBlock block(context);
    if (!block.parameters.isValidSourceName(source))
        return AL_INVALID_NAME;
    Source& record = block.parameters.sourceOf(source);
    switch (param) {
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE:
        if (!inRange(value, 0.0f, 360.0f))
            return AL_INVALID_VALUE;
        (param == AL_CONE_INNER_ANGLE ? record.coneInnerAngle : record.coneOuterAngle) =
            degreesToHalfAngle(value);
        record.paramsDirty = true;
        return AL_NO_ERROR;
    // setOffset finds the record again by name, because it needs the playback record as well and
    // does its own range check. The float widens to double without loss, though a float holds
    // whole sample numbers exactly only up to 16777216.
    case AL_SEC_OFFSET:
        return setOffset(context, source, OffsetKind::seconds, value);
    case AL_SAMPLE_OFFSET:
        return setOffset(context, source, OffsetKind::samples, value);
    case AL_BYTE_OFFSET:
        return setOffset(context, source, OffsetKind::bytes, value);
    default:
        break;
    }
    // Everything that needs no conversion goes through the table. Its lookup precedes the range
    // check, so an unknown parameter gives AL_INVALID_ENUM whatever the value.
    const FloatField* field = floatField(param);
    if (field == nullptr)
        return AL_INVALID_ENUM;
    if (!inRange(value, 0.0f, field->high))
        return AL_INVALID_VALUE;
    record.*(field->field) = value;
    record.paramsDirty = true;
    return AL_NO_ERROR;
}

std::int32_t sourceFloat3(Context& context, std::uint32_t source, std::int32_t param, float x,
                          float y, float z) {
    ChangedBlock block(context);
    if (!block.parameters.isValidSourceName(source))
        return AL_INVALID_NAME;
    Source& record = block.parameters.sourceOf(source);
    float* field = vectorField(record, param);
    if (field == nullptr)
        return AL_INVALID_ENUM;
    // All three values are checked together before the copy, so one NaN leaves the old vector
    // whole.
    const float values[3] = {x, y, z};
    if (!allFinite(values, 3))
        return AL_INVALID_VALUE;
    std::copy(values, values + 3, field);
    record.paramsDirty = true;
    return AL_NO_ERROR;
}

std::int32_t sourceFloatVector(Context& context, std::uint32_t source, std::int32_t param,
                               const float* values) {
    if (values == nullptr)
        return AL_INVALID_VALUE;
    // Forwarded parameters leave before a block is opened here, since the called function opens
    // its own and checks the name. The default case reads values[0] alone, so a one-element array
    // is enough; an unknown parameter is refused by sourceFloat.
    switch (param) {
    case AL_POSITION:
    case AL_VELOCITY:
    case AL_DIRECTION:
        return sourceFloat3(context, source, param, values[0], values[1], values[2]);
    case AL_ORIENTATION:
    case AL_STEREO_ANGLES:
        break;
    default:
        return sourceFloat(context, source, param, values[0]);
    }
    ChangedBlock block(context);
    if (!block.parameters.isValidSourceName(source))
        return AL_INVALID_NAME;
    Source& record = block.parameters.sourceOf(source);
    if (param == AL_ORIENTATION) {
        // Six floats are read: the "at" vector, then the "up" vector. The caller's array must be
        // that long.
        if (!allFinite(values, 6))
            return AL_INVALID_VALUE;
        record.setOrientation(values);
        return AL_NO_ERROR;
    }
    if (!allFinite(values, 2))
        return AL_INVALID_VALUE;
    record.stereoAngles[0] = values[0];
    record.stereoAngles[1] = values[1];
    // Records that the angles were given explicitly; the values alone could not show that.
    record.stereoAnglesSet = true;
    record.paramsDirty = true;
    return AL_NO_ERROR;
}

std::int32_t sourceInt(Context& context, BufferPool& buffers, std::uint32_t source,
                       std::int32_t param, std::int32_t value) {
    ChangedBlock block(context);
    if (!block.parameters.isValidSourceName(source))
        return AL_INVALID_NAME;
    Source& record = block.parameters.sourceOf(source);
    switch (param) {
    case AL_SOURCE_RELATIVE:
        return setFlag(record, record.sourceRelative, value);
    case AL_LOOPING:
        return setFlag(record, record.looping, value);
    case AL_DIRECT_FILTER_GAINHF_AUTO:
        return setFlag(record, record.directFilterGainHFAuto, value);
    case AL_AUXILIARY_SEND_FILTER_GAIN_AUTO:
        return setFlag(record, record.sendFilterGainAuto, value);
    case AL_AUXILIARY_SEND_FILTER_GAINHF_AUTO:
        return setFlag(record, record.sendFilterGainHFAuto, value);
    // Range and conversion match the float setter, so 90 given either way stores the same
    // half-angle.
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE:
        if (value < 0 || value > 360)
            return AL_INVALID_VALUE;
        (param == AL_CONE_INNER_ANGLE ? record.coneInnerAngle : record.coneOuterAngle) =
            degreesToHalfAngle(value);
        record.paramsDirty = true;
        return AL_NO_ERROR;
    case AL_REFERENCE_DISTANCE:
    case AL_ROLLOFF_FACTOR:
    case AL_MAX_DISTANCE:
        // The only limit needed, as an int cannot be infinite or NaN. Values above 16777216 may be
        // rounded in the conversion to float.
        if (value < 0)
            return AL_INVALID_VALUE;
        (param == AL_REFERENCE_DISTANCE ? record.referenceDistance
         : param == AL_ROLLOFF_FACTOR   ? record.rolloffFactor
                                        : record.maxDistance) = static_cast<float>(value);
        record.paramsDirty = true;
        return AL_NO_ERROR;
    case AL_BUFFER:
        return setBufferParameter(context, buffers, source, static_cast<std::uint32_t>(value));
    // The state can be read but not set; it changes through changeSourceStates. The parameter is
    // known, hence AL_INVALID_OPERATION and not AL_INVALID_ENUM.
    case AL_SOURCE_STATE:
        return AL_INVALID_OPERATION;
    case AL_SEC_OFFSET:
        return setOffset(context, source, OffsetKind::seconds, value);
    case AL_SAMPLE_OFFSET:
        return setOffset(context, source, OffsetKind::samples, value);
    case AL_BYTE_OFFSET:
        return setOffset(context, source, OffsetKind::bytes, value);
    case AL_DIRECT_FILTER: {
        vell3::gf::FilterParameters filter;
        const auto name = static_cast<std::uint32_t>(value);
        // The filter is fetched into a local first, so an unknown name leaves the source's present
        // filter in place.
        if (!lookUpFilter(context, name, filter))
            return AL_INVALID_VALUE;
        // The source keeps the name, which getSourceInt reports, next to its own copy of the
        // filter's values.
        record.directFilterName = name;
        record.directFilter = filter;
        record.paramsDirty = true;
        return AL_NO_ERROR;
    }
    default:
        return AL_INVALID_ENUM;
    }
}

std::int32_t sourceInt3(Context& context, std::uint32_t source, std::int32_t param, std::int32_t x,
                        std::int32_t y, std::int32_t z) {
    ChangedBlock block(context);
    if (!block.parameters.isValidSourceName(source))
        return AL_INVALID_NAME;
    Source& record = block.parameters.sourceOf(source);
    // Integers convert to finite floats, so the finiteness check of sourceFloat3 has no
    // counterpart here.
    if (float* field = vectorField(record, param)) {
        field[0] = static_cast<float>(x);
        field[1] = static_cast<float>(y);
        field[2] = static_cast<float>(z);
        record.paramsDirty = true;
        return AL_NO_ERROR;
    }
    if (param != AL_AUXILIARY_SEND_FILTER)
        return AL_INVALID_ENUM;
    // (slot, send index, filter). Only the sends the device reports exist, and
    // a send names no slot or a live one.
    const auto slot = static_cast<std::uint32_t>(x);
    const auto sendIndex = static_cast<std::uint32_t>(y);
    const auto filterName = static_cast<std::uint32_t>(z);
    // Valid indexes are 0 to 3. The unsigned cast makes this one test cover negative values too:
    // -1 becomes 4294967295.
    if (sendIndex >= kAuxiliarySendCount)
        return AL_INVALID_VALUE;
    // The slot is looked up in the block being changed, whereas the filter below comes from the
    // shared copy.
    if (slot != 0 && !block.parameters.isValidAuxSlotName(slot))
        return AL_INVALID_VALUE;
    vell3::gf::FilterParameters filter;
    if (!lookUpFilter(context, filterName, filter))
        return AL_INVALID_VALUE;
    // Reached only when slot, index and filter have all passed, so a send is replaced as a whole
    // or not at all.
    record.setAuxSend(slot, sendIndex, filterName, filter);
    return AL_NO_ERROR;
}

std::int32_t sourceIntVector(Context& context, BufferPool& buffers, std::uint32_t source,
                             std::int32_t param, const std::int32_t* values) {
    if (values == nullptr)
        return AL_INVALID_VALUE;
    switch (param) {
    case AL_POSITION:
    case AL_VELOCITY:
    case AL_DIRECTION:
    case AL_AUXILIARY_SEND_FILTER:
        return sourceInt3(context, source, param, values[0], values[1], values[2]);
    case AL_ORIENTATION:
        break;
    default:
        return sourceInt(context, buffers, source, param, values[0]);
    }
    ChangedBlock block(context);
    if (!block.parameters.isValidSourceName(source))
        return AL_INVALID_NAME;
    float converted[6];
    // Orientation is converted here because it has no three-value form; six integers must be
    // readable.
    for (int i = 0; i < 6; ++i)
        converted[i] = static_cast<float>(values[i]);
    block.parameters.sourceOf(source).setOrientation(converted);
    return AL_NO_ERROR;
}

// ---- Getters -------------------------------------------------------------------------

std::int32_t getSourceFloat(Context& context, std::uint32_t source, std::int32_t param,
                            float* value) {
    if (value == nullptr)
        return AL_INVALID_VALUE;
    // Getters change nothing, so they read the API's current block directly and open no
    // ChangedBlock.
    ContextParameters& parameters = context.apiParameters();
    if (!parameters.isValidSourceName(source))
        return AL_INVALID_NAME;
    const Source& record = parameters.sourceOf(source);
    switch (param) {
    case AL_CONE_INNER_ANGLE:
        *value = static_cast<float>(halfAngleToDegrees(record.coneInnerAngle));
        return AL_NO_ERROR;
    case AL_CONE_OUTER_ANGLE:
        *value = static_cast<float>(halfAngleToDegrees(record.coneOuterAngle));
        return AL_NO_ERROR;
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET:
    case AL_BYTE_OFFSET: {
        // Position belongs to the playback record, which the render thread writes back, so it is
        // read under the mutex; the plain settings are not.
        slib::MutexLock lock(context.parameterMutex);
        const Source& playback = context.playbackRecord(source);
        if (param == AL_SEC_OFFSET)
            *value = static_cast<float>(secondOffset(playback));
        else if (param == AL_SAMPLE_OFFSET)
            *value = static_cast<float>(sampleOffset(playback));
        else
            *value = static_cast<float>(byteOffset(playback));
        return AL_NO_ERROR;
    }
    default:
        break;
    }
    const FloatField* field = floatField(param);
    if (field == nullptr)
        return AL_INVALID_ENUM;
    *value = record.*(field->field);
    return AL_NO_ERROR;
}

std::int32_t getSourceFloat3(Context& context, std::uint32_t source, std::int32_t param, float* x,
                             float* y, float* z) {
    // All three pointers are checked before any is written, so a partly null call stores nothing.
    if (x == nullptr || y == nullptr || z == nullptr)
        return AL_INVALID_VALUE;
    ContextParameters& parameters = context.apiParameters();
    if (!parameters.isValidSourceName(source))
        return AL_INVALID_NAME;
    const float* field = vectorField(parameters.sourceOf(source), param);
    if (field == nullptr)
        return AL_INVALID_ENUM;
    *x = field[0];
    *y = field[1];
    *z = field[2];
    return AL_NO_ERROR;
}

std::int32_t getSourceFloatVector(Context& context, std::uint32_t source, std::int32_t param,
                                  float* values) {
    if (values == nullptr)
        return AL_INVALID_VALUE;
    switch (param) {
    case AL_POSITION:
    case AL_VELOCITY:
    case AL_DIRECTION:
        return getSourceFloat3(context, source, param, &values[0], &values[1], &values[2]);
    case AL_ORIENTATION:
    case AL_STEREO_ANGLES:
        break;
    default:
        return getSourceFloat(context, source, param, values);
    }
    ContextParameters& parameters = context.apiParameters();
    if (!parameters.isValidSourceName(source))
        return AL_INVALID_NAME;
    const Source& record = parameters.sourceOf(source);
    if (param == AL_ORIENTATION) {
        // The layout mirrors the setter: "at" in values[0..2], "up" in values[3..5].
        std::copy(record.orientationAt, record.orientationAt + 3, values);
        std::copy(record.orientationUp, record.orientationUp + 3, values + 3);
    } else {
        values[0] = record.stereoAngles[0];
        values[1] = record.stereoAngles[1];
    }
    return AL_NO_ERROR;
}

std::int32_t getSourceInt(Context& context, std::uint32_t source, std::int32_t param,
                          std::int32_t* value) {
    if (value == nullptr)
        return AL_INVALID_VALUE;
    ContextParameters& parameters = context.apiParameters();
    if (!parameters.isValidSourceName(source))
        return AL_INVALID_NAME;
    const Source& record = parameters.sourceOf(source);
    // The first switch answers plain settings from the API record. Parameters that depend on
    // playback break out to the locked part below, so a new one of that kind needs a case in both
    // switches.
    switch (param) {
    case AL_SOURCE_RELATIVE:
        *value = record.sourceRelative ? 1 : 0;
        return AL_NO_ERROR;
    case AL_LOOPING:
        *value = record.looping ? 1 : 0;
        return AL_NO_ERROR;
    case AL_DIRECT_FILTER_GAINHF_AUTO:
        *value = record.directFilterGainHFAuto ? 1 : 0;
        return AL_NO_ERROR;
    case AL_AUXILIARY_SEND_FILTER_GAIN_AUTO:
        *value = record.sendFilterGainAuto ? 1 : 0;
        return AL_NO_ERROR;
    case AL_AUXILIARY_SEND_FILTER_GAINHF_AUTO:
        *value = record.sendFilterGainHFAuto ? 1 : 0;
        return AL_NO_ERROR;
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE: {
        // Truncated like every other float read as an integer, so a whole
        // number of degrees whose stored half-angle converts back to just
        // under it reads as the number below.
        const float angle =
            param == AL_CONE_INNER_ANGLE ? record.coneInnerAngle : record.coneOuterAngle;
        *value = truncateToInt(halfAngleToDegrees(angle));
        return AL_NO_ERROR;
    }
    case AL_REFERENCE_DISTANCE:
        *value = truncateToInt(record.referenceDistance);
        return AL_NO_ERROR;
    case AL_ROLLOFF_FACTOR:
        *value = truncateToInt(record.rolloffFactor);
        return AL_NO_ERROR;
    case AL_MAX_DISTANCE:
        *value = truncateToInt(record.maxDistance);
        return AL_NO_ERROR;
    case AL_DIRECT_FILTER:
        *value = static_cast<std::int32_t>(record.directFilterName);
        return AL_NO_ERROR;
    case AL_BUFFER:
    case AL_SOURCE_STATE:
    case AL_BUFFERS_QUEUED:
    case AL_BUFFERS_PROCESSED:
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET:
    case AL_BYTE_OFFSET:
    case AL_SOURCE_TYPE:
        break;
    default:
        return AL_INVALID_ENUM;
    }
    slib::MutexLock lock(context.parameterMutex);
    const Source& playback = context.playbackRecord(source);
    const std::uint32_t length = playback.queue.getLength();
    // The first switch let through just eight parameters; the seven cases and the default cover
    // them, so the default can stand for AL_SOURCE_TYPE.
    switch (param) {
    case AL_BUFFER:
        *value = playback.buf_index < length
                     ? static_cast<std::int32_t>(playback.queue[playback.buf_index]->name)
                     : 0;
        break;
    case AL_SOURCE_STATE:
        *value = playback.state;
        break;
    case AL_BUFFERS_QUEUED:
        *value = static_cast<std::int32_t>(length);
        break;
    // With five buffers queued and buf_index 2, a playing or paused source reports 2, a looping
    // one 0, a stopped one 5 and an initial one 0. Stopped is tested before looping, so a stopped
    // looping source still reports all five.
    case AL_BUFFERS_PROCESSED:
        if (playback.state == AL_INITIAL)
            *value = 0;
        else if (playback.state == AL_STOPPED)
            *value = static_cast<std::int32_t>(length);
        else
            *value = playback.looping ? 0 : static_cast<std::int32_t>(playback.buf_index);
        break;
    // Seconds are rounded to the nearest whole number, unlike the truncated settings above: 2.6
    // becomes 3.1 and reads as 3, while 2.4 reads as 2.
    case AL_SEC_OFFSET:
        *value = truncateToInt(secondOffset(playback) + 0.5);
        break;
    case AL_SAMPLE_OFFSET:
        *value = countToInt(sampleOffset(playback));
        break;
    case AL_BYTE_OFFSET:
        *value = countToInt(byteOffset(playback));
        break;
    default:  // AL_SOURCE_TYPE
        *value = playback.type;
        break;
    }
    return AL_NO_ERROR;
}

std::int32_t getSourceInt3(Context& context, std::uint32_t source, std::int32_t param,
                           std::int32_t* x, std::int32_t* y, std::int32_t* z) {
    if (x == nullptr || y == nullptr || z == nullptr)
        return AL_INVALID_VALUE;
    // Read into locals so that a failed call leaves the caller's integers untouched.
    float values[3];
    const std::int32_t code =
        getSourceFloat3(context, source, param, &values[0], &values[1], &values[2]);
    if (code != AL_NO_ERROR)
        return code;
    *x = truncateToInt(values[0]);
    *y = truncateToInt(values[1]);
    *z = truncateToInt(values[2]);
    return AL_NO_ERROR;
}

std::int32_t getSourceIntVector(Context& context, std::uint32_t source, std::int32_t param,
                                std::int32_t* values) {
    if (values == nullptr)
        return AL_INVALID_VALUE;
    switch (param) {
    case AL_POSITION:
    case AL_VELOCITY:
    case AL_DIRECTION:
    case AL_AUXILIARY_SEND_FILTER:
        return getSourceInt3(context, source, param, &values[0], &values[1], &values[2]);
    case AL_ORIENTATION: {
        float orientation[6];
        // Fetched as floats first and converted only on success, which keeps the caller's array
        // unwritten on error.
        const std::int32_t code = getSourceFloatVector(context, source, param, orientation);
        if (code != AL_NO_ERROR)
            return code;
        for (int i = 0; i < 6; ++i)
            values[i] = truncateToInt(orientation[i]);
        return AL_NO_ERROR;
    }
    default:
        return getSourceInt(context, source, param, values);
    }
}

// ---- Playing -------------------------------------------------------------------------

std::int32_t changeSourceStates(Context& context, SourceTransition transition, std::int32_t n,
                                const std::uint32_t* names) {
    if (names == nullptr || n < 0)
        return AL_INVALID_VALUE;
    // The playback records are the shared ones (or read from them), so the
    // mutex is held also while the context is suspended.
    slib::MutexLock lock(context.parameterMutex);
    ContextParameters& parameters = context.apiParameters();
    // The whole list is checked before the first transition, so one bad name starts or stops
    // nothing.
    for (std::int32_t i = 0; i < n; ++i) {
        if (!parameters.isValidSourceName(names[i]))
            return AL_INVALID_NAME;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        // Looked up afresh for each entry, so a name listed twice is judged the second time on
        // what the first transition left.
        Source& playback = context.playbackRecord(names[i]);
        Source& record = parameters.sourceOf(names[i]);
        switch (transition) {
        case SourceTransition::play:
            record.play(playback);
            break;
        case SourceTransition::stop:
            record.stop(playback);
            break;
        case SourceTransition::rewind:
            record.rewind(playback);
            break;
        case SourceTransition::pause:
            // Only the state changes, and in the playback record itself: a
            // suspended context pauses at the next block.
            playback.pause(playback);
            break;
        }
    }
    return AL_NO_ERROR;
}

// ---- Queues ----------------------------------------------------------------------------

std::int32_t queueSourceBuffers(Context& context, BufferPool& buffers, std::uint32_t source,
                                std::int32_t n, const std::uint32_t* names) {
    if (names == nullptr || n < 0)
        return AL_INVALID_VALUE;
    // Held from the type check to the last copy, so the queue cannot move on between judging a
    // request and carrying it out.
    slib::MutexLock lock(context.parameterMutex);
    if (!context.apiParameters().isValidSourceName(source))
        return AL_INVALID_NAME;
    Source& record = queueRecord(context, source);
    // A static source refuses queue calls even when n is 0, because this test comes before the
    // empty-list exit.
    if (record.type == AL_STATIC)
        return AL_INVALID_OPERATION;
    // Buffers are gathered first and queued in one step, so a bad name in the middle leaves the
    // queue as it was.
    std::vector<Buffer*> queued;
    queued.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        Buffer* buffer =
            isValidBufferName(buffers, names[i]) ? buffers.bufferOf(names[i]) : nullptr;
        // An unknown name arrives here as a null pointer, so canQueue judges that case together
        // with buffers that do not suit the queue.
        if (!record.canQueue(buffer))
            return AL_INVALID_NAME;
        queued.push_back(buffer);
    }
    // An empty list succeeds once source and type are checked, without touching the queue or its
    // twin.
    if (n == 0)
        return AL_NO_ERROR;
    if (!record.queueBuffers(queued.data(), static_cast<std::uint32_t>(n)))
        return AL_INVALID_NAME;
    // Must follow the change, since it copies the finished queue.
    followSharedQueue(context, source, record);
    return AL_NO_ERROR;
}

std::int32_t unqueueSourceBuffers(Context& context, std::uint32_t source, std::int32_t n,
                                  std::uint32_t* names) {
    if (names == nullptr || n < 0)
        return AL_INVALID_VALUE;
    slib::MutexLock lock(context.parameterMutex);
    if (!context.apiParameters().isValidSourceName(source))
        return AL_INVALID_NAME;
    Source& record = queueRecord(context, source);
    if (record.type == AL_STATIC)
        return AL_INVALID_OPERATION;
    // The record fills `names` itself and refuses by returning false; the deferred twin is then
    // left alone as well.
    if (!record.unqueueBuffers(n, names))
        return AL_INVALID_OPERATION;
    followSharedQueue(context, source, record);
    return AL_NO_ERROR;
}

}  // namespace quorl
