#pragma once
// Checking that a transform read from a library belongs where the library
// says it does. Library files come from anywhere: a transform whose shape
// does not match its conversion's formats would make the decoder read or
// write channels that do not exist.

#include <cstdint>

#include "vell3core/fl/format_librarian.h"

namespace vell3::fl {

// A positive sample rate rounded to whole Hz (plus 0.5, truncated), as the
// librarians key their entries; a rate that is not positive or does not fit
// an int throws slib::BadDataException.
int roundedRate(double sampleRate);

// Throws slib::BadDataException unless the transform's rows equal the
// ChannelCount of the conversion's from-format, its columns that of the
// to-format, and its sample rate rounded to whole Hz equals rate. The
// conversion and formats are looked up through librarian (which must not be
// locked by the caller on another thread's behalf; its own operations lock).
template <typename T>
void checkTransformFitsConversion(FormatLibrarian& librarian, std::uint32_t conversion, int rate,
                                  const strans::TimeDomainTransform<T, 1>& transform);

extern template void checkTransformFitsConversion<float>(FormatLibrarian&, std::uint32_t, int,
                                                         const FloatTransform&);
extern template void checkTransformFitsConversion<double>(FormatLibrarian&, std::uint32_t, int,
                                                          const DoubleTransform&);

}  // namespace vell3::fl
