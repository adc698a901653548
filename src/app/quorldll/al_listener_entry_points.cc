// The listener: gain, position, velocity, orientation and metres per unit.
// alListeneri shares the body of alEnable (al_state_entry_points.cc).
//
// Values are stored as given (the orientation is not normalised). Non-finite
// values are refused, and so is an orientation whose at or up vector has
// length zero, which has no direction to turn the field by.

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_frame.h"
#include "app/quorldll/value_checks.h"

using namespace quorl;

namespace {

// NaN and both infinities fail the test. It reads exactly count elements, so the caller has to
// know how many the parameter has.
bool allFinite(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!isFinite(values[i]))
            return false;
    }
    return true;
}

// The comparison is exact: -0.0f counts as zero, while a vector with one tiny non-zero component
// passes.
bool isZeroVector(const float* v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// A gain or metres-per-unit value: finite and >= 0.
bool isValidScale(float value) { return value >= 0.0f && isFinite(value); }

void copy3(float* to, const float* from) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// Stores float values of POSITION, VELOCITY, GAIN or ORIENTATION after the
// checks of the vector forms.
void setListenerVector(AlContextCall& call, ALenum param, const float* values) {
    // Every case checks its values before it calls changeParameters, so a refused call leaves the
    // stored listener as it was. The array must hold 3 values for position and velocity, 1 for
    // gain and 6 for orientation.
    switch (param) {
    case AL_POSITION:
    case AL_VELOCITY:
        if (!allFinite(values, 3)) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        copy3(param == AL_POSITION ? call.changeParameters().listener.position
                                   : call.changeParameters().listener.velocity,
              values);
        return;
    case AL_GAIN:
        if (!isValidScale(values[0])) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        call.changeParameters().listener.gain = values[0];
        return;
    case AL_ORIENTATION: {
        // Elements 0 to 2 are the at vector and 3 to 5 the up vector. Both are checked before
        // either is stored, so that a bad up vector cannot leave a new at vector beside the old up
        // vector.
        if (!allFinite(values, 6) || isZeroVector(values) || isZeroVector(values + 3)) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        ListenerParameters& listener = call.changeParameters().listener;
        copy3(listener.at, values);
        copy3(listener.up, values + 3);
        return;
    }
    default:
        recordAlError(AL_INVALID_ENUM);
        return;
    }
}

// The three-value setters: POSITION or VELOCITY only.
void setListener3(ALenum param, float x, float y, float z) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        // This test also protects the array below: it has 3 elements, and AL_ORIENTATION would
        // make setListenerVector read 6.
        if (param != AL_POSITION && param != AL_VELOCITY) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        const float values[3] = {x, y, z};
        setListenerVector(call, param, values);
    });
}

// The vector setters: GAIN (1 value), POSITION, VELOCITY (3) or ORIENTATION
// (at then up, 6), converted to float.
template <typename T>
void setListenerValues(ALenum param, const T* values) {
    // The parameter decides how many values may be read from the application's array, so it is
    // checked before the first read. A caller that passes a single gain has its one element read
    // and no more.
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContextAndPointers(values != nullptr))
            return;
        int count;
        switch (param) {
        case AL_POSITION:
        case AL_VELOCITY:
            count = 3;
            break;
        case AL_GAIN:
            count = 1;
            break;
        case AL_ORIENTATION:
            count = 6;
            break;
        default:
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        // Sized for the orientation, the longest parameter. For a gain only element 0 is filled,
        // and setListenerVector reads only that one.
        float converted[6];
        // Integers beyond 24 bits are rounded by the conversion: 16777217 becomes 16777216.
        for (int i = 0; i < count; ++i)
            converted[i] = static_cast<float>(values[i]);
        setListenerVector(call, param, converted);
    });
}

// Reads POSITION or VELOCITY (3 values) or ORIENTATION (at then up, 6);
// 0 for any other parameter.
int readListenerVector(const ListenerParameters& listener, ALenum param, float* out) {
    // The return value is both the number of floats written and the sign of success, so out needs
    // room for 6. Gain is left out on purpose of the count: it gives 0, and the callers decide
    // whether to accept it.
    switch (param) {
    case AL_POSITION:
        copy3(out, listener.position);
        return 3;
    case AL_VELOCITY:
        copy3(out, listener.velocity);
        return 3;
    case AL_ORIENTATION:
        copy3(out, listener.at);
        copy3(out + 3, listener.up);
        return 6;
    default:
        return 0;
    }
}

