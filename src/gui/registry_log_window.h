#pragma once
// The log ring of the settings store (see slib/registry_log.h) shown to the
// user: RegistryLogWindow is a read-only rich text control that reads the
// ring when made and then on its own timer, puts each new line at the top
// (newest first) without its "E"/"I" mark and colours error lines red;
// RegistryLogDialog ("Corvane - Logs") holds one with a "Clear Logs" and an
// OK button.
//
// Threads: GUI thread only (the timer runs there). A failure inside a timer
// tick is dropped: nothing may leave a GTK callback, and the next tick tries
// again.

#include <string>

#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

namespace vellgui {

class RegistryLogWindow : public wxTextCtrl, public wxTimer {
public:
    // appKey: the settings-store application key of the ring. pollSeconds:
    // the timer period. Reads the ring once (its failures pass on) and starts
    // the timer.
    RegistryLogWindow(wxWindow* parent, const wxPoint& position, const wxSize& size,
                      const std::string& appKey, double pollSeconds);
    ~RegistryLogWindow() override;

    // Reads the lines written since the last read and shows them. Throws the
    // settings store's failures.
    void poll();
    // The timer tick: poll, dropping every failure.
    void Notify() override;
    // Empties the ring of the vendor key "Corvane" and the window.
    void clearLogs();

    // The next slot to read: -1 before the first read, -2 after "Unable to
    // read log." was shown, else 0-99.
    int nextSlot() const noexcept { return next; }

private:
    std::string appKey;
    int next = -1;
    wxTextAttr informationStyle;
    wxTextAttr errorStyle;
};

class RegistryLogDialog : public wxDialog {
public:
    // No parent; the owner shows it modally and destroys it afterwards.
    RegistryLogDialog();

    RegistryLogWindow* logWindow;

private:
    void OnClearLogs(wxCommandEvent& event);
    wxDECLARE_EVENT_TABLE();
};

}  // namespace vellgui
