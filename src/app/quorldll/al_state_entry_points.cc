// AL global state: capabilities (the driver has none), Doppler and speed of
// sound, the distance model, the state queries, the AL error and the AL
// strings.

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_frame.h"
#include "app/quorldll/lookup_tables.h"
#include "app/quorldll/value_checks.h"

using namespace quorl;

namespace {

// Doppler factor and velocity accept values down to this (single precision),
// stored as 0.
constexpr float kNegativeTolerance = -1e-7f;

// Lists the accepted values one by one, so an enum that is valid elsewhere in AL is still refused
// as a model. AL_NONE is a model of its own and passes.
bool isDistanceModel(ALenum model) {
    switch (model) {
    case AL_NONE:
    case AL_INVERSE_DISTANCE:
    case AL_INVERSE_DISTANCE_CLAMPED:
    case AL_LINEAR_DISTANCE:
    case AL_LINEAR_DISTANCE_CLAMPED:
    case AL_EXPONENT_DISTANCE:
    case AL_EXPONENT_DISTANCE_CLAMPED:
        return true;
    default:
        return false;
    }
}

// One state value as the four query forms see it.
struct StateValue {
    // Tells which of the two fields below holds the answer; the other one keeps its default.
    bool isModel = false;
    float value = 0.0f;      // factor, velocity or speed
    std::int32_t model = 0;  // the distance model
};

// The value of `param` in the chosen copy; false (AL_INVALID_ENUM recorded)
// for another parameter. Runs the frame's checks: context, then null output,
// then the parameter.
template <typename Out>
bool readState(AlContextCall& call, ALenum param, Out* out, StateValue& result) {
    // The output pointer is only compared with null here; the caller writes through it after a
    // true result. On false, result keeps its defaults and must not be used.
    if (!call.hasContextAndPointers(out != nullptr))
        return false;
    const GlobalParameters& globals = call.parameters().globals;
    switch (param) {
    case AL_DOPPLER_FACTOR:
        result.value = globals.dopplerFactor;
        return true;
    case AL_DOPPLER_VELOCITY:
        result.value = globals.dopplerVelocity;
        return true;
    case AL_SPEED_OF_SOUND:
        result.value = globals.speedOfSound;
        return true;
    case AL_DISTANCE_MODEL:
        // The flag is set together with the model, since the callers treat an enum differently
        // from a measured quantity.
        result.isModel = true;
        result.model = globals.distanceModel;
        return true;
    default:
        recordAlError(AL_INVALID_ENUM);
        return false;
    }
}

// The numeric query forms: the distance model as its enum value, other
// values through convert.
template <typename Out, typename Convert>
void getStateValue(ALenum param, Out* values, Convert convert) {
    // The model is cast directly and skips convert, which expects a float. The output stays
    // untouched when readState fails.
    guardAlCall([&] {
        AlContextCall call;
        StateValue state;
        if (!readState(call, param, values, state))
            return;
        *values = state.isModel ? static_cast<Out>(state.model) : convert(state.value);
    });
}

}  // namespace

// alEnable, alDisable and alListeneri share this body: the driver has neither
// capabilities nor integer listener parameters.
QV_AL_API void alEnable(ALenum) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        // Reached only with a current context, so a missing context is dealt with before the
        // parameter is refused.
        recordAlError(AL_INVALID_ENUM);
    });
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
// The shared body ignores its argument, which is why functions with different parameter lists can
// use it. Any use of the argument in alEnable would also act on alDisable and alListeneri.
QV_AL_API void alDisable(ALenum) __attribute__((alias("alEnable")));
QV_AL_API void alListeneri(ALenum, ALint) __attribute__((alias("alEnable")));
#pragma GCC diagnostic pop

QV_AL_API ALboolean alIsEnabled(ALenum) {
    return guardAlCall(static_cast<ALboolean>(AL_FALSE), [&]() -> ALboolean {
        AlContextCall call;
        if (!call.hasContext())
            return AL_FALSE;
        // The answer is AL_FALSE with or without a context; the recorded error is what tells the
        // application that the capability is unknown.
        recordAlError(AL_INVALID_ENUM);
        return AL_FALSE;
    });
}

QV_AL_API void alDopplerFactor(ALfloat value) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        // Written as a negated comparison because any comparison with NaN is false, so NaN is
        // refused here; isFinite then stops infinity. A factor of -5e-8 passes and is stored as 0,
        // while exactly -1e-7f is refused.
        if (!(value > kNegativeTolerance) || !isFinite(value)) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        GlobalParameters& globals = call.changeParameters().globals;
        globals.dopplerFactor = value < 0.0f ? 0.0f : value;
        // Must follow the assignment, because it works on the values held in globals. The setters
        // of velocity and speed of sound end the same way, and a new setter for one of these
        // fields needs the call too.
        globals.updateClampSpeed();
    });
}