// The three-value getters: POSITION or VELOCITY only.
template <typename T, typename Convert>
void getListener3(ALenum param, T* x, T* y, T* z, Convert convert) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContextAndPointers(x != nullptr && y != nullptr && z != nullptr))
            return;
        float v[6];
        // Orientation is refused before anything is copied; gain and unknown parameters come back
        // as 0 and are refused by the count. The outputs are written only after this test, so an
        // error leaves them unchanged.
        if (param == AL_ORIENTATION ||
            readListenerVector(call.parameters().listener, param, v) != 3) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        *x = convert(v[0]);
        *y = convert(v[1]);
        *z = convert(v[2]);
    });
}

// The vector getters; the float form also reads GAIN.
template <typename T, typename Convert>
void getListenerValues(ALenum param, T* values, bool gainToo, Convert convert) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContextAndPointers(values != nullptr))
            return;
        // The reference points into the parameter copy that call has chosen, so it is used only
        // while call is alive.
        const ListenerParameters& listener = call.parameters().listener;
        float v[6];
        int count = readListenerVector(listener, param, v);
        // Gain is tried only when the vector reader did not know the parameter and the caller
        // asked for it. The integer form passes false, so there gain ends in AL_INVALID_ENUM.
        if (count == 0 && gainToo && param == AL_GAIN) {
            v[0] = listener.gain;
            count = 1;
        }
        if (count == 0) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        for (int i = 0; i < count; ++i)
            values[i] = convert(v[i]);
    });
}

}  // namespace

QV_AL_API void alListenerf(ALenum param, ALfloat value) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        // The parameter is checked before the value: a NaN given for AL_POSITION reports
        // AL_INVALID_ENUM, not AL_INVALID_VALUE.
        if (param != AL_GAIN && param != AL_METERS_PER_UNIT) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        // Zero is accepted for both parameters; negative values, NaN and infinity are not.
        if (!isValidScale(value)) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        // AL_METERS_PER_UNIT can be set here but not through the vector setters, whose switch
        // refuses it.
        ListenerParameters& listener = call.changeParameters().listener;
        if (param == AL_GAIN)
            listener.gain = value;
        else
            listener.metresPerUnit = value;
    });
}

QV_AL_API void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z) {
    setListener3(param, x, y, z);
}

QV_AL_API void alListenerfv(ALenum param, const ALfloat* values) {
    setListenerValues(param, values);
}

QV_AL_API void alListener3i(ALenum param, ALint x, ALint y, ALint z) {
    // The conversion happens before the shared setter, so the integer form gets the same checks
    // and the same rounding of large values as the float form.
    setListener3(param, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// The template takes its element type from the pointer. Gain is accepted here as one integer,
// though alGetListeneriv does not read it back.
QV_AL_API void alListeneriv(ALenum param, const ALint* values) { setListenerValues(param, values); }

QV_AL_API void alGetListenerf(ALenum param, ALfloat* value) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContextAndPointers(value != nullptr))
            return;
        const ListenerParameters& listener = call.parameters().listener;
        // The output is written only for the two known parameters; on an error the application's
        // variable keeps its value.
        if (param == AL_GAIN)
            *value = listener.gain;
        else if (param == AL_METERS_PER_UNIT)
            *value = listener.metresPerUnit;
        else
            recordAlError(AL_INVALID_ENUM);
    });
}

QV_AL_API void alGetListener3f(ALenum param, ALfloat* x, ALfloat* y, ALfloat* z) {
    getListener3(param, x, y, z, [](float v) { return v; });
}

QV_AL_API void alGetListenerfv(ALenum param, ALfloat* values) {
    getListenerValues(param, values, true, [](float v) { return v; });
}

QV_AL_API void alGetListeneri(ALenum, ALint* value) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        // No parameter is readable as a single integer, so even a valid pointer ends in an error;
        // the null test merely decides which one.
        recordAlError(value == nullptr ? AL_INVALID_VALUE : AL_INVALID_ENUM);
    });
}

QV_AL_API void alGetListener3i(ALenum param, ALint* x, ALint* y, ALint* z) {
    // The same path as alGetListener3f, with truncateToInt applied to each component as it is
    // written out.
    getListener3(param, x, y, z, truncateToInt);
}

QV_AL_API void alGetListeneriv(ALenum param, ALint* values) {
    getListenerValues(param, values, false, truncateToInt);
}
