/*
 * Compares a transform with the library entry it was requested under: first its filter matrix with
 * the channel counts of the two formats, then its sample rate with the entry's rate. The formats
 * are reached from the conversion's tags through the librarian, and the rate is rounded the same
 * way as the entry keys.
 */
#include "vell3core/fl/transform_fit.h"

#include "slib/conversions.h"
#include "slib/exceptions.h"

namespace vell3::fl {

int roundedRate(double sampleRate) {
    // The negated form also refuses NaN, which fails every comparison. The bound is 2^31 and
    // includes the added 0.5, so the cast below cannot overflow.
    if (!(sampleRate > 0.0 && sampleRate + 0.5 < 2147483648.0))
        throw slib::BadDataException("A transform's sample rate (" +
                                     slib::toString<double>(sampleRate) + " Hz) is out of range.");
    // 44099.6 becomes 44100, while 0.4 passes the check and becomes 0.
    return static_cast<int>(sampleRate + 0.5);
}

template <typename T>
void checkTransformFitsConversion(FormatLibrarian& librarian, std::uint32_t conversion, int rate,
                                  const strans::TimeDomainTransform<T, 1>& transform) {
    Conversion c;
    librarian.getConversion(conversion, c);
    Format from;
    Format to;
    librarian.getFormat(librarian.findFormat(c.FromFormat), from);
    librarian.getFormat(librarian.findFormat(c.ToFormat), to);
    const std::string where = "The transform of '" + Conversion::describe(c) + "' at " +
                              slib::toString<int>(rate) + " Hz ";
    const std::uint32_t rows = transform.filters.getRows();
    const std::uint32_t cols = transform.filters.getCols();
    if (rows != from.ChannelCount || cols != to.ChannelCount)
        throw slib::BadDataException(where + "has " + slib::toString<unsigned int>(rows) +
                                     " rows and " + slib::toString<unsigned int>(cols) +
                                     " columns, but its formats have " +
                                     slib::toString<unsigned int>(from.ChannelCount) + " and " +
                                     slib::toString<unsigned int>(to.ChannelCount) + " channels.");
    // Tested before roundedRate is called, so that a bad rate is reported with the conversion's
    // name instead of by roundedRate's own exception.
    const bool inRange = transform.sampleRate > 0.0 && transform.sampleRate + 0.5 < 2147483648.0;
    if (!inRange || roundedRate(transform.sampleRate) != rate)
        throw slib::BadDataException(where + "is sampled at " +
                                     slib::toString<double>(transform.sampleRate) + " Hz.");
}

template void checkTransformFitsConversion<float>(FormatLibrarian&, std::uint32_t, int,
                                                  const FloatTransform&);
template void checkTransformFitsConversion<double>(FormatLibrarian&, std::uint32_t, int,
                                                   const DoubleTransform&);

}  // namespace vell3::fl
