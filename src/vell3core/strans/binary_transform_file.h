#pragma once
// The binary forms of a transform file, little-endian:
//   0 "trn8" (double samples) or "trn4" (single-precision samples)
//   4 sample rate (float32)   8 rows   12 columns   16 filter length L
//  20 start   24 width        (unsigned 32-bit each)
//  28 the windows of all filters in row-major order, `width` samples each in
//     window order (from index start, wrapping to 0).
// Samples outside the window are not stored and read back as 0.

#include <cstdint>
#include <istream>
#include <ostream>

#include "vell3core/strans/time_domain_transform.h"

namespace vell3::strans {

inline constexpr std::uint32_t kBinaryTransformHeaderSize = 28;

// Validates and writes the transform with samples of sampleSize bytes (8 or
// 4). A failed stream throws slib::OperatingSystemErrnoException.
void writeBinaryTransform(const TimeDomainTransform<double, 1>& transform, std::ostream& out,
                          unsigned sampleSize);

// Reads a binary transform. Bad headers, sizes beyond the limits of
// transform_limits.h and data that the stream does not hold throw
// slib::BadDataException before anything is allocated; read failures throw
// slib::OperatingSystemErrnoException.
template <typename T>
void readBinaryTransform(std::istream& in, TimeDomainTransform<T, 1>& transform);

extern template void readBinaryTransform<float>(std::istream&, TimeDomainTransform<float, 1>&);
extern template void readBinaryTransform<double>(std::istream&, TimeDomainTransform<double, 1>&);

}  // namespace vell3::strans
