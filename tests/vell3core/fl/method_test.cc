/*
 * Checks that a Method survives reading and writing as XML with its special characters escaped,
 * and that missing parts are reported.
 */
#include "vell3core/fl/method.h"

#include <gtest/gtest.h>

#include <memory>

#include "slib/exceptions.h"
#include "slib/sxml.h"

namespace {

using vell3::fl::Method;

TEST(Method, RoundTripWithEscapedText) {
    const char text[] =
        R"(<Method Name="Basic &lt;1&gt;" Tag="basic" Writeup="A &quot;plain&quot; mix"/>)";
    Method m;
    Method::read(slib::SXMLNode(text), m);
    EXPECT_EQ(m.Name, "Basic <1>");
    EXPECT_EQ(m.Writeup, "A \"plain\" mix");
    std::unique_ptr<slib::SXMLNode> node(Method::write(m));
    // An exact text match also fixes the attribute order: Name, Tag, Writeup.
    EXPECT_EQ(node->toText(0), text);
}

TEST(Method, ReadingFailures) {
    Method m;
    // Element names are case-sensitive.
    EXPECT_THROW(Method::read(slib::SXMLNode(R"(<method Tag="a" Name="b" Writeup="c"/>)"), m),
                 slib::BadXMLException);
    try {
        Method::read(slib::SXMLNode(R"(<Method Tag="a" Name="b"/>)"), m);
        ADD_FAILURE();
    } catch (const slib::BadXMLException& e) {
        EXPECT_STREQ(e.what(), "Attribute 'Writeup' not found in 'Method'.");
    }
    // Tag is set before the missing Writeup is noticed, so after a failed read the object must not
    // be taken as unchanged.
    EXPECT_EQ(m.Tag, "a");  // partly filled
}

}  // namespace