QV_AL_API void alDopplerVelocity(ALfloat value) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        // Unlike the Doppler factor, the velocity accepts the tolerance itself, so -1e-7f is
        // stored as 0.
        if (!(value >= kNegativeTolerance) || !isFinite(value)) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        GlobalParameters& globals = call.changeParameters().globals;
        globals.dopplerVelocity = value < 0.0f ? 0.0f : value;
        globals.updateClampSpeed();
    });
}

QV_AL_API void alSpeedOfSound(ALfloat value) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        // Zero is refused and there is no tolerance: the smallest accepted speed is the smallest
        // positive float.
        if (!(value > 0.0f) || !isFinite(value)) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        GlobalParameters& globals = call.changeParameters().globals;
        globals.speedOfSound = value;
        globals.updateClampSpeed();
    });
}

QV_AL_API void alDistanceModel(ALenum model) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (!isDistanceModel(model)) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        // The enum is stored as it came, which lets the numeric queries return the same value. No
        // updateClampSpeed follows, since none of the three speed values has changed.
        call.changeParameters().globals.distanceModel = model;
    });
}

QV_AL_API void alGetBooleanv(ALenum param, ALboolean* values) {
    guardAlCall([&] {
        AlContextCall call;
        StateValue state;
        if (!readState(call, param, values, state))
            return;
        // A model has no natural truth value, so it is true for AL_INVERSE_DISTANCE_CLAMPED and
        // false for the others, AL_INVERSE_DISTANCE included.
        if (state.isModel)
            *values = state.model == AL_INVERSE_DISTANCE_CLAMPED ? AL_TRUE : AL_FALSE;
        else
            *values = state.value != 0.0f ? AL_TRUE : AL_FALSE;  // NaN counts as true
    });
}

QV_AL_API void alGetIntegerv(ALenum param, ALint* values) {
    getStateValue(param, values, truncateToInt);
}

QV_AL_API void alGetFloatv(ALenum param, ALfloat* values) {
    getStateValue(param, values, [](float v) { return v; });
}

QV_AL_API void alGetDoublev(ALenum param, ALdouble* values) {
    getStateValue(param, values, [](float v) { return static_cast<double>(v); });
}

QV_AL_API ALboolean alGetBoolean(ALenum param) {
    // The starting value is what the application gets when the query fails, as the pointer form
    // then writes nothing. The other three returning forms rely on the same rule.
    ALboolean value = AL_FALSE;
    alGetBooleanv(param, &value);
    return value;
}

QV_AL_API ALint alGetInteger(ALenum param) {
    // A result of 0 is ambiguous: it can be a failed query, a zero Doppler factor or the model
    // AL_NONE. Only alGetError tells them apart.
    ALint value = 0;
    alGetIntegerv(param, &value);
    return value;
}

QV_AL_API ALfloat alGetFloat(ALenum param) {
    ALfloat value = 0.0f;
    alGetFloatv(param, &value);
    return value;
}

QV_AL_API ALdouble alGetDouble(ALenum param) {
    ALdouble value = 0.0;
    // The float is widened without change, so a stored 0.1f reads as about 0.100000001490 and not
    // as 0.1.
    alGetDoublev(param, &value);
    return value;
}

QV_AL_API ALenum alGetError(void) {
    // No context is asked for, so errors can be collected without one, such as those of the buffer
    // functions. The mutex keeps the read apart from calls that are recording an error on another
    // thread.
    slib::MutexLock api(apiMutex());
    return takeAlError();
}

QV_AL_API const ALchar* alGetString(ALenum param) {
    return guardAlCall(static_cast<const ALchar*>(nullptr), [&]() -> const ALchar* {
        slib::MutexLock api(apiMutex());
        // Error codes are accepted beside the usual string names, so a value from alGetError can
        // be passed straight in to get its text. An unknown value gives null and records an error
        // of its own.
        switch (param) {
        case AL_NO_ERROR:
            return "There is no current error.";
        case AL_INVALID_NAME:
            return "Invalid name parameter.";
        case AL_INVALID_ENUM:
            return "Invalid enum parameter value.";
        case AL_INVALID_VALUE:
            return "Invalid parameter.";
        case AL_INVALID_OPERATION:
            return "Illegal call.";
        case AL_OUT_OF_MEMORY:
            return "Unable to allocate memory.";
        case AL_VENDOR:
            return "Corvane";
        case AL_VERSION:
            return "1.1";
        case AL_RENDERER:
            // The pointer leads into the string's own storage, so it is good only while that
            // string exists unchanged; the literals above last for the whole run of the program.
            return rendererText().c_str();
        case AL_EXTENSIONS:
            return alExtensionText();
        default:
            recordAlError(AL_INVALID_ENUM);
            return nullptr;
        }
    });
}
