#include "vell3core/encoding/fsa_scheme.h"

#include <cmath>
#include <complex>
#include <locale>
#include <memory>
#include <sstream>

#include <boost/math/special_functions/bessel.hpp>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "vell3core/strans/transform_limits.h"

namespace vell3 {

namespace {

// The double nearest to 1 / 346.4: seconds per metre at the speed of sound
// that the whole system assumes.
constexpr double kInverseSpeedOfSound = 0.002886836027713626;

// i^l, exactly.
std::complex<double> powerOfI(std::uint32_t l) {
    switch (l % 4) {
    case 0:
        return {1.0, 0.0};
    case 1:
        return {0.0, 1.0};
    case 2:
        return {-1.0, 0.0};
    default:
        return {0.0, -1.0};
    }
}

std::uint32_t checkedOrder(std::uint32_t order) {
    if (order > FSAScheme::maxOrder) {
        throw slib::BadParameterException("An FSA order of " + slib::toString<unsigned int>(order) +
                                          " is too large.");
    }
    return order;
}

}  // namespace

FSAScheme::FSAScheme(std::uint32_t order) : order(checkedOrder(order)) {
    const std::uint32_t side = order + 1;
    hcml::makeACNHarmonics(side * side, harmonics);
}

FSAScheme::~FSAScheme() = default;

slib::SXMLNode* FSAScheme::writeXml() const {
    auto element = std::make_unique<slib::SXMLNode>();
    element->label = "FSAScheme";
    element->attributes["Order"] = slib::toString<unsigned int>(order);
    return element.release();
}

aspace::Acoustic* FSAScheme::clone() const { return new FSAScheme(order); }

std::string FSAScheme::getName() const {
    return "Order " + slib::toString<unsigned int>(order) + " FSA";
}

std::string FSAScheme::getChannelName(std::uint32_t channel) const {
    const long l = static_cast<long>(std::ceil(std::sqrt(static_cast<double>(channel) + 1.0))) - 1;
    const long m = static_cast<long>(channel) - l * (l + 1);
    return "L=" + slib::toString<long>(l) + " M=" + slib::toString<long>(m);
}

std::uint32_t FSAScheme::getChannelCount() const { return harmonics.getLength(); }

void FSAScheme::evaluate(double x, double y, double z, double d, aspace::ComplexVector& out) const {
    const std::uint32_t n = getChannelCount();
    out.resize(n);
    const double r = std::sqrt((y * y + x * x) + z * z);
    if (!(r > 0.0)) {
        // The origin (or an undefined point): the limit of the waves as r
        // goes to 0, where only the omnidirectional channel remains.
        for (std::uint32_t k = 0; k < n; ++k) {
            out[k] = 0.0;
        }
        out[0] = std::complex<double>(harmonics[0].evaluate(0.0, 0.0), 0.0);
        return;
    }
    const double inverse = 1.0 / r;
    const double ux = x * inverse;
    const double uy = y * inverse;
    const double uz = z * inverse;
    const double azimuth = std::atan2(uy, ux);
    const double kr = r * (d * kInverseSpeedOfSound);
    for (std::uint32_t l = 0; l <= order; ++l) {
        const double j = boost::math::sph_bessel(l, kr);
        const std::complex<double> c = powerOfI(l);
        for (std::uint32_t k = l * l; k < (l + 1) * (l + 1); ++k) {
            const double value = j * harmonics[k].evaluate(azimuth, uz);
            out[k] = std::complex<double>(c.real() * value, c.imag() * value);
        }
    }
}

std::string FSAScheme::getDescription() const {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "FSA (order: " << order << ")";
    return text.str();
}

static_assert((FSAScheme::maxReadOrder + 1) * (FSAScheme::maxReadOrder + 1) <=
                  strans::kMaxTransformChannels,
              "a scheme read from a file must fit a transform");

FSAScheme* readFSAScheme(const slib::SXMLNode& element) {
    element.checkLabel("FSAScheme");
    const std::string& text = element.getAttribute("Order");
    // An unsigned extraction: blanks skipped, the leading number taken, the
    // rest ignored; no number leaves the order at 0. Wide enough to see the
    // values that do not fit a channel count.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    unsigned long long value = 0;
    in >> value;
    if (in.fail()) {
        // No number at all gives order 0; a number that does not fit 64 bits
        // (extraction saturates) is refused below.
        if (value == 0) {
            return new FSAScheme(0);
        }
    }
    if (value > FSAScheme::maxReadOrder) {
        throw slib::BadDataException("The FSA order '" + text + "' is out of range.");
    }
    return new FSAScheme(static_cast<std::uint32_t>(value));
}

}  // namespace vell3
