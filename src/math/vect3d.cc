#include "math/vect3d.h"

#include <cmath>

namespace hcml {

double Vect3D::length() const noexcept {
    return std::sqrt((x * x + y * y) + z * z);
}

}  // namespace hcml
