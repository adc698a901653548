/*
 * Turns the positions, speeds and cone angles of a sound source into gains, a pitch factor and
 * axes. No function here keeps state or needs another to have run first. The one direct link is
 * that sourceGeometry in the header hands over to farSourceGeometry when its single-precision
 * distance is not finite. Several functions answer degenerate input with a neutral factor of 1,
 * and tests written as !(x > 0) let a NaN take that same exit.
 */
#include "quorl/spatialisation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quorl/al_values.h"
#include "slib/exceptions.h"

namespace quorl {

float distanceGain(std::int32_t model, float reference, float maximum, float rolloff,
                   float distance) {
    const float r = reference;
    const float m = maximum;
    const float f = rolloff;
    // The outer max makes r win when m is below r. A NaN distance also comes out as r, which the
    // clamped formulas turn into full volume.
    const float clamped = std::max(r, std::min(distance, m));
    float gain = 1.0f;
    switch (model) {
    case AL_NONE:
        return 1.0f;
    case AL_INVERSE_DISTANCE:
        // With r = 1 and f = 1, a source at distance 4 gets 1 / (1 + 3) = 0.25.
        gain = r / (r + f * (distance - r));
        break;
    case AL_INVERSE_DISTANCE_CLAMPED:
        gain = r / (r + f * (clamped - r));
        break;
    case AL_LINEAR_DISTANCE:
        // With r = 1, m = 11 and f = 1, distance 6 gives 1 - 5 / 10 = 0.5. When m equals r the
        // division has no finite result, and the check after the switch makes the gain 1.
        gain = 1.0f - f * (std::min(distance, m) - r) / (m - r);
        break;
    case AL_LINEAR_DISTANCE_CLAMPED:
        gain = 1.0f - f * (clamped - r) / (m - r);
        break;
    case AL_EXPONENT_DISTANCE:
        // Distance 4 with r = 1 and f = 0.5 gives 4 to the power -0.5, which is 0.5.
        gain = std::pow(distance / r, -f);
        break;
    case AL_EXPONENT_DISTANCE_CLAMPED:
        gain = std::pow(clamped / r, -f);
        break;
    default:
        throw slib::IntegrityFailureException("..\\src\\quorl\\renderer", 3208);
    }
    // The negated comparison also catches positive infinity; negative infinity passes on to the
    // sign test below.
    if (std::isnan(gain) || !(gain < 1e30f)) {
        return 1.0f;
    }
    if (gain < 0.0f) {
        // A source past the end of a linear fade is silent. Under the inverse models a
        // rolloff above 1 turns the denominator negative inside the reference distance,
        // where the source is nearer than full volume: it plays at full volume.
        const bool linear = model == AL_LINEAR_DISTANCE || model == AL_LINEAR_DISTANCE_CLAMPED;
        return linear ? 0.0f : 1.0f;
    }
    return gain;
}

SourceGeometry farSourceGeometry(const float* source, const float* listener,
                                 bool sourceRelative) noexcept {
    SourceGeometry g;
    // The difference or its square overflowed: double precision holds both
    // for any pair of finite floats.
    double q[3];
    for (int k = 0; k < 3; ++k) {
        q[k] = static_cast<double>(source[k]) -
               (sourceRelative ? 0.0 : static_cast<double>(listener[k]));
    }
    // Two opposite floats at the limit differ by about 6.8e38, whose square of about 4.6e77 is far
    // inside the range of a double.
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (!std::isfinite(length)) {
        // Positions that are not numbers: no direction, heard as if at the listener.
        g.distance = std::isnan(length) ? 1e-20f : std::numeric_limits<float>::max();
        return g;
    }
    // The cap comes before the cast because converting a double beyond the float range is
    // undefined.
    g.distance =
        static_cast<float>(std::min(length + 1e-20, double{std::numeric_limits<float>::max()}));
    for (int k = 0; k < 3; ++k) {
        // Dividing by the uncapped length keeps the direction a unit vector even where distance
        // was cut to the largest float.
        g.direction[k] = static_cast<float>(q[k] / length);
    }
    return g;
}

float coneGain(const float* toSource, const float* direction, float innerAngle, float outerAngle,
               float outerGain) noexcept {
    const float length2 =
        direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    if (!(length2 > 0.0f) || !std::isfinite(length2)) {
        return 1.0f;
    }
    const float dot =
        (toSource[0] * direction[0] + toSource[1] * direction[1] + toSource[2] * direction[2]) /
        std::sqrt(length2);
    // Rounding can push the cosine just past 1, where acos would return NaN.
    const float c = std::clamp(dot, -1.0f, 1.0f);
    // toSource points away from the listener, so a source facing the listener has a dot of -1; the
    // negation makes that angle 0.
    const float angle = std::acos(-c);
    // An inner angle above the outer one is cut to it. The two are then equal, no angle lies
    // between them, and the division by outer - inner is not reached.
    const float inner = std::min(innerAngle, outerAngle);
    const float outer = outerAngle;
    if (angle > inner) {
        if (angle < outer) {
            // With inner 0.5, outer 1.5 and outerGain 0.2, an angle of 1.0 gives 1 - 0.5 * 0.8 / 1
            // = 0.6.
            return 1.0f + (angle - inner) * (outerGain - 1.0f) / (outer - inner);
        }
        return outerGain;
    }
    return 1.0f;
}

float coneSolidAngleWeight(float innerAngle, float outerAngle) noexcept {
    const double ci = std::cos(static_cast<double>(innerAngle));
    if (outerAngle > innerAngle + 1e-8f) {
        const double co = std::cos(static_cast<double>(outerAngle));
        // A cap of half-angle t covers (1 - cos t) / 2 of the sphere. Inner pi/2 and outer pi give
        // (1 + 1/2) / 2 = 0.75.
        return static_cast<float>(((1.0 - ci) + (ci - co) / 2.0) / 2.0);
    }
    return static_cast<float>((1.0 - ci) / 2.0);
}

float dopplerShift(float dopplerFactor, float dopplerVelocity, float speedOfSound, float clampSpeed,
                   float listenerSpeed, float sourceSpeed) noexcept {
    if (!(clampSpeed > 0.0f)) {
        return 1.0f;
    }
    // Speeds are limited from above only, so a negative speed, meaning the opposite movement,
    // passes unchanged.
    const float vls = std::min(listenerSpeed, clampSpeed);
    const float vss = std::min(sourceSpeed, clampSpeed);
    const float c = dopplerVelocity * speedOfSound;
    const float denominator = c - dopplerFactor * vss;
    if (!(denominator > 0.0f)) {
        return 1.0f;
    }
    // With c = 340, factor 1 and a still listener, a source approaching at 34 gives 340 / 306,
    // about 1.11.
    const float shift = (c - dopplerFactor * vls) / denominator;
    return std::isfinite(shift) ? shift : 1.0f;
}

float airAbsorptionGainHF(float airDistance) noexcept {
    // 100 metres leave about 0.55.
    return airDistance > 0.0f ? std::pow(0.994f, airDistance) : 1.0f;
}

bool makeOrientationBasis(const float* at, const float* up, ListenerBasis& basis) noexcept {
    const float a[3] = {-at[2], -at[0], at[1]};
    const float u[3] = {-up[2], -up[0], up[1]};
    const float a2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    const float u2 = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    if (!(a2 > 0.0f) || !(u2 > 0.0f) || !std::isfinite(a2) || !std::isfinite(u2)) {
        return false;
    }
    const float ia = 1.0f / std::sqrt(a2);
    const float iu = 1.0f / std::sqrt(u2);
    const float f[3] = {a[0] * ia, a[1] * ia, a[2] * ia};
    const float w[3] = {u[0] * iu, u[1] * iu, u[2] * iu};
    // The length of s is the sine of the angle between the two vectors, so s2 near 0 means they
    // are parallel. Neither s nor v is rescaled afterwards.
    const float s[3] = {w[1] * f[2] - w[2] * f[1], w[2] * f[0] - w[0] * f[2],
                        w[0] * f[1] - w[1] * f[0]};
    const float s2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    // Parallel (or nearly parallel) vectors leave no side axis.
    if (!(s2 > 1e-12f) || !std::isfinite(s2)) {
        return false;
    }
    const float v[3] = {f[1] * s[2] - f[2] * s[1], f[2] * s[0] - f[0] * s[2],
                        f[0] * s[1] - f[1] * s[0]};
    // Written only after every check has passed. At (0, 0, -1) with up (0, 1, 0) yields the
    // identity matrix.
    basis.m[0] = f[0];
    basis.m[1] = f[1];
    basis.m[2] = f[2];
    basis.m[3] = s[0];
    basis.m[4] = s[1];
    basis.m[5] = s[2];
    basis.m[6] = v[0];
    basis.m[7] = v[1];
    basis.m[8] = v[2];
    return true;
}

}  // namespace quorl
