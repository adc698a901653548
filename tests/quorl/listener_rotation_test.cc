#include "quorl/listener_rotation.h"

#include <gtest/gtest.h>

TEST(ListenerRotation, RowsAreTheListenerAxes) {
    // A listener turned 90 degrees to the left: its forward axis is world +y,
    // its left axis world -x.
    const quorl::ListenerBasis turnedLeft{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
    float x, y, z;
    quorl::rotateToListener(turnedLeft, 0, 1, 0, &x, &y, &z);  // world +y: straight ahead
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, 0);
    EXPECT_FLOAT_EQ(z, 0);
    quorl::rotateToListener(turnedLeft, 1, 0, 0.5f, &x, &y, &z);  // world +x: to the right, raised
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FLOAT_EQ(y, -1);
    EXPECT_FLOAT_EQ(z, 0.5f);
}
