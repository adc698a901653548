#pragma once
// Real spherical harmonics in the system's one convention: orthonormal (the
// integral of the square over the unit sphere is 1), Condon-Shortley phase
// inside the associated Legendre function, azimuth atan2(y, x), Legendre
// argument the z component of a unit direction, ACN channel order
// (index l(l + 1) + m). Negative orders are the sine harmonics.

#include <cstdint>

#include "math/generic_vector.h"

namespace hcml {

// The associated Legendre function P(l, m, x) with the Condon-Shortley phase
// (-1)^m, for m >= 0 and -1 <= x <= 1, by the standard upward recurrence in
// extended precision. 0 when l < m. Arguments are not checked: an x outside
// [-1, 1] gives a NaN once m > 0.
double associatedLegendre(int l, int m, double x) noexcept;

// One harmonic of degree l and order m. Tables of them are plain-copied
// vectors (RealSphericalHarmonicTable).
struct RealSphericalHarmonic {
    std::int32_t degree = -1;  // l >= 0; -1 until set
    std::int32_t order = 0;    // m, from -l to l
    double norm = 0.0;         // normalisation factor, set by normalise()

    // norm = sqrt((2l + 1) / (2 pi) * (l - |m|)! / (l + |m|)!).
    void normalise() noexcept;

    // The harmonic's value at azimuth phi (radians) and Legendre argument x:
    // norm P(l, m, x) cos(m phi) for m > 0, norm P(l, |m|, x) sin(|m| phi)
    // for m < 0, and norm P(l, 0, x) sqrt(0.5) for m = 0.
    double evaluate(double azimuth, double x) const noexcept;
};

using RealSphericalHarmonicTable = GenericVector<RealSphericalHarmonic, 1>;

// Resizes the table to n (destructively) and fills it in ACN order with
// normalised harmonics; n = (N + 1)^2 gives all degrees 0 to N.
// Throws slib::OutOfMemoryException when the table cannot be allocated.
void makeACNHarmonics(std::uint32_t n, RealSphericalHarmonicTable& table);

}  // namespace hcml
