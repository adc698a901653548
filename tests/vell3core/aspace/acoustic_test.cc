/*
 * Exercises what a model inherits from the Acoustic base when it supplies only the required
 * operations: a numeric gradient built on evaluate, empty point lists, and compact text made from
 * writeXml. A small model with known derivatives makes the expected numbers easy to work out.
 */
#include "vell3core/aspace/acoustic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "slib/sxml.h"

namespace {

using vell3::aspace::Acoustic;
using vell3::aspace::ComplexVector;
using vell3::aspace::PointVector;

// Two channels: 3x + 2iy and z^2, for watching the base operations.
class LinearModel : public Acoustic {
public:
    // The caller takes ownership of the node.
    slib::SXMLNode* writeXml() const override {
        auto* node = new slib::SXMLNode();
        node->label = "Linear";
        node->attributes["Slope"] = "3";
        return node;
    }
    Acoustic* clone() const override { return new LinearModel(); }
    std::string getName() const override { return "Linear"; }
    std::string getChannelName(std::uint32_t) const override { return "c"; }
    std::uint32_t getChannelCount() const override { return 2; }
    void evaluate(double x, double y, double z, double, ComplexVector& out) const override {
        out.resize(2);
        out[0] = std::complex<double>(3.0 * x, 2.0 * y);
        out[1] = std::complex<double>(z * z, 0.0);
    }
};

TEST(Acoustic, BaseGradientIsTheForwardDifferenceInSpace) {
    const LinearModel model;
    // One vector starts with seven entries and the others empty, so the length checks show that
    // each is resized to the channel count.
    ComplexVector value, gx(7), gy, gz;
    model.evaluateWithGradient(1.0, 2.0, 0.5, 99.0, value, gx, gy, gz);
    ASSERT_EQ(gx.getLength(), 2u);
    ASSERT_EQ(gy.getLength(), 2u);
    ASSERT_EQ(gz.getLength(), 2u);
    EXPECT_EQ(value[0], std::complex<double>(3.0, 4.0));
    // The quotient of two rounded values is only near 3, hence the tolerance. The zeros below are
    // exact, because those parts do not depend on the coordinate being stepped and the two samples
    // cancel.
    EXPECT_NEAR(gx[0].real(), 3.0, 1e-9);
    EXPECT_EQ(gx[0].imag(), 0.0);
    EXPECT_EQ(gy[0].real(), 0.0);
    EXPECT_NEAR(gy[0].imag(), 2.0, 1e-9);
    EXPECT_EQ(gz[0], std::complex<double>(0.0, 0.0));
    EXPECT_EQ(gx[1], std::complex<double>(0.0, 0.0));
    // d(z^2)/dz at 0.5 by a forward step of 0.0001: 1 + 0.0001.
    EXPECT_NEAR(gz[1].real(), 1.0001, 1e-9);
}

TEST(Acoustic, BaseHasNoPoints) {
    const LinearModel model;
    PointVector points(3);
    model.getAllPoints(points);
    EXPECT_EQ(points.getLength(), 0u);
    points.resize(2);
    model.getItemPoints(0, points);
    EXPECT_EQ(points.getLength(), 0u);
}

TEST(Acoustic, CompactTextIsTheOneLineElement) {
    EXPECT_EQ(vell3::aspace::compactText(LinearModel()), R"(<Linear Slope="3"/>)");
}

}  // namespace
