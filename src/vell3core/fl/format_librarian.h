#pragma once
// The read interface of every format library: formats, methods, conversions,
// the sample rates at which a conversion has transforms, their statuses, and
// the transforms themselves. FormatRegistrar (format_registrar.h) extends it
// with the changes; every concrete librarian is a registrar, reached from a
// FormatLibrarian by dynamic_cast (or slib::dynamicCast).
//
// Indices are positions in a librarian's tables, valid until the next removal
// from that table; an index at or beyond the table's count is refused with
// slib::BadParameterException. Sample rates are in Hz.
//
// Each librarian guards its own state, so any operation may be called from
// any thread. Librarians are made with new and deleted through this class.

#include <cstdint>
#include <string>

#include "math/generic_matrix.h"
#include "math/generic_vector.h"
#include "vell3core/fl/conversion.h"
#include "vell3core/fl/format.h"
#include "vell3core/fl/method.h"
#include "vell3core/fl/transform_status.h"
#include "vell3core/strans/time_domain_transform.h"

namespace vell3::fl {

using FloatTransform = strans::TimeDomainTransform<float, 1>;
using DoubleTransform = strans::TimeDomainTransform<double, 1>;
using SampleRateVector = hcml::GenericVector<int>;

class FormatLibrarian {
public:
    virtual ~FormatLibrarian();

    // Reloads the library from its storage.
    virtual void refresh() = 0;
    // The library's tag ("" when it has none).
    virtual std::string getTag() = 0;

    virtual std::uint32_t getFormatCount() = 0;
    // out becomes a copy of the format (model and speaker set shared).
    virtual void getFormat(std::uint32_t index, Format& out) = 0;
    // Index of the format with that tag; none: slib::BadDataException
    // "Format tag '<tag>' is unknown.".
    virtual std::uint32_t findFormat(const std::string& tag) = 0;
    // First format whose KELDAFormat is id; none: slib::BadDataException
    // "KELDA format ID unknown.".
    virtual std::uint32_t findKELDAFormat(std::uint32_t id) = 0;
    virtual bool hasFormat(const std::string& tag) = 0;
    virtual bool hasKELDAFormat(std::uint32_t id) = 0;

    virtual std::uint32_t getMethodCount() = 0;
    virtual void getMethod(std::uint32_t index, Method& out) = 0;
    // None: slib::BadDataException "Method tag '<tag>' is unknown.".
    virtual std::uint32_t findMethod(const std::string& tag) = 0;
    virtual bool hasMethod(const std::string& tag) = 0;

    virtual std::uint32_t getConversionCount() = 0;
    // out becomes a copy of the conversion (without its transforms).
    virtual void getConversion(std::uint32_t index, Conversion& out) = 0;
    // The conversion whose three tags all equal tag's; none:
    // slib::BadDataException "No conversion was available from '<from name>'
    // to '<to name>' by '<method name>'." (or the format or method lookup's
    // own message when the library lacks one of the three tags).
    virtual std::uint32_t findConversion(const ConversionTag& tag) = 0;
    virtual bool hasConversion(const ConversionTag& tag) = 0;

    // out is emptied, then receives every rate with an entry, ascending.
    virtual void getSampleRates(std::uint32_t conversion, SampleRateVector& out) = 0;
    // out becomes the entry's status; a rate without an entry sets only
    // Possible, to false.
    virtual void getTransformStatus(std::uint32_t conversion, int rate, TransformStatus& out) = 0;
    // The transform of the conversion at the rate. The base form loads the
    // double transform and narrows every sample to float.
    virtual void loadTransformFloat(std::uint32_t conversion, int rate, FloatTransform& out);
    virtual void loadTransformDouble(std::uint32_t conversion, int rate, DoubleTransform& out) = 0;
    // The gain matrix (rows x columns of the transform) of the conversion's
    // transform at 48000 Hz, which must have start 0 and width 1, else
    // slib::BadStateException "Transform is not a matrix.". Both forms load
    // through loadTransformFloat.
    virtual void getMatrixFloat(std::uint32_t conversion, hcml::GenericMatrix<float>& out);
    virtual void getMatrixDouble(std::uint32_t conversion, hcml::GenericMatrix<double>& out);

    // findFormat of tagFromName(name); any failure becomes
    // slib::BadDataException "Format name '<name>' is unknown.".
    std::uint32_t findFormatByName(const std::string& name);

protected:
    FormatLibrarian() = default;
    FormatLibrarian(const FormatLibrarian&) = delete;
    FormatLibrarian& operator=(const FormatLibrarian&) = delete;
};

}  // namespace vell3::fl
