/*
 * Computes the whole picture as numbers. A first pass over the drawable speakers fixes the grid
 * extent and the floor height, from which the camera is scaled; a second pass adds each speaker's
 * lines after those of the axis, grid and arrow. Speakers that isDrawn rejects are skipped in both
 * passes but still count in the index, so the selected index refers to the caller's list.
 */
#include "gui/viewer_scene.h"

#include <algorithm>
#include <cmath>

namespace vellgui {

namespace {

void line(Scene& scene, const float (&c)[3], double x0, double y0, double z0, double x1, double y1,
          double z1) {
    scene.lines.push_back(SceneLine{c[0], c[1], c[2], x0, y0, z0, x1, y1, z1});
}

}  // namespace

bool isDrawn(const ViewerSpeaker& s) noexcept {
    return s.present && std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z);
}

Scene buildScene(const std::vector<ViewerSpeaker>& speakers, int selected, double azimuth,
                 double elevation) {
    Scene scene;
    int R = 1;
    double lowest = 0.0;
    for (const ViewerSpeaker& s : speakers) {
        if (!isDrawn(s))
            continue;
        const double d = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        // Rounds up with a hundredth of slack: 2.005 gives 2 and 2.5 gives 3. The limit is applied
        // while n is still a double, because a huge distance would not fit an int.
        const double n = std::floor(d + 0.99);
        if (n > R)
            R = n >= kMaxGridExtent ? kMaxGridExtent : static_cast<int>(n);
        lowest = std::min(lowest, s.z);
    }
    // Shallow layouts get a fixed floor: a lowest z of -0.3 gives -0.5, -0.7 gives -1, while -2.4
    // is used as it is.
    const double f = lowest > -0.5 ? -0.5 : (lowest > -1.0 ? -1.0 : lowest);
    scene.extent = R;
    scene.floor = f;
    scene.farPlane = 20.0 * R;
    const double distance = 6.0 * R;
    scene.eye[0] = distance * std::cos(elevation) * std::cos(azimuth);
    scene.eye[1] = distance * std::cos(elevation) * std::sin(azimuth);
    // Eye and centre are shifted by the same 0.4 * f, so the viewing direction depends on the two
    // angles alone.
    scene.eye[2] = distance * std::sin(elevation) + 0.4 * f;
    scene.centre[2] = 0.4 * f;

    const float grid[3] = {0.0f, 0.3f, 0.3f};
    line(scene, grid, 0, 0, -R, 0, 0, R);
    for (int j = -R; j <= R; ++j) {
        line(scene, grid, j, -R, f, j, R, f);
        line(scene, grid, -R, j, f, R, j, f);
    }
    for (int k = 1; k <= R; ++k) {
        for (const double h : {static_cast<double>(k), -static_cast<double>(k)}) {
            line(scene, grid, 0.1, 0, h, -0.1, 0, h);
            line(scene, grid, 0, 0.1, h, 0, -0.1, h);
        }
    }

    const float arrow[3] = {0.0f, 0.8f, 0.0f};
    line(scene, arrow, 0, 0, 0, 0.7, 0, 0);
    line(scene, arrow, 0.7, 0, 0, 0.6, 0.1, 0);
    line(scene, arrow, 0.7, 0, 0, 0.6, -0.1, 0);

    const float highlight[3] = {1.0f, 1.0f, 0.8f};
    const float post[3] = {0.4f, 0.4f, 0.0f};
    const float cube[3] = {0.8f, 0.8f, 0.0f};
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        const ViewerSpeaker& sp = speakers[i];
        if (!isDrawn(sp))
            continue;
        const double x = sp.x, y = sp.y, z = sp.z;
        // Half the cube's edge, so a kind 0 speaker is 0.2 wide.
        const double s = sp.kind == 1 ? 0.05 : (sp.kind == 2 ? 0.15 : 0.1);
        const bool lit = selected >= 0 && static_cast<std::size_t>(selected) == i;
        if (sp.kind != 2) {
            const float(&c)[3] = lit ? highlight : post;
            line(scene, c, 0, 0, f, x, y, f);
            line(scene, c, x, y, f, x, y, z);
            // Marks at whole heights between the floor and the speaker; a
            // speaker far below or above stops adding them at the grid's
            // bound, so the count stays finite.
            const double top = std::min(std::floor(z - 0.1), static_cast<double>(kMaxGridExtent));
            // The tiny offset leaves out a mark on the floor itself: with f = -1 and z = 1.25,
            // marks stand at 1 and 0 but not at -1.
            const double bottom =
                std::max(f + 0.0000001, -static_cast<double>(kMaxGridExtent) - 1.0);
            for (double h = top; h > bottom; h -= 1.0) {
                line(scene, c, x - 0.1, y, h, x + 0.1, y, h);
                line(scene, c, x, y - 0.1, h, x, y + 0.1, h);
            }
        }
        const float(&c)[3] = lit ? highlight : cube;
        // Four upright edges; the loop after them adds the bottom and top squares, making twelve
        // edges.
        for (const double dx : {-s, s})
            for (const double dy : {-s, s})
                line(scene, c, x + dx, y + dy, z - s, x + dx, y + dy, z + s);
        for (const double h : {z - s, z + s}) {
            line(scene, c, x - s, y - s, h, x + s, y - s, h);
            line(scene, c, x + s, y - s, h, x + s, y + s, h);
            line(scene, c, x + s, y + s, h, x - s, y + s, h);
            line(scene, c, x - s, y + s, h, x - s, y - s, h);
        }
    }
    return scene;
}

}  // namespace vellgui
