/*
 * Displays a log kept as a ring of slots in the registry store, newest line at the top. The window
 * is its own timer: each tick calls Notify, which polls for slots written since the last look.
 * Between polls, next holds the slot to read next, or a negative value while no slot has been
 * read.
 */
#include "gui/registry_log_window.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "gui/show_error.h"
#include "gui/wx_string_conversion.h"
#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/registry_log.h"
#include "slib/registry_store.h"

namespace vellgui {

RegistryLogWindow::RegistryLogWindow(wxWindow* parent, const wxPoint& position, const wxSize& size,
                                     const std::string& key, double pollSeconds)
    : wxTextCtrl(parent, wxID_ANY, wxEmptyString, position, size,
                 wxTE_READONLY | wxTE_MULTILINE | wxTE_RICH, wxDefaultValidator, "text"),
      wxTimer(),
      appKey(key) {
    informationStyle.SetTextColour(GetForegroundColour());
    errorStyle.SetTextColour(wxColour(255, 0, 0));
    // Fills the window at once instead of after the first interval; unlike in Notify, a failure
    // here reaches the creator.
    poll();
    Start(static_cast<int>(pollSeconds * 1000.0 + 0.5), wxTIMER_CONTINUOUS);
}

RegistryLogWindow::~RegistryLogWindow() { Stop(); }

void RegistryLogWindow::poll() {
    const slib::RegistryStore store(appKey, 0);
    const std::string indexText = store.read("/Log/Index", "");
    if (indexText.empty())
        return;
    std::int64_t index = -1;
    try {
        index = slib::parseInt(indexText);
    } catch (const slib::BadDataException&) {
        // Not a number: treated like an index out of range.
        index = -1;
    }
    if (index < 0 || index >= static_cast<std::int64_t>(slib::RegistryLog::kSlotCount)) {
        // The value -2 records that the message is up, so later polls do not write it again; log
        // lines already shown are left alone.
        if (next == -1) {
            SetValue("Unable to read log.");
            next = -2;
        }
        return;
    }
    const int end = static_cast<int>((index + 1) % slib::RegistryLog::kSlotCount);
    if (next == end)
        return;
    // A first read starts at end, the slot after the newest: with 8 slots and index 3 it would
    // read 4 to 7, then 0 to 3. That full turn begins with next equal to end, so the test has to
    // come last.
    do {
        if (next < 0)
            next = end;
        // The added newline also keeps substr(1) from throwing on an empty slot.
        const std::string line =
            store.read(slib::logSlotPath(static_cast<std::uint32_t>(next)), "") + "\n";
        SetInsertionPoint(0);
        WriteText(slib::toWxString(line.substr(1)));
        // Writing at 0 leaves the insertion point just after the new line, so the style covers
        // that line alone.
        SetStyle(0, GetInsertionPoint(), line[0] == 'E' ? errorStyle : informationStyle);
        next = (next + 1) % static_cast<int>(slib::RegistryLog::kSlotCount);
    } while (next != end);
}

// Exceptions are dropped so that they do not reach the timer's caller; the timer keeps running.
void RegistryLogWindow::Notify() {
    try {
        poll();
    } catch (...) {
    }
}

void RegistryLogWindow::clearLogs() {
    slib::RegistryLog("Corvane", "").clear();
    SetValue(wxEmptyString);
}

wxBEGIN_EVENT_TABLE(RegistryLogDialog, wxDialog) EVT_BUTTON(1, RegistryLogDialog::OnClearLogs)
    wxEND_EVENT_TABLE()

        RegistryLogDialog::RegistryLogDialog()
    : wxDialog(nullptr, wxID_ANY, "Corvane - Logs", wxDefaultPosition, wxSize(500, 550),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX, "dialog") {
    SetMinSize(wxSize(200, 200));
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxButton(this, 1, "Clear Logs", wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, wxALL | wxALIGN_RIGHT, 4);
    logWindow = new RegistryLogWindow(this, wxDefaultPosition, wxSize(200, 200), "Corvane", 4.0);
    sizer->Add(logWindow, 1, wxEXPAND | wxLEFT | wxRIGHT, 4);
    // wxDialog itself closes on wxID_OK, so the event table needs no entry for this button.
    sizer->Add(new wxButton(this, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, wxALL | wxALIGN_RIGHT, 4);
    SetSizer(sizer);
}

void RegistryLogDialog::OnClearLogs(wxCommandEvent&) {
    try {
        logWindow->clearLogs();
    } catch (const std::exception& e) {
        showError(e);
    }
}

}  // namespace vellgui
