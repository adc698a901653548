/*
 * Tests an OpenGL view of a speaker layout in two ways: by drawing it and looking for expected
 * colours among the pixels, and by feeding mouse events straight to onMouse and reading the camera
 * angles. Drawing needs a shown frame, a current context and a scene set beforehand, which the
 * fixture provides. The mouse tests rely on the canvas remembering the last pointer position
 * between events, so their calls build on one another.
 */
#include "gui/viewer_canvas.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include <wx/frame.h>
#include <wx/sizer.h>

#include "support/gui/gui_environment.h"

namespace vellgui {
namespace {

using Colour = std::tuple<int, int, int>;

class ViewerCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::ensureGui();
        frame = new wxFrame(nullptr, wxID_ANY, "view", wxDefaultPosition, wxSize(300, 300));
        canvas = new ViewerCanvas(frame);
        wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(canvas, 1, wxEXPAND);
        frame->SetSizer(sizer);
        // A GL context can be made current only on a window that is really on screen, so the frame
        // is shown and its pending events are handled before a test draws.
        frame->Show();
        qvtest::pumpEvents();
    }
    void TearDown() override { frame->Destroy(); }

    void setSpeakers(std::vector<ViewerCanvas::Speaker> speakers, int selected) {
        // Speakers and selection change together under the canvas's mutex. The lock ends with this
        // helper, before drawnColours renders.
        slib::MutexLock lock(canvas->mutex);
        canvas->speakers = std::move(speakers);
        canvas->selected = selected;
    }

    // Draws into the back buffer and reads every pixel's colour.
    std::set<Colour> drawnColours() {
        canvas->SetCurrent(canvas->getContext());
        // The pixels are read from the back buffer, whose content is undefined after a swap, so
        // reading has to come before one.
        canvas->render(false);
        glFinish();
        const wxSize size = canvas->GetClientSize();
        std::vector<unsigned char> pixels(static_cast<std::size_t>(size.x) * size.y * 3);
        // By default GL pads rows to a multiple of 4 bytes. A row of 299 pixels would take 900
        // bytes instead of 897 and overrun the tightly sized vector.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, size.x, size.y, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        std::set<Colour> colours;
        for (std::size_t i = 0; i < pixels.size(); i += 3)
            colours.insert({pixels[i], pixels[i + 1], pixels[i + 2]});
        return colours;
    }

    // One level of tolerance per channel allows for the driver's rounding: 0.3 * 255 is 76.5,
    // which may come out as 76 or 77.
    static bool has(const std::set<Colour>& colours, float r, float g, float b) {
        const auto level = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
        for (const Colour& c : colours)
            if (std::abs(std::get<0>(c) - level(r)) <= 1 &&
                std::abs(std::get<1>(c) - level(g)) <= 1 &&
                std::abs(std::get<2>(c) - level(b)) <= 1)
                return true;
        return false;
    }

    wxFrame* frame = nullptr;
    ViewerCanvas* canvas = nullptr;
};

TEST_F(ViewerCanvasTest, BuiltWithItsIdAndStartingCamera) {
    EXPECT_EQ(canvas->GetId(), 112);
    EXPECT_EQ(canvas->selected, -1);
    EXPECT_DOUBLE_EQ(canvas->getAzimuth(), M_PI + 0.4);
    EXPECT_DOUBLE_EQ(canvas->getElevation(), 0.7);
}

TEST_F(ViewerCanvasTest, DrawsTheGridArrowAndSpeakersInTheirColours) {
    setSpeakers({{1, 1, 0, 0, true}, {1, -1, 0, 0, true}}, -1);
    const std::set<Colour> plain = drawnColours();
    EXPECT_TRUE(has(plain, 0, 0, 0));        // background
    EXPECT_TRUE(has(plain, 0, 0.3f, 0.3f));  // grid
    EXPECT_TRUE(has(plain, 0, 0.8f, 0));     // front arrow
    EXPECT_TRUE(has(plain, 0.8f, 0.8f, 0));  // cubes
    EXPECT_TRUE(has(plain, 0.4f, 0.4f, 0));  // posts
    EXPECT_FALSE(has(plain, 1, 1, 0.8f));    // no highlight without a selection

    setSpeakers({{1, 1, 0, 0, true}, {1, -1, 0, 0, true}}, 5);
    EXPECT_FALSE(has(drawnColours(), 1, 1, 0.8f));  // out of range: none

    setSpeakers({{1, 1, 0, 0, true}, {1, -1, 0, 0, true}}, 1);
    EXPECT_TRUE(has(drawnColours(), 1, 1, 0.8f));
}

TEST_F(ViewerCanvasTest, DraggingTurnsTheCameraAndANewDragDoesNotJump) {
    // With left false this sends a button release, which ends the drag, so the next motion only
    // records a new starting point.
    const auto drag = [&](int x, int y, bool left, bool shift = false) {
        wxMouseEvent e(left ? wxEVT_MOTION : wxEVT_LEFT_UP);
        e.m_x = x;
        e.m_y = y;
        e.m_leftDown = left;
        e.m_shiftDown = shift;
        canvas->onMouse(e);
    };
    drag(10, 10, true);   // records only
    drag(710, 10, true);  // 700 pixels to the right
    // A pixel is worth 0.01 radians, so 700 pixels subtract 7. The start of about 3.54 becomes
    // -3.46, and a full turn is added to bring it back into range, giving about 2.82.
    EXPECT_NEAR(canvas->getAzimuth(), M_PI + 0.4 - 7 + 2 * M_PI, 1e-12);
    drag(710, 10, false);
    drag(100, 100, true);  // a new drag elsewhere: recorded, no jump
    EXPECT_NEAR(canvas->getAzimuth(), M_PI + 0.4 - 7 + 2 * M_PI, 1e-12);
    // 5000 pixels would add 50 radians; elevation is limited where azimuth wraps round.
    drag(100, 5100, true);  // far down: elevation stops at pi/2
    EXPECT_EQ(canvas->getElevation(), 1.5707963267948966);
    const double elevation = canvas->getElevation();
    // The pointer moves 1100 pixels up, enough to reach the lower limit if Shift did not hold the
    // elevation.
    drag(90, 4000, true, true);  // Shift: azimuth only
    EXPECT_EQ(canvas->getElevation(), elevation);
    drag(90, -6000, true);  // far up: elevation stops at -pi/2
    EXPECT_EQ(canvas->getElevation(), -1.5707963267948966);
}

TEST_F(ViewerCanvasTest, EachMotionTurnsTheCameraByItsOwnStep) {
    const auto move = [&](int x, int y) {
        wxMouseEvent e(wxEVT_MOTION);
        e.m_x = x;
        e.m_y = y;
        e.m_leftDown = true;
        canvas->onMouse(e);
    };
    const double azimuth = canvas->getAzimuth();
    const double elevation = canvas->getElevation();
    move(10, 10);
    move(60, 30);  // 50 right, 20 down
    EXPECT_NEAR(canvas->getAzimuth(), azimuth - 0.5, 1e-12);
    EXPECT_NEAR(canvas->getElevation(), elevation + 0.2, 1e-12);
    // If steps were measured from the start of the drag, this motion would add 1.0 to the first
    // 0.5 and turn the azimuth by 1.5 in all. The elevation stays near 1.1, below its limit, so
    // clamping cannot hide an error.
    move(110, 50);  // the same step again, measured from the last position
    EXPECT_NEAR(canvas->getAzimuth(), azimuth - 1.0, 1e-12);
    EXPECT_NEAR(canvas->getElevation(), elevation + 0.4, 1e-12);
}

}  // namespace
}  // namespace vellgui
