#pragma once
// The packed form of a transform file, little-endian:
//   0 "trn2"   4 sample rate (float32)   8 rows   12 columns
//  16 filter length L   20 start   24 width   (unsigned 32-bit each)
//  28 quantisation step (float32)
//  32 one bit stream: per filter in row-major order, the window quantised to
//     integers q (sample = step x q) in window order, coded as one block
//     (packed_block_coding.h). The last byte is completed with 0 bits.

#include <cstdint>
#include <istream>
#include <ostream>

#include "vell3core/strans/time_domain_transform.h"

namespace vell3::strans {

inline constexpr std::uint32_t kPackedTransformHeaderSize = 32;

// Validates, quantises to `bits` bits (8 to 24) and writes the transform. The
// step is the largest absolute sample over whole filters divided by
// 2^(bits-1) - 1; an all-zero transform stores step 0 and zeros. Samples that
// are not finite throw slib::BadDataException (they have no integer form).
// Messages get " [While writing to Pakked storage.]" appended.
void writePackedTransform(const TimeDomainTransform<double, 1>& transform, std::ostream& out,
                          unsigned bits);

// Reads a packed transform. Bad headers, sizes beyond the limits of
// transform_limits.h and data that the stream cannot hold throw
// slib::BadDataException before anything is allocated; a stream that ends
// inside the coded data throws slib::OperatingSystemErrnoException at once.
// Messages get " [While reading from Pakked storage.]" appended.
template <typename T>
void readPackedTransform(std::istream& in, TimeDomainTransform<T, 1>& transform);

extern template void readPackedTransform<float>(std::istream&, TimeDomainTransform<float, 1>&);
extern template void readPackedTransform<double>(std::istream&, TimeDomainTransform<double, 1>&);

}  // namespace vell3::strans
