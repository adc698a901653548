#pragma once
// Transform files: detecting the form from the first four bytes, reading and
// writing any form through one call, and loading and saving by path.

#include <istream>
#include <ostream>
#include <string>

#include "vell3core/strans/time_domain_transform.h"

namespace vell3::strans {

// The forms a transform is written in. All packed kinds share the magic
// "trn2"; the bit depth only bounds the integers the writer produces.
enum TransformFileKind : int {
    Text = 0,      // "sr=": decimal text, 10 significant digits
    Binary64 = 1,  // "trn8": IEEE double samples
    Binary32 = 2,  // "trn4": IEEE single samples
    Packed8 = 3,   // "trn2", quantised to 8 bits
    Packed12 = 4,
    Packed16 = 5,
    Packed20 = 6,
    Packed24 = 7,
};

// Reads four bytes and returns Text, Binary64, Binary32 or Packed24 (for any
// "trn2" file). "bin" followed by the byte 8 throws slib::BadDataException
// "Transform is in an unsupported legacy format."; any other start throws
// slib::OperatingSystemErrnoException ending "Are you sure this is a
// transform file?". The read position is left after the four bytes.
int detectTransformFileKind(std::istream& in);

// Detects the form, returns to the position it started from and reads the
// whole transform with the reader of that form, which validates it.
template <typename T>
void readTransform(std::istream& in, TimeDomainTransform<T, 1>& transform);

// Writes with the writer of `kind`; any other kind writes nothing.
void writeTransform(int kind, const TimeDomainTransform<double, 1>& transform, std::ostream& out);

// Opens the file (binary, classic locale) and reads it with readTransform.
// Messages get " [While processing '<path>'.]" appended.
template <typename T>
void loadTransformFile(const std::string& path, TimeDomainTransform<T, 1>& transform);

// Creates or truncates the file (binary, classic locale), validates the
// transform and writes it in the form `kind`. Messages get
// " [While processing '<path>'.]" appended.
void saveTransformFile(const std::string& path, const TimeDomainTransform<double, 1>& transform,
                       int kind);

extern template void readTransform<float>(std::istream&, TimeDomainTransform<float, 1>&);
extern template void readTransform<double>(std::istream&, TimeDomainTransform<double, 1>&);
extern template void loadTransformFile<float>(const std::string&, TimeDomainTransform<float, 1>&);
extern template void loadTransformFile<double>(const std::string&, TimeDomainTransform<double, 1>&);

}  // namespace vell3::strans
