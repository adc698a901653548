/*
 * Tests findLayoutNamesByFamily against an in-memory librarian. The fixture registers seven
 * formats before each test, chosen to differ in family, layout flag, preset flag and name, and
 * each query must then fill the caller's set with just the layout names of the family asked for.
 */
#include "vell3core/fl/layout_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "slib/exceptions.h"
#include "vell3core/fl/memory_librarian.h"

namespace vell3::fl {
namespace {

using testing::MemoryLibrarian;

void add(MemoryLibrarian& lib, const std::string& tag, const std::string& name,
         slib::StandardFormat family, bool isLayout, bool isPreset = true) {
    Format f;
    f.Tag = tag;
    f.Name = name;
    f.FormatFamily = family;
    f.ChannelCount = 2;
    f.IsLayout = isLayout;
    f.IsPreset = isPreset;
    lib.setFormat(f);
}

class LayoutNames : public ::testing::Test {
protected:
    void SetUp() override {
        add(lib, "st", "Stereo", slib::standardFormatStereo, true);
        // The one entry with IsPreset false; its name is still expected, so the preset flag does
        // not filter.
        add(lib, "stc", "Stereo (Compat.)", slib::standardFormatStereo, true, false);
        add(lib, "ast", "Another Stereo", slib::standardFormatStereo, true);
        add(lib, "stb", "Stereo", slib::standardFormatStereo, true);  // same Name, other tag
        // Right family but not a layout, so its name must stay out of the stereo result.
        add(lib, "fsa", "Ambisonic stereo", slib::standardFormatStereo, false);
        add(lib, "q", "Quad", slib::standardFormatQuad, true);
        add(lib, "u", "Loose", slib::standardFormatUnknown, true);
    }
    MemoryLibrarian lib;
};

TEST_F(LayoutNames, LayoutsOfTheFamilyOnceEachInByteOrder) {
    // The leftover entry shows that the call replaces the set's contents instead of adding to
    // them.
    std::set<std::string> names{"stale"};
    findLayoutNamesByFamily(lib, slib::standardFormatStereo, names);
    EXPECT_EQ(names, (std::set<std::string>{"Another Stereo", "Stereo", "Stereo (Compat.)"}));
    // Reusing the filled set checks the same for real results: the three stereo names must be
    // gone.
    findLayoutNamesByFamily(lib, slib::standardFormatQuad, names);
    EXPECT_EQ(names, (std::set<std::string>{"Quad"}));
}

TEST_F(LayoutNames, FamilyWithoutLayoutsGivesAnEmptySet) {
    std::set<std::string> names{"stale"};
    findLayoutNamesByFamily(lib, slib::standardFormatSurround71, names);
    EXPECT_TRUE(names.empty());
    // Family 0 lists the layouts whose family is not set.
    findLayoutNamesByFamily(lib, 0, names);
    EXPECT_EQ(names, (std::set<std::string>{"Loose"}));
}

}  // namespace
}  // namespace vell3::fl
