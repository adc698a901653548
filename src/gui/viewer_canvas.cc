/*
 * Turns the speaker list into OpenGL lines and left-button drags into camera angles. render copies
 * the list under the mutex, lets buildScene compute camera and lines from it and the current
 * angles, then replays them in order. onMouse changes the angles and calls render directly;
 * between events lastX and lastY hold the previous drag position, and a negative lastX means that
 * no drag is under way.
 */
#include "gui/viewer_canvas.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "gui/show_error.h"

namespace vellgui {

wxIMPLEMENT_CLASS(ViewerCanvas, wxGLCanvas);

wxBEGIN_EVENT_TABLE(ViewerCanvas, wxGLCanvas) EVT_ERASE_BACKGROUND(ViewerCanvas::OnEraseBackground)
    EVT_MOUSE_EVENTS(ViewerCanvas::OnMouseEvent) EVT_MOUSE_AUX1_DOWN(ViewerCanvas::OnMouseEvent)
        EVT_MOUSE_AUX1_UP(ViewerCanvas::OnMouseEvent)
            EVT_MOUSE_AUX1_DCLICK(ViewerCanvas::OnMouseEvent)
                EVT_MOUSE_AUX2_DOWN(ViewerCanvas::OnMouseEvent)
                    EVT_MOUSE_AUX2_UP(ViewerCanvas::OnMouseEvent)
                        EVT_MOUSE_AUX2_DCLICK(ViewerCanvas::OnMouseEvent) wxEND_EVENT_TABLE()

                            namespace {
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kHalfPi = 1.5707963267948966;

}  // namespace

ViewerCanvas::ViewerCanvas(wxWindow* parent)
    : wxGLCanvas(parent, kId, nullptr, wxDefaultPosition, wxSize(200, 200), 0, "GLCanvas"),
      context(new wxGLContext(this)) {}

ViewerCanvas::~ViewerCanvas() { delete context; }

// Handling the event without drawing stops wxWidgets from erasing the background before GL
// repaints it, which would flicker.
void ViewerCanvas::OnEraseBackground(wxEraseEvent&) {}

void ViewerCanvas::render(bool makeCurrent) {
    if (!IsShownOnScreen())
        return;
    std::vector<Speaker> copy;
    {
        // Held just for the copy, so the owner can replace the list while the drawing goes on.
        slib::MutexLock lock(mutex);
        copy = speakers;
    }
    if (makeCurrent)
        SetCurrent(*context);
    const wxSize size = GetClientSize();
    const int width = size.GetWidth();
    // At least 1, since the aspect ratio below divides by it.
    const int height = size.GetHeight() > 0 ? size.GetHeight() : 1;
    const Scene scene = buildScene(copy, selected, azimuth, elevation);

    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(scene.fieldOfView, static_cast<double>(width) / height, scene.nearPlane,
                   scene.farPlane);
    // The camera goes into the projection matrix after the perspective, so the modelview matrix
    // stays identity and vertices are given in layout coordinates.
    gluLookAt(scene.eye[0], scene.eye[1], scene.eye[2], scene.centre[0], scene.centre[1],
              scene.centre[2], 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_LINES);
    for (const SceneLine& l : scene.lines) {
        glColor3f(l.r, l.g, l.b);
        glVertex3d(l.x0, l.y0, l.z0);
        glVertex3d(l.x1, l.y1, l.z1);
    }
    glEnd();
    if (makeCurrent)
        SwapBuffers();
}

void ViewerCanvas::onMouse(wxMouseEvent& event) {
    if (!event.LeftIsDown()) {
        lastX = -1;
        lastY = -1;
        return;
    }
    const wxPoint at = event.GetPosition();
    if (lastX < 0) {
        lastX = at.x;
        lastY = at.y;
        return;
    }
    const int dx = at.x - lastX;
    const int dy = at.y - lastY;
    if (dx == 0 && dy == 0) {
        lastX = at.x;
        lastY = at.y;
        return;
    }
    // 100 pixels turn the view by 1 radian. From 0.05, a move of 10 pixels right gives -0.05,
    // which wraps to about 6.233.
    azimuth -= 0.01 * dx;
    if (azimuth < 0.0)
        azimuth += kTwoPi;
    if (azimuth > kTwoPi)
        azimuth -= kTwoPi;
    if (!event.ShiftDown()) {
        elevation += 0.01 * dy;
        if (elevation > kHalfPi)
            elevation = kHalfPi;
        if (elevation < -kHalfPi)
            elevation = -kHalfPi;
    }
    try {
        render(true);
    } catch (const std::exception& e) {
        showError(e);
        return;
    }
    lastX = at.x;
    lastY = at.y;
}

}  // namespace vellgui
