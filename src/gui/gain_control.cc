/*
 * Shows a linear gain as a whole-decibel slider position and reports the user's scrolling to the
 * owner. SetGain goes from the gain to slider and label, OnScroll from the slider to the label and
 * then to an event. The children use the inner ids 1 and 2; events sent on carry the panel's own
 * id.
 */
#include "gui/gain_control.h"

#include <cmath>
#include <limits>

#include <wx/cshelp.h>
#include <wx/sizer.h>

#include "gui/show_error.h"

namespace vellgui {

wxDEFINE_EVENT(gainChangedEvent, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(GainControl, wxPanel);

wxBEGIN_EVENT_TABLE(GainControl, wxPanel) EVT_COMMAND_SCROLL(1, GainControl::OnScroll)
    EVT_HELP(1, GainControl::OnHelp) EVT_HELP(2, GainControl::OnHelp) wxEND_EVENT_TABLE()

        GainControl::GainControl(wxWindow* parent, double gain, const wxPoint& position,
                                 const wxSize& size)
    : wxPanel(parent, kId, position, size, wxTAB_TRAVERSAL | wxNO_BORDER, "panel") {
    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
    slider = new wxSlider(this, 1, 0, -60, 24, wxDefaultPosition, wxSize(100, -1), wxSL_HORIZONTAL,
                          wxDefaultValidator, "slider");
    sizer->Add(slider, 1, 0, 0);
    label = new wxStaticText(this, 2, "+99dB", wxDefaultPosition, wxDefaultSize,
                             wxALIGN_RIGHT | wxST_NO_AUTORESIZE, "staticText");
    sizer->Add(label, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 4);
    SetSizer(sizer);
    // Fixes the width while the placeholder is still in the label; it has as many characters as
    // the longest value, "-60dB".
    label->SetMinSize(label->GetSize());
    SetGain(gain);
}

std::string GainControl::labelText(int decibels) {
    return (decibels > 0 ? "+" : "") + std::to_string(decibels) + "dB";
}

int GainControl::nearestDecibels(double gain) {
    double dB = 20.0 * std::log10(gain);
    // The cast below drops the fraction, so half a unit is added first: gain 0.5 gives -6.02, then
    // -6.52, then -6.
    dB = dB >= 0.0 ? dB + 0.5 : dB - 0.5;
    // Minus infinity from a gain of 0 and NaN from a negative one fail this test, as casting them
    // would be undefined; SetGain then clamps the result to the slider's minimum.
    if (!(dB > -2147483649.0 && dB < 2147483648.0))
        return std::numeric_limits<int>::min();
    return static_cast<int>(dB);
}

void GainControl::SetGain(double gain) {
    int value = nearestDecibels(gain);
    if (value > slider->GetMax())
        value = slider->GetMax();
    if (value < slider->GetMin())
        value = slider->GetMin();
    slider->SetValue(value);
    showValue(value);
}

void GainControl::showValue(int decibels) { label->SetLabel(labelText(decibels)); }

void GainControl::OnScroll(wxScrollEvent&) {
    try {
        showValue(slider->GetValue());
        wxCommandEvent changed(gainChangedEvent, GetId());
        changed.SetEventObject(this);
        GetEventHandler()->ProcessEvent(changed);
    } catch (const std::exception& e) {
        showError(e);
    }
}

void GainControl::OnHelp(wxHelpEvent& event) {
    wxHelpEvent copy(event);
    // The event table matches ids 1 and 2 only, so the copy does not come back here.
    copy.SetId(GetId());
    GetEventHandler()->ProcessEvent(copy);
}

}  // namespace vellgui
