/*
 * Checks that Vect3D is a plain record of three doubles, and that its length and its in-place
 * normalisation apply no special treatment to zero or very large components.
 */
#include "math/vect3d.h"

#include <cmath>
#include <type_traits>

#include <gtest/gtest.h>

namespace {

TEST(Vect3D, IsAPlainRecordOfThreeDoubles) {
    // Together these two let vectors be copied as raw bytes and leave no room for padding or a
    // virtual table.
    EXPECT_TRUE(std::is_trivially_copyable_v<hcml::Vect3D>);
    EXPECT_EQ(sizeof(hcml::Vect3D), 3 * sizeof(double));
}

TEST(Vect3D, Length) {
    struct Case {
        hcml::Vect3D v;
        double length;
    };
    // 9 + 16 + 144 = 169, whose root is exactly 13, so the lengths can be compared without a
    // tolerance.
    const Case cases[] = {
        {{3, 4, 12}, 13.0}, {{0, 0, 0}, 0.0},          {{-1, 0, 0}, 1.0},
        {{0, -2, 0}, 2.0},  {{1e200, 0, 0}, INFINITY},  // the squares overflow: no rescaling
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.length(), c.length) << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

TEST(Vect3D, NormaliseScalesToUnitLength) {
    hcml::Vect3D v{3, 4, 12};
    v.normalise();
    EXPECT_DOUBLE_EQ(v.x, 3.0 / 13.0);
    EXPECT_DOUBLE_EQ(v.y, 4.0 / 13.0);
    EXPECT_DOUBLE_EQ(v.z, 12.0 / 13.0);
    EXPECT_NEAR(v.length(), 1.0, 1e-15);

    hcml::Vect3D small{0, -1e-3, 0};
    small.normalise();
    EXPECT_DOUBLE_EQ(small.y, -1.0);
    EXPECT_EQ(small.x, 0.0);
}

// A zero vector has no direction: scaling by its length gives NaN in each component, so callers
// have to rule it out beforehand.
TEST(Vect3D, NormaliseOfZeroIsNotFinite) {
    hcml::Vect3D v{0, 0, 0};
    v.normalise();
    EXPECT_TRUE(std::isnan(v.x));
    EXPECT_TRUE(std::isnan(v.y));
    EXPECT_TRUE(std::isnan(v.z));
}

}  // namespace
