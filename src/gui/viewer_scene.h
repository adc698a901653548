#pragma once
// What the 3-D speaker view draws, as plain data: the camera and the
// coloured line segments, in drawing order. Kept apart from OpenGL so that it
// can be checked without a display.
//
// Coordinates are the layout's: x to the front, y to the left, z up; the
// listener is at the origin.

#include <cstdint>
#include <vector>

namespace vellgui {

struct ViewerSpeaker {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::int32_t kind = 0;  // 0 normal, 1 small, 2 sub-woofer
    bool present = false;   // drawn only when true
};

struct SceneLine {
    float r, g, b;
    double x0, y0, z0;
    double x1, y1, z1;
};

struct Scene {
    int extent = 1;       // R: the grid runs from -R to R
    double floor = -0.5;  // height of the floor grid
    // gluPerspective
    double fieldOfView = 30.0;
    double nearPlane = 1.0;
    double farPlane = 20.0;
    // gluLookAt
    double eye[3] = {0, 0, 0};
    double centre[3] = {0, 0, 0};
    std::vector<SceneLine> lines;
};

// Largest grid extent drawn: a speaker further away than this is still
// drawn, but the grid stops here so that a far speaker cannot make the
// drawing unbounded.
inline constexpr int kMaxGridExtent = 50;

// Whether a speaker takes part in the drawing: present, with finite
// coordinates.
bool isDrawn(const ViewerSpeaker& speaker) noexcept;

// The scene for these speakers, the highlighted index (-1 or out of range:
// none) and the camera angles (radians).
Scene buildScene(const std::vector<ViewerSpeaker>& speakers, int selected, double azimuth,
                 double elevation);

}  // namespace vellgui
