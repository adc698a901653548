/*
 * Pins down the rule that validate applies to the three flags of a TransformStatus, and the XML
 * form of a TransformSet, which maps sample rates to such statuses. Reading replaces the set's
 * contents from the one TransformSet child of a conversion element, and writing produces that
 * child again in a fixed order.
 */
#include "vell3core/fl/transform_status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "slib/exceptions.h"
#include "slib/sxml.h"

namespace {

using vell3::fl::TransformSet;
using vell3::fl::TransformStatus;

TransformStatus status(bool possible, bool generated, bool needs) {
    TransformStatus s;
    s.Possible = possible;
    s.Generated = generated;
    s.NeedsGeneration = needs;
    return s;
}

TEST(TransformStatus, OnlyTheBaseDataNeedingGenerationIsInvalid) {
    // Bits 0, 1 and 2 stand for Possible, Generated and NeedsGeneration, so all eight combinations
    // are tried. Only 5 (possible, not generated, needs generation) is refused; 7 passes because
    // the transform is marked as generated.
    for (int bits = 0; bits < 8; ++bits) {
        const TransformStatus s = status(bits & 1, bits & 2, bits & 4);
        if (s.Possible && !s.Generated && s.NeedsGeneration) {
            try {
                TransformStatus::validate(s);
                ADD_FAILURE() << "accepted";
            } catch (const slib::BadStateException& e) {
                EXPECT_STREQ(e.what(),
                             "A transform status was badly defined: a transform that is not to "
                             "be generated apparently needs generation.");
            }
        } else {
            // An accepted status comes back equal to the one passed in.
            EXPECT_EQ(TransformStatus::validate(s), s) << bits;
        }
    }
}

TEST(TransformSet, ReadsEntriesLaterOnesReplacingAndWritesInRateOrder) {
    const slib::SXMLNode conversion(
        R"(<Conversion><TransformSet>)"
        R"(<Transform Possible="True" Generated="True" NeedsGeneration="True" SampleRate="96000" StorageKey="k96"/>)"
        R"(<Transform Possible="True" Generated="False" NeedsGeneration="False" SampleRate="48000" StorageKey="old"/>)"
        R"(<Transform Possible="True" Generated="False" NeedsGeneration="False" SampleRate="48000" StorageKey="k48"/>)"
        R"(</TransformSet></Conversion>)");
    TransformSet set;
    // An entry at a rate the XML does not contain: the size of 2 below holds only if reading drops
    // what the set held before.
    set[1].StorageKey = "stale";
    vell3::fl::readTransformSet(conversion, set);
    ASSERT_EQ(set.size(), 2u);
    // The rate 48000 appears twice in the text; the second entry wins, so "old" is lost.
    EXPECT_EQ(set.at(48000).StorageKey, "k48");
    EXPECT_TRUE(set.at(96000).NeedsGeneration);
    // The test owns the returned node and frees it through the unique_ptr.
    std::unique_ptr<slib::SXMLNode> written(vell3::fl::writeTransformSet(set));
    // The output differs from the input in two ways: 48000 now precedes 96000, and each element's
    // attributes are in alphabetical order.
    EXPECT_EQ(
        written->toText(0),
        R"(<TransformSet>)"
        R"(<Transform Generated="False" NeedsGeneration="False" Possible="True" SampleRate="48000" StorageKey="k48"/>)"
        R"(<Transform Generated="True" NeedsGeneration="True" Possible="True" SampleRate="96000" StorageKey="k96"/>)"
        R"(</TransformSet>)");
}

TEST(TransformSet, ReadingFailures) {
    // The cases are a missing child, a duplicated child, a wrong entry label and a negative rate,
    // which the unsigned parser rejects.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"(<Conversion/>)", "Child 'TransformSet' not found in 'Conversion'."},
        {R"(<Conversion><TransformSet/><TransformSet/></Conversion>)",
         "Child 'TransformSet' found more than once in 'Conversion'."},
        {R"(<Conversion><TransformSet><Entry/></TransformSet></Conversion>)",
         "A label was 'Entry', but 'Transform' was expected."},
        {R"(<Conversion><TransformSet><Transform Possible="True" Generated="False" )"
         R"(NeedsGeneration="False" SampleRate="-1" StorageKey="k"/></TransformSet></Conversion>)",
         "Unable to parse unsigned integer '-1'."},
    };
    for (const auto& c : cases) {
        TransformSet set;
        try {
            vell3::fl::readTransformSet(slib::SXMLNode(c.text), set);
            ADD_FAILURE() << c.text;
        } catch (const slib::BadDataException& e) {
            // All four failures must be catchable as BadDataException; the message tells them
            // apart.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
