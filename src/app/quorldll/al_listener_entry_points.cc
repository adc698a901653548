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

bool allFinite(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!isFinite(values[i]))
            return false;
    }
    return true;
}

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

}  // namespace

QV_AL_API void alListenerf(ALenum param, ALfloat value) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (param != AL_GAIN && param != AL_METERS_PER_UNIT) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        if (!isValidScale(value)) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        ListenerParameters& listener = call.changeParameters().listener;
        if (param == AL_GAIN)
            listener.gain = value;
        else
            listener.metresPerUnit = value;
    });
}

QV_AL_API void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (param != AL_POSITION && param != AL_VELOCITY) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        const float values[3] = {x, y, z};
        setListenerVector(call, param, values);
    });
}

QV_AL_API void alListenerfv(ALenum param, const ALfloat* values) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (values == nullptr) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        setListenerVector(call, param, values);
    });
}

QV_AL_API void alListener3i(ALenum param, ALint x, ALint y, ALint z) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (param != AL_POSITION && param != AL_VELOCITY) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        const float values[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
        setListenerVector(call, param, values);
    });
}

QV_AL_API void alListeneriv(ALenum param, const ALint* values) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (values == nullptr) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        int count;
        switch (param) {
            case AL_POSITION:
            case AL_VELOCITY: count = 3; break;
            case AL_GAIN: count = 1; break;
            case AL_ORIENTATION: count = 6; break;
            default:
                recordAlError(AL_INVALID_ENUM);
                return;
        }
        float converted[6];
        for (int i = 0; i < count; ++i)
            converted[i] = static_cast<float>(values[i]);
        setListenerVector(call, param, converted);
    });
}

QV_AL_API void alGetListenerf(ALenum param, ALfloat* value) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (value == nullptr) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        const ListenerParameters& listener = call.parameters().listener;
        if (param == AL_GAIN)
            *value = listener.gain;
        else if (param == AL_METERS_PER_UNIT)
            *value = listener.metresPerUnit;
        else
            recordAlError(AL_INVALID_ENUM);
    });
}

QV_AL_API void alGetListener3f(ALenum param, ALfloat* x, ALfloat* y, ALfloat* z) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (x == nullptr || y == nullptr || z == nullptr) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        const ListenerParameters& listener = call.parameters().listener;
        if (param != AL_POSITION && param != AL_VELOCITY) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        const float* v = param == AL_POSITION ? listener.position : listener.velocity;
        *x = v[0];
        *y = v[1];
        *z = v[2];
    });
}

QV_AL_API void alGetListenerfv(ALenum param, ALfloat* values) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (values == nullptr) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        const ListenerParameters& listener = call.parameters().listener;
        switch (param) {
            case AL_POSITION: copy3(values, listener.position); return;
            case AL_VELOCITY: copy3(values, listener.velocity); return;
            case AL_GAIN: values[0] = listener.gain; return;
            case AL_ORIENTATION:
                copy3(values, listener.at);
                copy3(values + 3, listener.up);
                return;
            default:
                recordAlError(AL_INVALID_ENUM);
                return;
        }
    });
}

QV_AL_API void alGetListeneri(ALenum, ALint* value) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        recordAlError(value == nullptr ? AL_INVALID_VALUE : AL_INVALID_ENUM);
    });
}

QV_AL_API void alGetListener3i(ALenum param, ALint* x, ALint* y, ALint* z) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (x == nullptr || y == nullptr || z == nullptr) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        if (param != AL_POSITION && param != AL_VELOCITY) {
            recordAlError(AL_INVALID_ENUM);
            return;
        }
        const ListenerParameters& listener = call.parameters().listener;
        const float* v = param == AL_POSITION ? listener.position : listener.velocity;
        *x = truncateToInt(v[0]);
        *y = truncateToInt(v[1]);
        *z = truncateToInt(v[2]);
    });
}

QV_AL_API void alGetListeneriv(ALenum param, ALint* values) {
    guardAlCall([&] {
        AlContextCall call;
        if (!call.hasContext())
            return;
        if (values == nullptr) {
            recordAlError(AL_INVALID_VALUE);
            return;
        }
        const ListenerParameters& listener = call.parameters().listener;
        const float* first;
        int count = 3;
        switch (param) {
            case AL_POSITION: first = listener.position; break;
            case AL_VELOCITY: first = listener.velocity; break;
            case AL_ORIENTATION: first = nullptr; count = 6; break;
            default:
                recordAlError(AL_INVALID_ENUM);
                return;
        }
        if (first == nullptr) {
            for (int i = 0; i < 3; ++i) {
                values[i] = truncateToInt(listener.at[i]);
                values[3 + i] = truncateToInt(listener.up[i]);
            }
            return;
        }
        for (int i = 0; i < count; ++i)
            values[i] = truncateToInt(first[i]);
    });
}
