/*
 * Checks how a conversion and its identifying tag are compared, turned into XML and back,
 * validated and put into words. Most cases build a value from short texts or parse one, pass it
 * through the static functions of Conversion and compare exact strings, so attribute order and
 * message wording are part of what is fixed here. Reading and checking are separate steps: read
 * rejects malformed elements, while blank names and chains that do not link up are left to check.
 */
#include "vell3core/fl/conversion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "slib/exceptions.h"
#include "slib/sxml.h"

namespace {

using vell3::fl::Conversion;
using vell3::fl::ConversionTag;

// Starts from a fresh Conversion, so anything the text leaves out shows its default. Read failures
// pass to the caller.
Conversion readConversion(const std::string& text) {
    Conversion c;
    Conversion::read(slib::SXMLNode(text), c);
    return c;
}

std::string compact(const Conversion& c) {
    std::unique_ptr<slib::SXMLNode> node(Conversion::write(c));
    return node->toText(slib::SXMLNode::styleCompact);
}

// The attributes stand in alphabetical order because the writer emits them so; the same text can
// then serve as input and as expected output.
std::string withPriority(const std::string& priority) {
    return R"(<Conversion FromFormat="a" InformationLoss="False" Method="m" Priority=")" +
           priority + R"(" ToFormat="b"/>)";
}

ConversionTag tag(const char* from, const char* to, const char* method) {
    ConversionTag t;
    t.FromFormat = from;
    t.ToFormat = to;
    t.Method = method;
    return t;
}

Conversion conversion(const char* from, const char* to, const char* method) {
    Conversion c;
    // Sets the tag part alone and leaves the remaining fields at their defaults.
    static_cast<ConversionTag&>(c) = tag(from, to, method);
    return c;
}

TEST(ConversionTag, EqualityAndElement) {
    EXPECT_EQ(tag("a", "b", "m"), tag("a", "b", "m"));
    EXPECT_NE(tag("a", "b", "m"), tag("a", "b", "M"));
    // Direction counts: a to b is a different conversion from b to a.
    EXPECT_NE(tag("a", "b", "m"), tag("b", "a", "m"));
    std::unique_ptr<slib::SXMLNode> node(ConversionTag::write(tag("a", "b", "m")));
    EXPECT_EQ(node->toText(0), R"(<Conversion FromFormat="a" Method="m" ToFormat="b"/>)");
    ConversionTag back;
    ConversionTag::read(*node, back);
    EXPECT_EQ(back, tag("a", "b", "m"));
    // The three attributes are right and only the label differs, so it is the label that is
    // refused. Inside a composite chain the same attributes stand under Link.
    EXPECT_THROW(ConversionTag::read(
                     slib::SXMLNode(R"(<Link FromFormat="a" ToFormat="b" Method="m"/>)"), back),
                 slib::BadXMLException);
}

// Texts other than the exact names fall back to Low without an error. "high" becomes Low because
// case counts, and it is then written as "Low", so such a text does not survive a round trip.
TEST(Conversion, PriorityTexts) {
    const struct {
        const char* text;
        vell3::fl::Priority priority;
        const char* written;
    } cases[] = {
        {"Private", vell3::fl::Private, "Private"},
        {"Low", vell3::fl::Low, "Low"},
        {"Normal", vell3::fl::Normal, "Normal"},
        {"High", vell3::fl::High, "High"},
        {"low", vell3::fl::Low, "Low"},
        {"Medium", vell3::fl::Low, "Low"},
        {"high", vell3::fl::Low, "Low"},
    };
    for (const auto& c : cases) {
        const Conversion read = readConversion(withPriority(c.text));
        EXPECT_EQ(read.Priority, c.priority) << c.text;
        EXPECT_EQ(compact(read), withPriority(c.written)) << c.text;
    }
}

