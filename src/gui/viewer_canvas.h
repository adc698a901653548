#pragma once
// The 3-D speaker view: an OpenGL canvas that draws the layout around the
// listener (floor grid, vertical axis, green front arrow, each speaker as a
// wireframe cube on a post, the selected one highlighted) and turns with a
// left-button drag (Shift: azimuth only).
//
// Threads: GUI thread, except that the owner replaces the speaker list and
// selected index while holding `mutex`, which render also takes to copy the
// list.

#include <vector>
#include "slib/mutex.h"

#include <wx/glcanvas.h>

#include "gui/viewer_scene.h"

namespace vellgui {

class ViewerCanvas : public wxGLCanvas {
public:
    using Speaker = ViewerSpeaker;
    static constexpr int kId = 112;

    explicit ViewerCanvas(wxWindow* parent);
    ~ViewerCanvas() override;

    // Draws when the canvas is shown on screen. makeCurrent: make the
    // context current first and swap the buffers after.
    virtual void render(bool makeCurrent);
    virtual void onMouse(wxMouseEvent& event);

    wxGLContext& getContext() noexcept { return *context; }
    double getAzimuth() const noexcept { return azimuth; }
    double getElevation() const noexcept { return elevation; }

    slib::Mutex mutex;              // guards speakers (and is taken when selected is set)
    std::vector<Speaker> speakers;  // replaced by the owner under mutex
    int selected = -1;              // highlighted list index; -1 none

private:
    void OnEraseBackground(wxEraseEvent& event);
    void OnMouseEvent(wxMouseEvent& event) { onMouse(event); }

    wxGLContext* context;
    int lastX = -1;
    int lastY = -1;
    double azimuth = 3.541592653589793;  // pi + 0.4, kept in 0 .. 2 pi
    double elevation = 0.7;              // kept in -pi/2 .. pi/2

    wxDECLARE_CLASS(ViewerCanvas);
    wxDECLARE_EVENT_TABLE();
};

}  // namespace vellgui
