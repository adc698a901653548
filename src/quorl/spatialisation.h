#pragma once
// The per-source formulas of the renderer: distance attenuation, the sound
// cone, the Doppler shift, air absorption and the orientation basis of a
// listener or a B-Format source. Pure functions of their arguments, called
// once per source per block on the render thread; nothing allocates.

#include <cmath>
#include <cstdint>

#include "quorl/listener_rotation.h"

namespace quorl {

// The largest gain that a path of the renderer applies to its samples:
// +120 dB, far above any audible use. Every finite parameter is accepted, so
// products such as a listener gain of 1e30 times a minimum gain of 1 are
// saturated to this before they multiply samples; the buses then stay finite
// even with many sources at the ceiling, and the output limiter brings the
// level down.
inline constexpr float kGainCeiling = 1e6f;

// `gain` limited to at most kGainCeiling; a gain that is not a number is 0.
inline float saturateGain(float gain) noexcept {
    if (gain != gain) {
        return 0.0f;
    }
    return gain < kGainCeiling ? gain : kGainCeiling;
}

// Where a source lies as the listener hears it.
struct SourceGeometry {
    float distance = 0.0f;    // |p| + 1e-20, at most the largest float
    float direction[3] = {};  // p / distance: unit length, or 0 when p has none
};

// The double-precision path of sourceGeometry.
SourceGeometry farSourceGeometry(const float* source, const float* listener,
                                 bool sourceRelative) noexcept;

// The geometry of p = `source` minus `listener` (or `source` alone when
// `sourceRelative`), all in OpenAL axes. Ordinary positions are computed in
// single precision; positions so far apart that the difference or its square
// overflows (the extremes are +-FLT_MAX, all finite and accepted) are computed
// again in double precision, so the direction stays a finite unit vector.
// Positions that are not finite at all give a zero direction.
inline SourceGeometry sourceGeometry(const float* source, const float* listener,
                                     bool sourceRelative) noexcept {
    float p[3] = {source[0], source[1], source[2]};
    if (!sourceRelative) {
        for (int k = 0; k < 3; ++k) {
            p[k] -= listener[k];
        }
    }
    const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) + 1e-20f;
    // Not finite: the difference or its square overflowed (or a position is
    // not a number).
    if (!(d - d == 0.0f)) {
        return farSourceGeometry(source, listener, sourceRelative);
    }
    SourceGeometry g;
    g.distance = d;
    for (int k = 0; k < 3; ++k) {
        g.direction[k] = p[k] / d;
    }
    return g;
}

// Distance attenuation for an OpenAL distance model (AL_NONE or one of the
// six AL_*_DISTANCE* values) with reference distance r, maximum distance m,
// rolloff f at distance d. A negative result becomes 0 under the linear
// models (a source past the end of the fade is silent) and 1 under the
// others (a rolloff above 1 makes the inverse models' denominator negative
// inside the reference distance, where a source is near); a result that is
// not a number or not below 1e30 becomes 1. Any other model throws
// slib::IntegrityFailureException.
float distanceGain(std::int32_t model, float reference, float maximum, float rolloff,
                   float distance);

// The cone's amplitude factor for a source at unit direction `toSource`
// (listener to source) facing `direction` (any length): 1 inside the inner
// half-angle, `outerGain` outside the outer one, linear in the angle between.
// A zero (or non-finite) direction is omnidirectional: 1.
float coneGain(const float* toSource, const float* direction, float innerAngle, float outerAngle,
               float outerGain) noexcept;

// The share of the sphere inside a cone (transition zone at half weight),
// from its inner and outer half-angles.
float coneSolidAngleWeight(float innerAngle, float outerAngle) noexcept;

// Doppler pitch factor from the listener's and the source's speeds towards
// each other along the line between them (listenerSpeed: listener moving
// away, sourceSpeed: source approaching), each first limited to at most
// clampSpeed. A clamp speed that is not above 0, a denominator that is not
// above 0 and a result that is not finite give 1.
float dopplerShift(float dopplerFactor, float dopplerVelocity, float speedOfSound, float clampSpeed,
                   float listenerSpeed, float sourceSpeed) noexcept;

// High-frequency gain of `airDistance` metres of air: 0.994 per metre; 1 for
// distances that are not above 0.
float airAbsorptionGainHF(float airDistance) noexcept;

// The frame of an OpenAL at/up pair (OpenAL axes; (x, y, z) is taken as
// (-z, -x, y) in engine axes): rows f = at / |at|, s = (up / |up|) x f,
// v = f x s. A zero, non-finite or parallel pair leaves `basis` untouched
// and returns false.
bool makeOrientationBasis(const float* at, const float* up, ListenerBasis& basis) noexcept;

}  // namespace quorl
