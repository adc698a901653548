/*
 * Checks that an FSAScheme of order N turns a point and a frequency into (N + 1)^2 complex
 * channels, where channel l(l + 1) + m holds i^l times a spherical Bessel value times the harmonic
 * of degree l and order m. Wave values are compared with closed forms worked out in the tests, and
 * the gradient with a second evaluation at a shifted point. Schemes come from the constructor or,
 * through readScheme, from XML text; the two routes refuse a bad order with different exceptions.
 */
#include "vell3core/encoding/fsa_scheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "slib/exceptions.h"
#include "slib/sxml.h"
#include "vell3core/aspace/acoustic.h"
#include "vell3core/strans/transform_limits.h"

namespace {

using vell3::FSAScheme;
using vell3::aspace::ComplexVector;

// Y_00 = sqrt(1 / (4 pi)). The harmonic table evaluates it as
// sqrt(1 / (2 pi)) * sqrt(0.5), which rounds one unit in the last place
// above this nearest double; comparisons allow for that.
constexpr double kY00 = 0.28209479177387814;

// Takes ownership of the raw pointer the reader returns. The parsed node is a temporary that is
// gone after the return, so the scheme must not refer to it.
std::unique_ptr<FSAScheme> readScheme(const std::string& text) {
    return std::unique_ptr<FSAScheme>(vell3::readFSAScheme(slib::SXMLNode(text)));
}

TEST(FSAScheme, NamesOfChannelsAndScheme) {
    const FSAScheme zero(0);
    EXPECT_EQ(zero.getChannelCount(), 1u);
    EXPECT_EQ(zero.getChannelName(0), "L=0 M=0");
    EXPECT_EQ(zero.getName(), "Order 0 FSA");
    EXPECT_EQ(zero.getDescription(), "FSA (order: 0)");

    const FSAScheme one(1);
    const char* names[] = {"L=0 M=0", "L=1 M=-1", "L=1 M=0", "L=1 M=1"};
    ASSERT_EQ(one.getChannelCount(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(one.getChannelName(i), names[i]);
    }

    const FSAScheme three(3);
    EXPECT_EQ(three.getName(), "Order 3 FSA");
    EXPECT_EQ(three.getDescription(), "FSA (order: 3)");
    EXPECT_EQ(three.getChannelName(9), "L=3 M=-3");

    const FSAScheme five(5);
    EXPECT_EQ(five.getChannelCount(), 36u);
    EXPECT_EQ(five.getChannelName(35), "L=5 M=5");
    // Channels 24 and 25 straddle a degree boundary: 4 * 5 + 4 = 24 ends degree 4, and 5 * 6 - 5 =
    // 25 begins degree 5.
    EXPECT_EQ(five.getChannelName(24), "L=4 M=4");
    EXPECT_EQ(five.getChannelName(25), "L=5 M=-5");
}

TEST(FSAScheme, OriginAndUndefinedPointsGiveOnlyTheOmnidirectionalChannel) {
    const FSAScheme scheme(2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double points[][4] = {
        {0, 0, 0, 1000.0}, {0, 0, 0, 0}, {nan, 1, 0, 346.4}, {0, 0, nan, 10}};
    for (const auto& p : points) {
        // Starts with 3 elements, so evaluate has to resize it to the 9 channels of order 2.
        ComplexVector out(3);
        scheme.evaluate(p[0], p[1], p[2], p[3], out);
        ASSERT_EQ(out.getLength(), 9u);
        // A NaN coordinate is handled like the origin, so no NaN reaches the output.
        EXPECT_EQ(out[0].real(), kY00);
        EXPECT_EQ(out[0].imag(), 0.0);
        for (std::uint32_t k = 1; k < 9; ++k) {
            EXPECT_EQ(out[k], std::complex<double>(0.0, 0.0)) << k;
        }
    }
}

TEST(FSAScheme, RegularWavesOnTheXAxis) {
    const FSAScheme scheme(1);
    ComplexVector out;
    scheme.evaluate(1.0, 0.0, 0.0, 346.4, out);
    ASSERT_EQ(out.getLength(), 4u);
    // The factor is 1 / 346.4, so kr is about 1 here, where j0 is 0.8415 and j1 is 0.3012.
    const double kr = 346.4 * 0.002886836027713626;
    const double j0 = std::sin(kr) / kr;
    const double j1 = std::sin(kr) / (kr * kr) - std::cos(kr) / kr;
    EXPECT_NEAR(out[0].real(), j0 * kY00, 1e-16);
    EXPECT_EQ(out[0].imag(), 0.0);
    // These two harmonics are proportional to y and to z, which are both zero on this axis.
    EXPECT_EQ(out[1], std::complex<double>(0.0, 0.0));
    EXPECT_EQ(out[2], std::complex<double>(0.0, 0.0));
    // Degree 1 carries the factor i, so the value is purely imaginary. The minus sign is the
    // harmonic's: 0.30117 * -0.48860 = -0.14715.
    EXPECT_EQ(out[3].real(), 0.0);
    EXPECT_NEAR(out[3].imag(), -0.14715177303644916, 1e-16);
    EXPECT_NEAR(out[3].imag(), j1 * -0.4886025119029199, 1e-16);
}

TEST(FSAScheme, DegreeSignsFollowPowersOfI) {
    // On the z axis only the m = 0 harmonics are non-zero; their signs there
    // are all positive, so the signs of i^l show directly.
    const FSAScheme scheme(4);
    ComplexVector out;
    scheme.evaluate(0.0, 0.0, 0.5, 3000.0, out);
    const double kr = 0.5 * 3000.0 * 0.002886836027713626;
    for (std::uint32_t l = 0; l <= 4; ++l) {
        const std::complex<double> v = out[l * (l + 1)];
        const double j = std::sph_bessel(l, kr);
        const double y = std::sqrt((2.0 * l + 1.0) / (4.0 * M_PI));
        const std::complex<double> expected =
            std::pow(std::complex<double>(0.0, 1.0), static_cast<int>(l)) * (j * y);
        EXPECT_NEAR(v.real(), expected.real(), 1e-13) << l;
        EXPECT_NEAR(v.imag(), expected.imag(), 1e-13) << l;
        // i^l runs 1, i, -1, -i, 1, so even degrees are real and odd ones imaginary. The other
        // part must be exactly zero, which a complex power in floating point need not give;
        // std::pow therefore serves just the expected value, within a tolerance.
        EXPECT_TRUE(l % 2 == 0 ? v.imag() == 0.0 : v.real() == 0.0) << l;
    }
}

TEST(FSAScheme, ZeroFrequencyLeavesOnlyChannelZero) {
    const FSAScheme scheme(2);
    ComplexVector out;
    // With frequency 0, kr is 0 wherever the point lies; j0(0) is 1 and the higher spherical
    // Bessel functions are 0 there.
    scheme.evaluate(0.3, -0.2, 0.1, 0.0, out);
    EXPECT_EQ(out[0].real(), kY00);
    EXPECT_EQ(out[0].imag(), 0.0);
    for (std::uint32_t k = 1; k < 9; ++k) {
        EXPECT_EQ(std::abs(out[k]), 0.0) << k;
    }
}

TEST(FSAScheme, GradientIsTheForwardDifference) {
    const FSAScheme scheme(1);
    ComplexVector value, gx, gy, gz, shifted;
    scheme.evaluateWithGradient(0.4, 0.2, -0.1, 500.0, value, gx, gy, gz);
    scheme.evaluate(0.4, 0.2 + 0.0001, -0.1, 500.0, shifted);
    ASSERT_EQ(gy.getLength(), 4u);
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Bit equality ties the gradient to a step of 0.0001 and a multiplication by 10000; even
        // dividing by the step could round differently.
        EXPECT_EQ(gy[k], (shifted[k] - value[k]) * 10000.0) << k;
    }
}

// Reading takes the leading integer: a blank or a plus sign may come first, 2.5 stops at the point
// and gives 2, and letters give 0 instead of an error.
TEST(FSAScheme, ReadingOrderText) {
    const struct {
        const char* order;
        std::uint32_t expected;
    } cases[] = {{"3", 3}, {" 2", 2}, {"2.5", 2}, {"abc", 0}, {"", 0}, {"+4", 4}};
    for (const auto& c : cases) {
        const auto scheme = readScheme(std::string(R"(<FSAScheme Order=")") + c.order + R"("/>)");
        EXPECT_EQ(scheme->order, c.expected) << c.order;
        EXPECT_EQ(scheme->getChannelCount(), (c.expected + 1) * (c.expected + 1)) << c.order;
    }
}

TEST(FSAScheme, ReadingFailures) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"(<FSAScheme/>)", "Attribute 'Order' not found in 'FSAScheme'."},
        {R"(<Scheme Order="1"/>)", "A label was 'Scheme', but 'FSAScheme' was expected."},
        {R"(<FSAScheme Order="-1"/>)", "The FSA order '-1' is out of range."},
        {R"(<FSAScheme Order="65535"/>)", "The FSA order '65535' is out of range."},
        // Orders a file may hold must give no more channels than a transform
        // can have; 65534 would ask for gigabytes of harmonics.
        {R"(<FSAScheme Order="32"/>)", "The FSA order '32' is out of range."},
        {R"(<FSAScheme Order="65534"/>)", "The FSA order '65534' is out of range."},
        {R"(<FSAScheme Order="99999999999999999999999"/>)",
         "The FSA order '99999999999999999999999' is out of range."},
    };
    // The message quotes the order as written, even with more digits than an integer type holds.
    // An exception of another type is not caught here and fails the test.
    for (const auto& c : cases) {
        try {
            readScheme(c.text);
            ADD_FAILURE() << c.text;
        } catch (const slib::BadDataException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // (65535 + 1)^2 is 2^32, one more than a 32-bit count can hold.
    EXPECT_THROW(FSAScheme(65535), slib::BadParameterException);
    // The largest order a file may hold gives 32^2 = 1024 channels; order 32 would need 33^2 =
    // 1089.
    EXPECT_EQ(readScheme(R"(<FSAScheme Order="31"/>)")->getChannelCount(),
              vell3::strans::kMaxTransformChannels);
}

TEST(FSAScheme, WriteReadAndCloneGiveTheSameScheme) {
    const FSAScheme scheme(3);
    std::unique_ptr<slib::SXMLNode> node(scheme.writeXml());
    EXPECT_EQ(node->toText(slib::SXMLNode::styleCompact), R"(<FSAScheme Order="3"/>)");
    const std::unique_ptr<FSAScheme> back(vell3::readFSAScheme(*node));
    EXPECT_EQ(vell3::aspace::compactText(*back), vell3::aspace::compactText(scheme));
    // The caller owns the clone, which arrives as the base type; the cast confirms that it is
    // still an FSAScheme.
    const std::unique_ptr<vell3::aspace::Acoustic> copy(scheme.clone());
    ASSERT_NE(dynamic_cast<FSAScheme*>(copy.get()), nullptr);
    EXPECT_EQ(dynamic_cast<FSAScheme*>(copy.get())->order, 3u);
    ComplexVector a, b;
    scheme.evaluate(0.1, 0.7, -0.3, 2000.0, a);
    copy->evaluate(0.1, 0.7, -0.3, 2000.0, b);
    for (std::uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(a[k], b[k]) << k;
    }
}

}  // namespace
