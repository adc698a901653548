#include "math/vect3d.h"

#include <cmath>
#include <type_traits>

#include <gtest/gtest.h>

namespace {

TEST(Vect3D, IsAPlainRecordOfThreeDoubles) {
    EXPECT_TRUE(std::is_trivially_copyable_v<hcml::Vect3D>);
    EXPECT_EQ(sizeof(hcml::Vect3D), 3 * sizeof(double));
}

TEST(Vect3D, Length) {
    struct Case {
        hcml::Vect3D v;
        double length;
    };
    const Case cases[] = {
        {{3, 4, 12}, 13.0},
        {{0, 0, 0}, 0.0},
        {{-1, 0, 0}, 1.0},
        {{0, -2, 0}, 2.0},
        {{1e200, 0, 0}, INFINITY},  // the squares overflow: no rescaling
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.length(), c.length) << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

}  // namespace