TEST(Conversion, CompositeChainRoundTrip) {
    const std::string text =
        R"(<Conversion FromFormat="a" InformationLoss="True" Method="m" Priority="High" )"
        R"(ToFormat="c"><CompositeChain Gain="0.707107"><Link FromFormat="a" Method="m1" )"
        R"(ToFormat="b"/><Link FromFormat="b" Method="m2" ToFormat="c"/></CompositeChain>)"
        R"(</Conversion>)";
    const Conversion c = readConversion(text);
    // Links keep document order, which the chain check depends on.
    ASSERT_EQ(c.CompositeChain.getLength(), 2u);
    EXPECT_EQ(c.CompositeChain[1], tag("b", "c", "m2"));
    EXPECT_DOUBLE_EQ(c.Gain, 0.707107);
    EXPECT_TRUE(c.InformationLoss);
    EXPECT_EQ(compact(c), text);
    EXPECT_NO_THROW(Conversion::check(c));

    // Reading a simple conversion empties the chain and keeps the gain.
    Conversion reused = c;
    // Uses an object that already holds a chain, since read fills an existing conversion and does
    // not reset every field.
    Conversion::read(slib::SXMLNode(withPriority("Low")), reused);
    EXPECT_EQ(reused.CompositeChain.getLength(), 0u);
    EXPECT_DOUBLE_EQ(reused.Gain, 0.707107);
}

TEST(Conversion, ReadingFailures) {
    // Left open on purpose so that cases can append children; each must close the element itself.
    // The last case lacks an attribute of the element and is therefore written out whole.
    const std::string head =
        R"(<Conversion FromFormat="a" InformationLoss="False" Method="m" Priority="Low" ToFormat="b">)";
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {head + R"(<CompositeChain Gain="1"/></Conversion>)", "Empty composite chain."},
        {head + R"(<CompositeChain Gain="1"><link FromFormat="a" ToFormat="b" Method="m"/>)"
                R"(</CompositeChain></Conversion>)",
         "A label was 'link', but 'Link' was expected."},
        {head + R"(<CompositeChain><Link FromFormat="a" ToFormat="b" Method="m"/>)"
                R"(</CompositeChain></Conversion>)",
         "Attribute 'Gain' not found in 'CompositeChain'."},
        {R"(<Conversion FromFormat="a" Method="m" Priority="Low" ToFormat="b"/>)",
         "Attribute 'InformationLoss' not found in 'Conversion'."},
    };
    for (const auto& c : cases) {
        try {
            readConversion(c.text);
            // Reached when reading succeeds. Without it a case that no longer throws would pass
            // unnoticed.
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const slib::BadDataException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Conversion, CheckMessagesInOrder) {
    // Three ways for a chain from a to d or b to fail: a gap between b and c, an end at b where d
    // is wanted, and a start at z where a is wanted. All three give the same message.
    Conversion broken = conversion("a", "d", "m");
    broken.CompositeChain.append() = tag("a", "b", "x");
    broken.CompositeChain.append() = tag("c", "d", "x");
    Conversion wrongEnd = conversion("a", "d", "m");
    wrongEnd.CompositeChain.append() = tag("a", "b", "x");
    Conversion wrongStart = conversion("a", "b", "m");
    wrongStart.CompositeChain.append() = tag("z", "b", "x");
    const struct {
        const char* name;
        Conversion conversion;
        const char* message;
    } cases[] = {
        {"blank from before blank method", conversion("", "b", ""),
         "A conversion has a blank format."},
        {"blank to", conversion("a", "", "m"), "A conversion has a blank format."},
        {"blank method", conversion("a", "b", ""), "A conversion has a blank method."},
        {"gap", broken, "A format composite chain does not link up properly."},
        {"end", wrongEnd, "A format composite chain does not link up properly."},
        {"start", wrongStart, "A format composite chain does not link up properly."},
    };
    // The first case is blank in both the from format and the method, which shows that formats are
    // checked before the method.
    for (const auto& c : cases) {
        try {
            Conversion::check(c.conversion);
            ADD_FAILURE() << c.name;
        } catch (const slib::BadDataException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
}

TEST(Conversion, Describe) {
    Conversion c = conversion("fsa1", "stereo", "basic");
    // The default priority and a false loss flag add nothing to the text. Added words come in a
    // fixed order after the method: priority, lossy, composite.
    EXPECT_EQ(Conversion::describe(c), "fsa1->stereo(basic)");
    c.Priority = vell3::fl::Private;
    EXPECT_EQ(Conversion::describe(c), "fsa1->stereo(basic,private)");
    c.Priority = vell3::fl::Low;
    EXPECT_EQ(Conversion::describe(c), "fsa1->stereo(basic,low)");
    c.Priority = vell3::fl::High;
    c.InformationLoss = true;
    c.CompositeChain.append() = tag("fsa1", "stereo", "x");
    EXPECT_EQ(Conversion::describe(c), "fsa1->stereo(basic,high,lossy,composite)");
}

}  // namespace
