/*
 * Supplies the defaults for acoustic models: no points, and gradients built from four calls of the
 * model's own evaluate. It also turns a model's element into one-line text for comparison.
 */
#include "vell3core/aspace/acoustic.h"

#include <memory>

namespace vell3::aspace {

namespace {

// Forward-difference step in metres and its reciprocal.
constexpr double kGradientStep = 0.0001;
// Must remain 1 / kGradientStep: a value moving from 2 to 2.0003 over the step yields a gradient
// of 3 per metre.
constexpr double kGradientScale = 10000.0;

void differenceAndScale(ComplexVector& shifted, const ComplexVector& value) {
    for (std::uint32_t i = 0; i < shifted.getLength(); ++i) {
        shifted[i] = (shifted[i] - value[i]) * kGradientScale;
    }
}

}  // namespace

Acoustic::~Acoustic() = default;

void Acoustic::getItemPoints(std::uint32_t, PointVector& out) const { out.resize(0); }

void Acoustic::getAllPoints(PointVector& out) const { out.resize(0); }

void Acoustic::evaluateWithGradient(double x, double y, double z, double d, ComplexVector& value,
                                    ComplexVector& gradX, ComplexVector& gradY,
                                    ComplexVector& gradZ) const {
    evaluate(x, y, z, d, value);
    // Each gradient vector first holds the shifted values, so the four outputs must be distinct
    // objects.
    evaluate(x + kGradientStep, y, z, d, gradX);
    evaluate(x, y + kGradientStep, z, d, gradY);
    evaluate(x, y, z + kGradientStep, d, gradZ);
    differenceAndScale(gradX, value);
    differenceAndScale(gradY, value);
    differenceAndScale(gradZ, value);
}

std::string compactText(const Acoustic& model) {
    std::unique_ptr<slib::SXMLNode> node(model.writeXml());
    return node->toText(slib::SXMLNode::styleCompact);
}

}  // namespace vell3::aspace
