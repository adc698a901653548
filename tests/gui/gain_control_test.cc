/*
 * Drives a decibel slider with a text label through its three paths: a linear gain set by the
 * program, a scroll by the user, and a help request on one of its children. The first must move
 * slider and label silently; the other two must reach the parent frame under the control's own id,
 * 113, not the child's. Events are built by hand and given to the child's handler, so no real
 * input is needed.
 */
#include "gui/gain_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <wx/frame.h>

#include "support/gui/gui_environment.h"

namespace vellgui {
namespace {

// A parent that records what reaches it from the control.
class Parent : public wxFrame {
public:
    Parent() : wxFrame(nullptr, wxID_ANY, "test") {
        Bind(gainChangedEvent, [this](wxCommandEvent& e) { changedIds.push_back(e.GetId()); });
        Bind(wxEVT_HELP, [this](wxHelpEvent& e) { helpIds.push_back(e.GetId()); });
    }
    std::vector<int> changedIds;
    std::vector<int> helpIds;
};

class GainControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::ensureGui();
        parent = new Parent();
        control = new GainControl(parent, 1.0);
    }
    // Destroying the frame takes the control with it, so the raw pointers need no delete.
    void TearDown() override { parent->Destroy(); }

    std::string label() const { return control->label->GetLabel().ToStdString(); }

    Parent* parent = nullptr;
    GainControl* control = nullptr;
};

TEST_F(GainControlTest, BuiltWithItsIdRangeAndWidestLabelWidth) {
    EXPECT_EQ(control->GetId(), 113);
    EXPECT_EQ(control->slider->GetId(), 1);
    EXPECT_EQ(control->label->GetId(), 2);
    EXPECT_EQ(control->slider->GetMin(), -60);
    EXPECT_EQ(control->slider->GetMax(), 24);
    EXPECT_EQ(control->slider->GetValue(), 0);
    EXPECT_EQ(label(), "0dB");
    // The label keeps the width of "+99dB" whatever it shows.
    EXPECT_GT(control->label->GetMinSize().GetWidth(), 0);
}

TEST_F(GainControlTest, SetGainShowsTheNearestWholeDecibelWithinTheRange) {
    struct Case {
        double gain;
        int value;
        const char* text;
    };
    // The value is 20 * log10(gain), rounded and then limited: 0.5 gives -6.02 and shows -6, 100
    // gives 40 and stops at 24. Zero, negative and NaN gains have no finite decibel value and go
    // to the bottom of the range.
    const Case wide[] = {{1.0, 0, "0dB"},      {0.5, -6, "-6dB"},    {2.0, 6, "+6dB"},
                         {0.0, -60, "-60dB"},  {100.0, 24, "+24dB"}, {1.122, 1, "+1dB"},
                         {-1.0, -60, "-60dB"}, {NAN, -60, "-60dB"}};
    for (const Case& c : wide) {
        control->SetGain(c.gain);
        EXPECT_EQ(control->slider->GetValue(), c.value) << c.gain;
        EXPECT_EQ(label(), c.text) << c.gain;
    }
    // The limits come from the slider's current range, so after this change zero lands on -24 and
    // a gain of 100 on +12.
    control->slider->SetRange(-24, 12);
    control->SetGain(0.0);
    EXPECT_EQ(label(), "-24dB");
    control->SetGain(100.0);
    EXPECT_EQ(label(), "+12dB");
    EXPECT_TRUE(parent->changedIds.empty());  // SetGain sends nothing
}

TEST_F(GainControlTest, EverySliderPositionSurvivesTheRoundTripThroughALinearGain) {
    for (int dB = -60; dB <= 24; ++dB) {
        // dB * 0.05 is dB / 20, the exponent of an amplitude gain. The way back may give a hair
        // less than the whole number, so cutting off instead of rounding would lose a step.
        control->SetGain(std::pow(10.0, dB * 0.05));
        EXPECT_EQ(control->slider->GetValue(), dB);
    }
}

TEST_F(GainControlTest, ScrollingUpdatesTheLabelAndSendsOneEventWithTheControlsId) {
    control->slider->SetValue(-7);
    // SetValue sends no scroll event, so one is made here with the slider's id, 1; the parent must
    // still see 113.
    wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, 1, -7, wxHORIZONTAL);
    scroll.SetEventObject(control->slider);
    control->slider->GetEventHandler()->ProcessEvent(scroll);
    EXPECT_EQ(label(), "-7dB");
    ASSERT_EQ(parent->changedIds.size(), 1u);
    EXPECT_EQ(parent->changedIds[0], 113);
}

TEST_F(GainControlTest, HelpOnTheLabelOrSliderReachesTheOwnerAsTheControl) {
    for (wxWindow* child :
         {static_cast<wxWindow*>(control->label), static_cast<wxWindow*>(control->slider)}) {
        wxHelpEvent help(wxEVT_HELP, child->GetId());
        help.SetEventObject(child);
        child->GetEventHandler()->ProcessEvent(help);
    }
    // Exactly two events means that the child's own help event does not arrive beside the one sent
    // in the control's name.
    ASSERT_EQ(parent->helpIds.size(), 2u);
    EXPECT_EQ(parent->helpIds[0], 113);
    EXPECT_EQ(parent->helpIds[1], 113);
}

}  // namespace
}  // namespace vellgui
