#pragma once
// A point or direction in three dimensions: speaker locations and the
// geometry of the acoustic models. A plain record with no constructor, so
// that containers of it copy with block copies; a new one holds whatever its
// storage held until it is assigned.

namespace hcml {

struct Vect3D {
    double x;
    double y;
    double z;

    // The Euclidean length, sqrt((x*x + y*y) + z*z) in double precision in
    // that order.
    double length() const noexcept;
    // Scales the vector to unit length: each component times
    // ((x*x + y*y) + z*z)^(-1/2). The zero vector becomes non-finite
    // (components NaN), which callers test for.
    void normalise() noexcept;
};

}  // namespace hcml
