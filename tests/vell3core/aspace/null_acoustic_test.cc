/*
 * Checks the model whose single channel is always NaN, whatever the position, in its values and in
 * all three gradient vectors. It also checks the bare element it writes and that a clone is a
 * separate object of the same type.
 */
#include "vell3core/aspace/null_acoustic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using vell3::aspace::ComplexVector;
using vell3::aspace::NullAcoustic;

void expectOneNaN(const ComplexVector& v) {
    ASSERT_EQ(v.getLength(), 1u);
    EXPECT_TRUE(std::isnan(v[0].real()));
    // isnan accepts either sign, so the sign bit is checked separately: the NaN must be positive.
    EXPECT_FALSE(std::signbit(v[0].real()));
    EXPECT_EQ(v[0].imag(), 0.0);
}

TEST(NullAcoustic, OneChannelThatIsNotANumber) {
    const NullAcoustic model;
    EXPECT_EQ(model.getName(), "Null Acoustic");
    EXPECT_EQ(model.getChannelCount(), 1u);
    EXPECT_EQ(model.getChannelName(0), "NAN Channel");
    // The index is not range-checked here, unlike in an environment.
    EXPECT_EQ(model.getChannelName(5), "NAN Channel");
    // Output vectors start with various lengths, to show that each call sets the length to one.
    ComplexVector out(4);
    model.evaluate(1.0, 2.0, 3.0, 4.0, out);
    expectOneNaN(out);
    ComplexVector v, gx(3), gy, gz(2);
    model.evaluateWithGradient(0, 0, 0, 0, v, gx, gy, gz);
    expectOneNaN(v);
    expectOneNaN(gx);
    expectOneNaN(gy);
    expectOneNaN(gz);
}

TEST(NullAcoustic, ElementAndClone) {
    const NullAcoustic model;
    std::unique_ptr<slib::SXMLNode> node(model.writeXml());
    EXPECT_EQ(node->toText(0), "<NullAcoustic/>");
    std::unique_ptr<vell3::aspace::Acoustic> copy(model.clone());
    EXPECT_NE(dynamic_cast<NullAcoustic*>(copy.get()), nullptr);
    EXPECT_NE(copy.get(), &model);
}

}  // namespace
