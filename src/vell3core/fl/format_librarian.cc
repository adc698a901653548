#include "vell3core/fl/format_librarian.h"

#include <exception>

#include "slib/exceptions.h"
#include "vell3core/fl/format_registrar.h"

namespace vell3::fl {

namespace {

// The rate at which a conversion's gain matrix is looked up. A matrix
// transform (start 0, width 1) does not depend on the rate.
constexpr int kMatrixRate = 48000;

// Loads the float transform at the matrix rate and checks that it is a
// plain gain matrix.
void loadMatrixTransform(FormatLibrarian& librarian, std::uint32_t conversion,
                         FloatTransform& transform) {
    librarian.loadTransformFloat(conversion, kMatrixRate, transform);
    if (transform.start != 0 || transform.width != 1) {
        throw slib::BadStateException("Transform is not a matrix.");
    }
}

// The first coefficient of filter i, or 0 for an empty filter.
float firstCoefficient(const FloatTransform& transform, std::uint32_t i) {
    const auto& filter = transform.filters[i];
    return filter.getLength() == 0 ? 0.0f : filter[0];
}

}  // namespace

FormatLibrarian::~FormatLibrarian() = default;

void FormatLibrarian::loadTransformFloat(std::uint32_t conversion, int rate, FloatTransform& out) {
    DoubleTransform wide;
    loadTransformDouble(conversion, rate, wide);
    strans::convertTransform(wide, out);
}

void FormatLibrarian::getMatrixFloat(std::uint32_t conversion, hcml::GenericMatrix<float>& out) {
    FloatTransform transform;
    loadMatrixTransform(*this, conversion, transform);
    out.resize(transform.filters.getRows(), transform.filters.getCols());
    for (std::uint32_t i = 0; i < transform.filters.getCount(); ++i) {
        out[i] = firstCoefficient(transform, i);
    }
}

void FormatLibrarian::getMatrixDouble(std::uint32_t conversion, hcml::GenericMatrix<double>& out) {
    FloatTransform transform;
    loadMatrixTransform(*this, conversion, transform);
    out.resize(transform.filters.getRows(), transform.filters.getCols());
    for (std::uint32_t i = 0; i < transform.filters.getCount(); ++i) {
        out[i] = static_cast<double>(firstCoefficient(transform, i));
    }
}

std::uint32_t FormatLibrarian::findFormatByName(const std::string& name) {
    try {
        return findFormat(tagFromName(name));
    } catch (const std::exception&) {
        throw slib::BadDataException("Format name '" + name + "' is unknown.");
    }
}

FormatRegistrar::~FormatRegistrar() = default;

}  // namespace vell3::fl
