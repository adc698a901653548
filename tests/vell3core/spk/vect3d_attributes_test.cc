/*
 * Checks how a 3D point is written to and read from the X, Y and Z attributes of an XML node.
 * Writing rounds to ten significant digits and drops trailing zeros, so a point read back may be
 * close rather than equal. Reading accepts more forms than writing produces, such as padded text
 * and three-digit exponents. A missing or malformed coordinate must raise a data exception.
 */
#include "vell3core/spk/vect3d_attributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <string>

#include "slib/exceptions.h"

namespace {

hcml::Vect3D point(double x, double y, double z) {
    hcml::Vect3D v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

std::string writtenText(const hcml::Vect3D& v) {
    // The label becomes the element name, and the compact style gives one self-closing tag that
    // can be compared as a whole.
    slib::SXMLNode node;
    node.label = "Location";
    vell3::writeVect3DAttributes(node, v);
    return node.toText(slib::SXMLNode::styleCompact);
}

TEST(Vect3DAttributes, WritesTenSignificantDigits) {
    // 1234567890.4 has ten digits before the point, so its fraction is rounded away. 12345678901
    // has eleven, so it switches to exponent form, and its tenth digit, a zero, is dropped.
    // Negative zero keeps its sign.
    const struct {
        double x, y, z;
        const char* text;
    } cases[] = {
        {0.123456789012, 0, 0, R"(<Location X="0.123456789" Y="0" Z="0"/>)"},
        {1.0, -2.5, 1234567890.4, R"(<Location X="1" Y="-2.5" Z="1234567890"/>)"},
        {12345678901.0, 0.00001234567891234, -0.0,
         R"(<Location X="1.23456789e+10" Y="1.234567891e-05" Z="-0"/>)"},
        {6.123233995736766e-17, 0.8660254037844387, -0.3420201433256687,
         R"(<Location X="6.123233996e-17" Y="0.8660254038" Z="-0.3420201433"/>)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writtenText(point(c.x, c.y, c.z)), c.text);
}

TEST(Vect3DAttributes, NanIsWrittenWithoutSignAndReadsBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(writtenText(point(-nan, nan, 0)), R"(<Location X="nan" Y="nan" Z="0"/>)");
    slib::SXMLNode node(R"(<Location X="nan" Y="0" Z="0"/>)");
    EXPECT_TRUE(std::isnan(vell3::readVect3DAttributes(node).x));
}

// A locale that writes a decimal comma and groups thousands.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // A byte of value three, not the character '3': digits are grouped in threes.
    std::string do_grouping() const override { return "\3"; }
};

TEST(Vect3DAttributes, IgnoresTheGlobalLocale) {
    // The new locale takes ownership of the facet. Under it, a locale-aware writer would give
    // "1.234,5" for 1234.5. The previous locale returns before the comparison, so later tests do
    // not inherit the comma.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    const std::string text = writtenText(point(1234.5, 0.25, 0));
    std::locale::global(previous);
    EXPECT_EQ(text, R"(<Location X="1234.5" Y="0.25" Z="0"/>)");
}

TEST(Vect3DAttributes, ReadsAnyNumberForm) {
    slib::SXMLNode node(R"(<Location X=" 1.5e+000 " Y="-2" Z="6.123233996e-017"/>)");
    const hcml::Vect3D v = vell3::readVect3DAttributes(node);
    EXPECT_EQ(v.x, 1.5);
    EXPECT_EQ(v.y, -2.0);
    EXPECT_EQ(v.z, 6.123233996e-17);
}

TEST(Vect3DAttributes, WrittenPointsReadBackWithinTenDigits) {
    const hcml::Vect3D v = point(0.1234567890123, -98.7654321098, 3.0e-7);
    slib::SXMLNode node;
    vell3::writeVect3DAttributes(node, v);
    const hcml::Vect3D r = vell3::readVect3DAttributes(node);
    // The tolerances follow the size of the values: ten digits of 98.7654321098 leave eight
    // decimals, so rounding can cost up to 5e-9, which is within 1e-8.
    EXPECT_NEAR(r.x, v.x, 1e-10);
    EXPECT_NEAR(r.y, v.y, 1e-8);
    EXPECT_NEAR(r.z, v.z, 1e-16);
}

TEST(Vect3DAttributes, MissingOrBadCoordinatesAreRefused) {
    // "1,5" must be refused whole rather than read as 1 up to the comma. An empty attribute counts
    // as a bad number, not as a missing one.
    const struct {
        const char* document;
        const char* message;
    } cases[] = {
        {R"(<Location X="1" Z="0"/>)", "Attribute 'Y' not found in 'Location'."},
        {R"(<Location Y="1" Z="0"/>)", "Attribute 'X' not found in 'Location'."},
        {R"(<Location X="1" Y="1"/>)", "Attribute 'Z' not found in 'Location'."},
        {R"(<Location X="1" Y="1,5" Z="0"/>)", "Unable to parse floating-point number '1,5'."},
        {R"(<Location X="" Y="1" Z="0"/>)", "Unable to parse floating-point number ''."},
    };
    for (const auto& c : cases) {
        slib::SXMLNode node(c.document);
        try {
            vell3::readVect3DAttributes(node);
            ADD_FAILURE() << "accepted " << c.document;
        } catch (const slib::BadDataException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
