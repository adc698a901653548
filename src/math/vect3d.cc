/*
 * Computes a vector's length and scales vectors to unit length: (3, 0, 4) becomes (0.6, 0, 0.8).
 */
#include "math/vect3d.h"

#include <cmath>

namespace hcml {

double Vect3D::length() const noexcept { return std::sqrt((x * x + y * y) + z * z); }

void Vect3D::normalise() noexcept {
    const double scale = std::pow((x * x + y * y) + z * z, -0.5);
    x *= scale;
    y *= scale;
    z *= scale;
}

}  // namespace hcml
