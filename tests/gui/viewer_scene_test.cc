#include "gui/viewer_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellgui {
namespace {

ViewerSpeaker at(double x, double y, double z, int kind = 0, bool present = true) {
    return ViewerSpeaker{x, y, z, kind, present};
}

// Lines of one colour.
int count(const Scene& s, float r, float g, float b) {
    int n = 0;
    for (const SceneLine& l : s.lines)
        n += (l.r == r && l.g == g && l.b == b) ? 1 : 0;
    return n;
}

// Height marks: the short horizontal lines of width 0.2 along x at (x, y).
std::vector<double> markHeights(const Scene& s, double x, double y) {
    std::vector<double> heights;
    for (const SceneLine& l : s.lines)
        if (l.y0 == y && l.y1 == y && l.z0 == l.z1 && std::abs(l.x0 - (x - 0.1)) < 1e-12 &&
            std::abs(l.x1 - (x + 0.1)) < 1e-12 && l.r == 0.4f)
            heights.push_back(l.z0);
    return heights;
}

TEST(ViewerScene, EmptyLayoutGivesTheSmallestGridAndCamera) {
    const Scene s = buildScene({}, -1, 3.541592653589793, 0.7);
    EXPECT_EQ(s.extent, 1);
    EXPECT_EQ(s.floor, -0.5);
    EXPECT_EQ(s.farPlane, 20.0);
    EXPECT_NEAR(
        std::sqrt(s.eye[0] * s.eye[0] + s.eye[1] * s.eye[1] + (s.eye[2] + 0.2) * (s.eye[2] + 0.2)),
        6.0, 1e-12);
    EXPECT_EQ(s.centre[2], 0.4 * -0.5);
    // Axis, 3 x 2 floor lines, 2 crosses of 2 lines; arrow of 3 lines.
    EXPECT_EQ(count(s, 0.0f, 0.3f, 0.3f), 1 + 6 + 4);
    EXPECT_EQ(count(s, 0.0f, 0.8f, 0.0f), 3);
}

TEST(ViewerScene, GridExtentAndFloorFollowTheSpeakers) {
    struct Case {
        ViewerSpeaker speaker;
        int extent;
        double floor;
    };
    const Case cases[] = {
        {at(3.005, 0, 0), 3, -0.5},        {at(3.02, 0, 0), 4, -0.5}, {at(0, 0, -1.7), 2, -1.7},
        {at(0, 0, -0.7), 1, -1.0},         {at(0, 0, -0.5), 1, -1.0}, {at(0, 0, -0.4), 1, -0.5},
        {at(0, 0, -5, 0, false), 1, -0.5},  // absent speakers do not count
    };
    for (const Case& c : cases) {
        const Scene s = buildScene({c.speaker}, -1, 0.0, 0.0);
        EXPECT_EQ(s.extent, c.extent) << c.speaker.x << " " << c.speaker.z;
        EXPECT_DOUBLE_EQ(s.floor, c.floor) << c.speaker.z;
    }
}

TEST(ViewerScene, PostsCarryMarksAtWholeHeightsAndSubwoofersHaveNone) {
    EXPECT_EQ(markHeights(buildScene({at(1, 0, 2.15)}, -1, 0, 0), 1, 0),
              (std::vector<double>{2, 1, 0}));
    EXPECT_EQ(markHeights(buildScene({at(1, 0, 2.05)}, -1, 0, 0), 1, 0),
              (std::vector<double>{1, 0}));
    const Scene sub = buildScene({at(1, 0, 0.5, 2)}, -1, 0, 0);
    EXPECT_EQ(count(sub, 0.4f, 0.4f, 0.0f), 0);   // no post
    EXPECT_EQ(count(sub, 0.8f, 0.8f, 0.0f), 12);  // the cube
    // A sub-woofer's cube has half-size 0.15, a small speaker's 0.05.
    EXPECT_DOUBLE_EQ(sub.lines.back().x0, 1 - 0.15);
    const Scene small = buildScene({at(1, 0, 0.5, 1)}, -1, 0, 0);
    EXPECT_DOUBLE_EQ(small.lines.back().x0, 1 - 0.05);
}

TEST(ViewerScene, NoHeightMarkLiesOnAWholeNumberFloor) {
    struct Case {
        double lowest;  // a second speaker that sets the floor
        double floor;
        double z;
        std::vector<double> marks;
    };
    const Case cases[] = {
        {-0.7, -1, 0.5, {0}},   {-0.7, -1, 1.5, {1, 0}}, {-2.0, -2, 1.5, {1, 0, -1}},
        {-2.0, -2, -1.05, {}},  // the first whole height below is the floor itself
        {-3.0, -3, -1.5, {-2}},
    };
    for (const Case& c : cases) {
        // The second speaker, a sub-woofer without a post, sets the floor.
        const Scene s = buildScene({at(1, 0, c.z), at(-1, 0, c.lowest, 2)}, -1, 0, 0);
        ASSERT_EQ(s.floor, c.floor);
        EXPECT_EQ(markHeights(s, 1, 0), c.marks) << c.lowest << " " << c.z;
    }
}

TEST(ViewerScene, OnlyAValidSelectionIsHighlighted) {
    const std::vector<ViewerSpeaker> two = {at(1, 1, 0), at(1, -1, 0)};
    for (int selected : {-1, 2, 7})
        EXPECT_EQ(count(buildScene(two, selected, 0, 0), 1.0f, 1.0f, 0.8f), 0) << selected;
    const Scene lit = buildScene(two, 1, 0, 0);
    EXPECT_EQ(count(lit, 1.0f, 1.0f, 0.8f), 2 + 12);  // post and cube of the second
    EXPECT_EQ(count(lit, 0.8f, 0.8f, 0.0f), 12);      // the first stays plain
}

TEST(ViewerScene, NonFiniteSpeakersAreSkippedAndTheGridIsCapped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Scene s = buildScene({at(nan, nan, nan), at(1, 0, 0)}, 0, 0, 0);
    EXPECT_EQ(s.extent, 1);
    for (const SceneLine& l : s.lines)
        ASSERT_TRUE(std::isfinite(l.x0) && std::isfinite(l.z1));
    EXPECT_EQ(count(s, 1.0f, 1.0f, 0.8f), 0);  // the skipped speaker was the selected one

    const Scene far = buildScene({at(1e12, 0, 1e9)}, -1, 0, 0);
    EXPECT_EQ(far.extent, kMaxGridExtent);
    EXPECT_LT(far.lines.size(), 2000u);
    const Scene deep = buildScene({at(0, 0, -1e9), at(1, 0, 1e9)}, -1, 0, 0);
    EXPECT_LT(deep.lines.size(), 2000u);
}

TEST(ViewerScene, TheEyeCirclesTheListenerAtSixGridUnitsAboveTheLoweredCentre) {
    struct Case {
        double azimuth, elevation;
        std::vector<ViewerSpeaker> speakers;
        double eye[3];
    };
    const double c = std::cos(0.3), s = std::sin(0.3);
    const Case cases[] = {
        // Quarter turns show each sign of the horizontal components.
        {M_PI / 2, 0.3, {}, {0, 6 * c, 6 * s - 0.2}},
        {3 * M_PI / 2, 0.3, {}, {0, -6 * c, 6 * s - 0.2}},
        {M_PI, -0.3, {}, {-6 * c, 0, -6 * s - 0.2}},
        // A grid of 2 and a floor at -1.7: distance 12, raised by 0.4 of the floor.
        {0.5,
         0.3,
         {at(0, 0, -1.7)},
         {12 * c * std::cos(0.5), 12 * c * std::sin(0.5), 12 * s + 0.4 * -1.7}},
    };
    for (const Case& k : cases) {
        const Scene scene = buildScene(k.speakers, -1, k.azimuth, k.elevation);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(scene.eye[i], k.eye[i], 1e-12) << k.azimuth << " axis " << i;
        EXPECT_EQ(scene.centre[0], 0.0);
        EXPECT_EQ(scene.centre[1], 0.0);
    }
}

}  // namespace
}  // namespace vellgui
