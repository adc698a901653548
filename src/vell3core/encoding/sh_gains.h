#pragma once
// Spherical-harmonic encoding gains of a direction, in the engine's
// convention: ACN channel order (index l(l + 1) + m), real harmonics with the
// Condon-Shortley phase, each gain 4 pi times the orthonormal harmonic, so
// that channel 0 is sqrt(4 pi) = 3.5449078 and the squared gains of a unit
// direction sum to 4 pi (order + 1)^2. Engine axes: x forward, y left, z up.
//
// The gains are polynomials in x, y and z (no trigonometry): the direction
// must already have unit length; it is not normalised. They run once per
// source per block on the render thread: no allocation, no failure.
// Each function writes the gains of degrees 0 to its order and agrees with the
// others on the channels they share.

namespace vell3 {

// 9 gains (degrees 0 to 2) into out[0..8].
void computeShGainsOrder2(float* out, float x, float y, float z) noexcept;
// 16 gains (degrees 0 to 3) into out[0..15].
void computeShGainsOrder3(float* out, float x, float y, float z) noexcept;
// 25 gains (degrees 0 to 4) into out[0..24].
void computeShGainsOrder4(float* out, float x, float y, float z) noexcept;
// 36 gains (degrees 0 to 5) into out[0..35].
void computeShGainsOrder5(float* out, float x, float y, float z) noexcept;

}  // namespace vell3
