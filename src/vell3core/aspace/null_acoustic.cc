/*
 * Supplies a stateless one-channel model whose evaluations ignore their arguments and answer NaN
 * through one helper.
 */
#include "vell3core/aspace/null_acoustic.h"

#include "slib/constants.h"

namespace vell3::aspace {

namespace {

void setNotANumber(ComplexVector& out) {
    // Resizing first makes index 0 valid and keeps the length equal to getChannelCount(), whatever
    // a reused vector held.
    out.resize(1);
    // NaN is unequal even to itself, so callers need an isnan test, not ==.
    out[0] = std::complex<double>(slib::notANumber, 0.0);
}

}  // namespace

NullAcoustic::~NullAcoustic() = default;

slib::SXMLNode* NullAcoustic::writeXml() const {
    auto* element = new slib::SXMLNode();
    element->label = "NullAcoustic";
    return element;
}

Acoustic* NullAcoustic::clone() const { return new NullAcoustic(); }

std::string NullAcoustic::getName() const { return "Null Acoustic"; }

std::string NullAcoustic::getChannelName(std::uint32_t) const { return "NAN Channel"; }

std::uint32_t NullAcoustic::getChannelCount() const { return 1; }

void NullAcoustic::evaluate(double, double, double, double, ComplexVector& out) const {
    setNotANumber(out);
}

void NullAcoustic::evaluateWithGradient(double, double, double, double, ComplexVector& value,
                                        ComplexVector& gradX, ComplexVector& gradY,
                                        ComplexVector& gradZ) const {
    setNotANumber(value);
    // The gradients are NaN too; zeros would read as a field that is constant in space.
    setNotANumber(gradX);
    setNotANumber(gradY);
    setNotANumber(gradZ);
}

}  // namespace vell3::aspace
