#pragma once
// The text form of a transform file:
//   sr=<rate, 10 significant digits>
//   start=<start>
//   width=<width>
// then for every tap t of the filter length L: an empty line, and one line
// per row r holding filter[r][c][t] for every column c, separated by blanks,
// 10 significant digits each. Lines end with LF; the reader also takes CR LF.

#include <istream>
#include <ostream>

#include "vell3core/strans/time_domain_transform.h"

namespace vell3::strans {

// Validates and writes the transform. A transform without filters, or with
// filters of length 0, throws slib::BadDataException; a failed stream throws
// slib::OperatingSystemErrnoException. Sets the stream to the classic locale.
void writeTextTransform(const TimeDomainTransform<double, 1>& transform, std::ostream& out);

// Reads a whole text transform into `transform` and validates it. Malformed
// text throws slib::BadDataException, a failing stream
// slib::OperatingSystemErrnoException. On failure the transform is left
// partly filled and must be discarded.
template <typename T>
void readTextTransform(std::istream& in, TimeDomainTransform<T, 1>& transform);

extern template void readTextTransform<float>(std::istream&, TimeDomainTransform<float, 1>&);
extern template void readTextTransform<double>(std::istream&, TimeDomainTransform<double, 1>&);

}  // namespace vell3::strans
