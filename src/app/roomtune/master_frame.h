#pragma once
// The layout program's main window: four notebook pages ("Layout" with the
// 3-D view and the test tone, "Decoder" with the volume and the decoding
// method, "Quenvaris" with the quality and buffer settings, "About") over
// the application's edited configuration, and OK, Cancel and Apply.
//
// The window keeps no copy of the configuration: refreshes read the
// application's edited configuration, change handlers write into it, and
// Apply is enabled while it differs from the saved one. While the window
// sets its own controls, `updating` is above 0 and the change handlers do
// nothing.
//
// Help: the Linux desktop has no title-bar help button, so the tips of the
// controls open with F1 on the focused control and through the "?" button
// (click it, then the control).
//
// Threads: GUI thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "app/roomtune/player_thread.h"
#include "app/roomtune/refresh_client.h"
#include "gui/gain_control.h"
#include "gui/viewer_canvas.h"
#include "slib/smart_ptr.h"
#include "vell3core/config/quorl_config.h"

namespace vell3::fl {
class Format;
}

namespace roomtune {

// Whether the layout choice offers this library format: a preset layout of a
// known family; Surround 5.1 (ITU) not on the Windows XP family, whose sound
// system has no such speaker setting.
bool offersLayoutFormat(const vell3::fl::Format& format, bool xpFamily);

// The whole decimal number at the start of text (blanks skipped first);
// 0 when there is none. A number above 2147483647 is refused: empty.
std::optional<int> textToInteger(const std::string& text);

// The tip of a control or label id, empty for ids without one.
std::string helpText(int id);

// The processing preset (0-3) that these engine settings equal, else 4.
int currentPreset(const vell3::QuorlConfig& engine);

class MasterFrame : public wxFrame, public RefreshClient {
public:
    // Builds the window from the application's edited configuration and
    // registers it for refreshes. The caller shows it.
    MasterFrame();
    ~MasterFrame() override;

    void refresh() override;
    void refreshControls();
    void readControls(bool& changed, bool& methodChanged);
    void fillLayoutChoice();
    void refreshLayoutView();
    void refreshDecoderPage();
    void readGainAndMethod(bool& changed, bool& methodChanged);
    void refreshSettingsPage();
    void readSettingsPage(bool& changed);
    int selectedChannelIndex();
    void showRendererVersion();
    void stopTestTone();
    void playTestTone(int index);
    void showHelpTip(const std::string& text);

    // Handlers (public so that tests can drive them as the event table does).
    void OnExitCommand(wxCommandEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnDialogButton(wxCommandEvent& event);
    void OnViewLogs(wxCommandEvent& event);
    void OnSettingChanged(wxCommandEvent& event);
    void OnSetDefaults(wxCommandEvent& event);
    void OnLayoutChosen(wxCommandEvent& event);
    void OnPageChanged(wxBookCtrlEvent& event);
    void OnChannelChosen(wxCommandEvent& event);
    void OnTestChannel(wxCommandEvent& event);
    void OnHelp(wxHelpEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnCharHook(wxKeyEvent& event);

    wxNotebook* notebook = nullptr;
    int updating = 1;
    wxButton* applyButton = nullptr;
    wxTimer* timer = nullptr;
    slib::SmartPtr<PlayerThread, slib::ThreadsafeCounter> player;
    std::set<std::string> layoutNames;
    vellgui::GainControl* gainControl = nullptr;
    wxComboBox* layoutChoice = nullptr;
    vellgui::ViewerCanvas* viewer = nullptr;
    wxComboBox* channelChoice = nullptr;
    wxButton* testButton = nullptr;
    std::map<std::string, std::string> methodTags;
    wxBoxSizer* decoderSizer = nullptr;
    wxComboBox* methodChoice = nullptr;
    wxStaticText* methodDescription = nullptr;
    wxComboBox* orderChoice = nullptr;
    wxComboBox* qualityChoice = nullptr;
    wxTextCtrl* bufferCountText = nullptr;
    wxTextCtrl* bufferLengthText = nullptr;
    wxTextCtrl* versionText = nullptr;

    // When set, receives each help text in place of the tip window (tests).
    static void (*helpShown)(const std::string& text);

private:
    void buildLayoutPage(wxPanel* page);
    void buildDecoderPage(wxPanel* page);
    void buildSettingsPage(wxPanel* page);
    void buildAboutPage(wxPanel* page);
    void renderViewIfShown();
    bool configurationChanged();

    wxDECLARE_CLASS(MasterFrame);
    wxDECLARE_EVENT_TABLE();
};

}  // namespace roomtune
