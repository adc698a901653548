/*
 * Compares the product version, the text form of versions and a few constants with literal values,
 * each test standing on its own.
 */
#include "slib/version.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "slib/constants.h"

namespace {

TEST(Version, ProductVersionText) {
    const slib::Version& v = slib::productVersion();
    EXPECT_EQ(v.major, 2);
    EXPECT_EQ(v.minor, 7);
    EXPECT_EQ(v.patch, 4);
    EXPECT_EQ(slib::versionToText(v), "2.7.4zq");
    EXPECT_EQ(&v, &slib::productVersion());
}

// The last field follows the patch number without a separator, so a hyphen has to be part of it:
// "-rc1" gives "12345.0.0-rc1".
TEST(Version, VersionToText) {
    struct Case {
        slib::Version version;
        const char* text;
    } cases[] = {
        {{1, 0, 11, ""}, "1.0.11"},
        {{1, 0, 11, "b"}, "1.0.11b"},
        {{12345, 0, 0, "-rc1"}, "12345.0.0-rc1"},
        {{-1, 2, 3, ""}, "-1.2.3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slib::versionToText(c.version), c.text);
}

TEST(Constants, NotANumberHasItsBitPattern) {
    const double nan = slib::notANumber;
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_FALSE(nan == nan);
    // Many bit patterns count as not-a-number, so isnan alone would not notice a change to another
    // one.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(nan), 0x7FFFFFFFFFFFFFFFull);
}

TEST(Constants, Words) {
    EXPECT_STREQ(slib::directSoundFrameworkName, "DirectSound");
    EXPECT_STREQ(slib::directSoundFrameworkId, "DirectSound");
    EXPECT_STREQ(slib::customLayoutWord, "custom");
    EXPECT_EQ(slib::squareRootOf3, std::sqrt(3.0f));
}

}  // namespace
