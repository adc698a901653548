#pragma once
// A volume control in whole decibels: a slider (created with the range -60
// to +24 dB) and a label showing its value ("-6dB", "0dB", "+3dB"). Every
// scroll of the slider sends a gainChangedEvent command event with the
// control's id (113), which travels up to the owner; the owner reads the
// slider. Help requests on the slider or the label reach the owner under id
// 113 too.
//
// Threads: GUI thread only.

#include <string>

#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/stattext.h>

namespace vellgui {

wxDECLARE_EVENT(gainChangedEvent, wxCommandEvent);

class GainControl : public wxPanel {
public:
    // The control's window id, whatever its parent.
    static constexpr int kId = 113;

    // gain: the linear amplitude factor shown at first.
    GainControl(wxWindow* parent, double gain, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    // Moves the slider to the whole dB value nearest to 20 log10(gain)
    // (halves away from zero), clamped to the slider's present range, and
    // updates the label. Sends no event.
    void SetGain(double gain);

    // The label text of a dB value: "+" before positive values, then "dB".
    static std::string labelText(int decibels);
    // The whole dB value of a linear gain before clamping; a gain that gives
    // no representable value (0, negative, NaN) gives the lowest int.
    static int nearestDecibels(double gain);

    wxSlider* slider;  // value in dB; the owner reads it and may narrow its range
    wxStaticText* label;

private:
    void OnScroll(wxScrollEvent& event);
    void OnHelp(wxHelpEvent& event);
    void showValue(int decibels);

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(GainControl);
    wxDECLARE_EVENT_TABLE();
    GainControl() = default;
};

}  // namespace vellgui
