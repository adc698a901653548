#include "vell3core/fl/transform_fit.h"

#include <cmath>

#include "slib/conversions.h"
#include "slib/exceptions.h"

namespace vell3::fl {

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
        throw slib::BadDataException(where + "has " + slib::toString<unsigned int>(rows) + " rows and " +
                                     slib::toString<unsigned int>(cols) + " columns, but its formats have " +
                                     slib::toString<unsigned int>(from.ChannelCount) + " and " +
                                     slib::toString<unsigned int>(to.ChannelCount) + " channels.");
    const double rounded = std::floor(transform.sampleRate + 0.5);
    if (!(rounded == static_cast<double>(rate)))
        throw slib::BadDataException(where + "is sampled at " + slib::toString<double>(transform.sampleRate) +
                                     " Hz.");
}

template void checkTransformFitsConversion<float>(FormatLibrarian&, std::uint32_t, int, const FloatTransform&);
template void checkTransformFitsConversion<double>(FormatLibrarian&, std::uint32_t, int,
                                                   const DoubleTransform&);

}  // namespace vell3::fl
