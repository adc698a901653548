/*
 * Builds and runs a four-page settings window that edits an in-memory configuration held by the
 * application object and applies it on request. Data goes round in a loop: refresh methods copy
 * the edited configuration into the controls, read methods copy the controls back, and Apply is
 * enabled while the edited and saved configurations differ. Filling controls can raise the same
 * events as the user does, so the counter updating is held above zero meanwhile and handlers that
 * test it return early. The layout page comes first in a refresh, since it may replace the layout
 * that the decoder page then shows. A test tone plays through a player owned by the frame.
 */
#include "app/roomtune/master_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>

#include <wx/cshelp.h>
#include <wx/tipwin.h>
#include <wx/valtext.h>

#include "app/roomtune/app_icon.h"
#include "app/roomtune/application.h"
#include "app/roomtune/test_tone_gain.h"
#include "gui/registry_log_window.h"
#include "gui/show_error.h"
#include "gui/wx_string_conversion.h"
#include "pipe/device_lookup.h"
#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/os_version.h"
#include "slib/standard_format.h"
#include "slib/version.h"
#include "vell3core/decoder/layout_selection.h"
#include "vell3core/encoding/fsa_scheme.h"
#include "vell3core/fl/conversion.h"
#include "vell3core/fl/format.h"
#include "vell3core/fl/method.h"
#include "vell3core/spk/standard_channels.h"

namespace roomtune {

namespace {

// Static labels are created with the id of the control they describe, so a help request on either
// one finds the same tip. helpText and one help range in the event table repeat some of these
// values as plain numbers, so a renumbered id has to be changed there too.
constexpr int kNotebookId = 105;
constexpr int kSetDefaultsId = 106;
constexpr int kLayoutId = 107;
constexpr int kMethodId = 108;
constexpr int kViewLogsId = 109;
constexpr int kChannelId = 110;
constexpr int kTestId = 111;
constexpr int kOrderId = 114;
constexpr int kQualityId = 115;
constexpr int kBufferLengthId = 119;
constexpr int kBufferCountId = 120;
constexpr int kDescriptionId = 121;
constexpr int kTimerId = 123;

// The position in this array is the value that counts: a quality preset is the index itself, while
// the engine's Order is the index plus one. Both choices on the settings page are filled from it,
// and levelOf has its length, four, written into it.
const char* const kLevelNames[] = {"Low", "Medium", "High", "Ultra"};

std::string text(const wxComboBox* box) { return slib::fromWxString(box->GetValue()); }

// Sets a read-only choice to the item of this text; a text that no item has
// leaves the selection as it is.
void setChoiceText(wxComboBox* box, const std::string& value) {
    // The match is case-sensitive. Finding nothing is an ordinary outcome, so callers that need a
    // certain item to be present must check for that themselves, as refreshLayoutView does with
    // layoutNames.
    const int item = box->FindString(slib::toWxString(value), true);
    if (item != wxNOT_FOUND)
        box->SetSelection(item);
}

// The classic locale keeps digit grouping out. With a grouping locale 2048 could be written as
// "2,048", and textToInteger, which stops at the first character that is not a digit, would read
// that back as 2.
std::string unsignedText(unsigned int value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Returns the index into kLevelNames, or 4 when nothing matches. Callers test for a result below
// 4, so an empty choice leaves the setting alone instead of selecting a level.
int levelOf(const std::string& name) {
    for (int i = 0; i < 4; ++i)
        if (name == kLevelNames[i])
            return i;
    return 4;
}

// Whether the format that a conversion starts from is a spherical-harmonic
// field.
bool fromSoundField(vell3::fl::FormatLibrarian& librarian,
                    const vell3::fl::Conversion& conversion) {
    // The conversion names its source format by tag, so the tag is first turned into an index and
    // the format is then fetched by it. A format without an acoustic scheme counts as not being a
    // sound field.
    vell3::fl::Format from;
    librarian.getFormat(librarian.findFormat(conversion.FromFormat), from);
    return from.Acoustic && dynamic_cast<const vell3::FSAScheme*>(from.Acoustic.get()) != nullptr;
}

// Appended directly to the version number on the About page, which is why it starts with line
// breaks.
const char* const kAboutText =
    "\n\nChooses the loudspeaker layout that the Quenvaris 3-D audio renderer decodes to, its volume and "
    "decoding method, and the quality and buffering of the renderer.\n\n"
    "Changes take effect when you press OK or Apply; a running game picks them up within about two seconds.\n\n"
    "Built with wxWidgets, FFTW and OpenGL.";

}  // namespace

// While this is null, tips appear in a tip window; once set, the function receives the text and no
// window is made. It is static, so one setting serves any frame.
void (*MasterFrame::helpShown)(const std::string& text) = nullptr;

// Reads a leading run of digits after optional white space and ignores what follows: " 42ms" gives
// 42. Text without leading digits, such as an empty field or "-5", gives 0 and not an empty
// result. Only a number above the largest int gives nullopt, and callers then keep the old value.
std::optional<int> textToInteger(const std::string& value) {
    std::size_t i = 0;
    // The classic locale's white space.
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r')))
        ++i;
    std::uint64_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10 + static_cast<std::uint64_t>(value[i] - '0');
        // Testing after each digit also protects the accumulator: before the next multiplication
        // it holds at most 2147483647, so ten times that plus a digit fits easily in 64 bits.
        // "2147483647" is accepted and "2147483648" is refused.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return std::nullopt;
    }
    return static_cast<int>(number);
}

// The empty string means that an id has no tip. OnHelp then shows nothing, and OnCharHook goes on
// to the parent window, so a new id without a case here falls back to the tip of a window around
// it. 5100 to 5102 are wxID_OK, wxID_CANCEL and wxID_APPLY.
std::string helpText(int id) {
    switch (id) {
    case 106:
        return "This button changes all the game settings to sensible defaults.";
    case 107:
        return "Select the layout that corresponds to the speakers connected to your computer. System settings will "
               "be changed to correspond.\n\nThere is an alternative 'Compatible' version of some layouts that allow "
               "the the system settings to stay as 'Stereo' (not all sound cards will allow changes otherwise).";
    case 108:
        return "For most layouts, more than one method of decoding is available. Decoding determines the exact "
               "technique that is used to generate sound for your layout. A description of the technique appears "
               "below.";
    case 109:
        return "This button brings up a view of logs of recent events logged by various Quenvaris system "
               "components. Note that lines are listed in reverse time order.";
    case 110:
        return "Select a channel with this control and then press the 'Test Channel' button to hear a test tone.";
    case 111:
        return "Select a channel and then press this button to hear a test tone.";
    case 112:
        return "This shows the current layout that is selected. The view can be changed by clicking and dragging the "
               "mouse.";
    case 113:
        return "This control changes the volume applied within Quenvaris software. Its effect is combined with any "
               "other settings, for instance your main system volume control.";
    case 114:
        return "This control determines the quality of 3D spatial rendering used by Quenvaris. Higher settings "
               "produce a stronger sense of direction and space. Lower settings place less load on the CPU.";
    case 115:
        return "This control determines the quality of effects processing and sample rate conversion used by "
               "Quenvaris. Higher settings produce higher audio quality. Lower settings place less load on the CPU.";
    case 119:
    case 120:
        return "The buffer count and length settings help determine the data buffers used by Quenvaris. Shorter "
               "lengths and lower counts reduce latency but increase the chance of stuttering. Note that suitable "
               "settings here will also depend on your sound hardware.";
    case 121:
        return "This text describes the currently selected decoder method.";
    case 5100:
        return "Click this to close and apply changes.";
    case 5101:
        return "Click this to close without applying changes.";
    case 5102:
        return "Click this to apply changes.";
    default:
        return "";
    }
}

// A format is offered only if it has a family and is marked as both a layout and a preset. The
// family matters later as well, since OnLayoutChosen passes it to setWindowsSpeakerLayout. The ITU
// 5.1 family is left out on systems of the Windows XP family.
bool offersLayoutFormat(const vell3::fl::Format& f, bool xpFamily) {
    if (f.FormatFamily == 0 || !f.IsLayout || !f.IsPreset)
        return false;
    return !(f.FormatFamily == slib::standardFormatSurround51ITU && xpFamily);
}

// Finds the preset that the engine settings amount to, or 4 when they match none. OnlyOneReverb
// and SRC merely suggest a candidate; for instance SRC 1 without OnlyOneReverb suggests preset 1.
// The candidate is confirmed by applying it and comparing the whole configuration, so a single
// differing setting gives 4.
int currentPreset(const vell3::QuorlConfig& engine) {
    int k = 3;
    if (engine.OnlyOneReverb)
        k = 0;
    else if (engine.SRC == 1)
        k = 1;
    else if (engine.SRC == 2)
        k = 2;
    // The trial runs on a copy because setProcessingQuality alters the object it is called on, and
    // asking for the preset must not change the settings.
    vell3::QuorlConfig copy = engine;
    copy.setProcessingQuality(k);
    return copy == engine ? k : 4;
}

wxIMPLEMENT_CLASS(MasterFrame, wxFrame);

// The buffer fields, the quality choices, the volume and the method share OnSettingChanged, which
// reads the controls again and does not look at which one sent the event. The channel choice is
// bound to both selection and text events, so changing its contents from code can reach
// OnChannelChosen as well. The help ranges run from 106 to 115, from 119 to 121, and over the
// three dialog buttons.
wxBEGIN_EVENT_TABLE(MasterFrame, wxFrame) EVT_MENU(wxID_EXIT, MasterFrame::OnExitCommand) EVT_PAINT(
    MasterFrame::OnPaint) EVT_SIZE(MasterFrame::OnSize) EVT_BUTTON(wxID_OK,
                                                                   MasterFrame::OnDialogButton)
    EVT_BUTTON(wxID_CANCEL, MasterFrame::OnDialogButton) EVT_BUTTON(wxID_APPLY,
                                                                    MasterFrame::OnDialogButton)
        EVT_BUTTON(kViewLogsId, MasterFrame::OnViewLogs) EVT_TEXT(kBufferLengthId,
                                                                  MasterFrame::OnSettingChanged)
            EVT_TEXT(kBufferCountId, MasterFrame::OnSettingChanged) EVT_COMBOBOX(
                kOrderId, MasterFrame::OnSettingChanged) EVT_COMBOBOX(kQualityId,
                                                                      MasterFrame::OnSettingChanged)
                EVT_COMMAND(vellgui::GainControl::kId, vellgui::gainChangedEvent,
                            MasterFrame::OnSettingChanged) EVT_BUTTON(kSetDefaultsId,
                                                                      MasterFrame::OnSetDefaults)
                    EVT_COMBOBOX(kLayoutId, MasterFrame::OnLayoutChosen)
                        EVT_COMBOBOX(kMethodId, MasterFrame::OnSettingChanged)
                            EVT_NOTEBOOK_PAGE_CHANGED(kNotebookId, MasterFrame::OnPageChanged)
                                EVT_COMBOBOX(kChannelId, MasterFrame::OnChannelChosen)
                                    EVT_TEXT(kChannelId, MasterFrame::OnChannelChosen)
                                        EVT_BUTTON(kTestId, MasterFrame::OnTestChannel)
                                            EVT_TIMER(kTimerId, MasterFrame::OnTimer)
                                                EVT_HELP_RANGE(kSetDefaultsId, 115,
                                                               MasterFrame::OnHelp)
                                                    EVT_HELP_RANGE(kBufferLengthId, kDescriptionId,
                                                                   MasterFrame::OnHelp)
                                                        EVT_HELP_RANGE(wxID_OK, wxID_APPLY,
                                                                       MasterFrame::OnHelp)
                                                            EVT_CHAR_HOOK(MasterFrame::OnCharHook)
                                                                wxEND_EVENT_TABLE()

                                                                    MasterFrame::MasterFrame() {
    Application& app = application();
    SetExtraStyle(wxFRAME_EX_CONTEXTHELP);
    Create(nullptr, wxID_ANY, "Quenvaris - Speaker Layout", wxPoint(0, 0), wxSize(500, 600),
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxCLIP_CHILDREN, "frame");
    SetMinSize(wxSize(300, 300));
    SetIcons(appIcon());
    // The set holds a plain pointer to this frame, so the destructor has to take it out again.
    app.refreshClients.insert(this);

    wxPanel* outer = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 1, 0, 0);
    grid->AddGrowableRow(0);
    grid->AddGrowableCol(0);
    notebook = new wxNotebook(outer, kNotebookId, wxDefaultPosition, wxDefaultSize, 0, "notebook");
    wxPanel* pages[4];
    const char* const labels[4] = {"Layout", "Decoder", "Quenvaris", "About"};
    for (int i = 0; i < 4; ++i) {
        pages[i] = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
        notebook->AddPage(pages[i], labels[i]);
    }
    // The pages are filled only after they have been added to the notebook, and refreshControls
    // has to wait until the last page and the Apply button exist, because it writes to controls on
    // three pages and enables or disables that button.
    buildLayoutPage(pages[0]);
    buildDecoderPage(pages[1]);
    buildSettingsPage(pages[2]);
    buildAboutPage(pages[3]);
    grid->Add(notebook, 1, wxEXPAND | wxALL, 6);

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    // The Linux stand-in for the title bar's help button.
    row->Add(new wxContextHelpButton(outer), 0, wxLEFT | wxRIGHT, 6);
    // An empty panel with proportion 1 takes up the spare width and so pushes OK, Cancel and Apply
    // to the right edge.
    row->Add(new wxPanel(outer, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxTAB_TRAVERSAL | wxNO_BORDER),
             1, wxEXPAND);
    row->Add(new wxButton(outer, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "button"),
             0, wxRIGHT, 6);
    row->Add(new wxButton(outer, wxID_CANCEL, "Cancel", wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "button"),
             0, wxRIGHT, 6);
    applyButton = new wxButton(outer, wxID_APPLY, "Apply", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button");
    row->Add(applyButton, 0, wxRIGHT, 7);
    grid->Add(row, 0, wxEXPAND | wxBOTTOM, 6);
    outer->SetSizer(grid);

    // Called directly and not through refresh, which would also ask for a repaint. The
    // configuration is shown first and the controls are then read back, so the read finds filled
    // controls and not blank ones.
    refreshControls();
    stopTestTone();
    bool changed = false;
    bool methodChanged = false;
    readSettingsPage(changed);
    readGainAndMethod(changed, methodChanged);
    // The description below the method choice belongs to the selected method, so a method changed
    // by the read back needs a second pass over the controls.
    if (methodChanged)
        refresh();
    // From here on, events from the controls count as user input. Handlers that test updating
    // would otherwise go on ignoring them, so this has to follow the initial filling.
    updating = 0;

    timer = new wxTimer(this, kTimerId);
    // Fires every 2000 ms until the destructor stops it. OnTimer uses it both to redraw the layout
    // view and to look for messages to this instance.
    timer->Start(2000, wxTIMER_CONTINUOUS);
}

// The timer is stopped before it is deleted, so that it cannot fire into a frame being torn down.
// The application lookup sits in a try block because an exception that left a destructor would end
// the program.
MasterFrame::~MasterFrame() {
    if (timer != nullptr) {
        timer->Stop();
        delete timer;
    }
    stopTestTone();
    try {
        application().refreshClients.erase(this);
    } catch (const std::exception&) {
    }
}

void MasterFrame::buildLayoutPage(wxPanel* page) {
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticText(page, kLayoutId, "Layout", wxDefaultPosition, wxDefaultSize, 0,
                               "staticText"),
              0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    layoutChoice = new wxComboBox(page, kLayoutId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  0, nullptr, wxCB_READONLY, wxDefaultValidator, "comboBox");
    line->Add(layoutChoice, 1, wxALL, 4);
    // The list is filled once, while the page is built. layoutNames keeps the same names, and
    // refreshLayoutView later uses it to decide whether the current layout is one that can be
    // shown.
    fillLayoutChoice();
    top->Add(line, 0, wxEXPAND, 0);
    viewer = new vellgui::ViewerCanvas(page);
    top->Add(viewer, 1, wxEXPAND | wxALL, 4);
    wxFlexGridSizer* channels = new wxFlexGridSizer(1, 3, 0, 0);
    channels->AddGrowableCol(1);
    channels->Add(new wxStaticText(page, kChannelId, "Channel", wxDefaultPosition, wxDefaultSize, 0,
                                   "staticText"),
                  0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    channelChoice =
        new wxComboBox(page, kChannelId, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                       nullptr, wxCB_READONLY, wxDefaultValidator, "comboBox");
    channels->Add(channelChoice, 1, wxEXPAND | wxALL, 4);
    testButton = new wxButton(page, kTestId, "Test Channel", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    channels->Add(testButton, 0, wxEXPAND | wxALL, 4);
    top->Add(channels, 0, wxEXPAND, 0);
    page->SetSizer(top);
}

void MasterFrame::buildDecoderPage(wxPanel* page) {
    decoderSizer = new wxBoxSizer(wxVERTICAL);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 2, 0, 0);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(page, vellgui::GainControl::kId, "Volume", wxDefaultPosition,
                               wxDefaultSize, 0, "staticText"),
              0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    gainControl = new vellgui::GainControl(page, 1.0);
    // Whole decibels, which readGainAndMethod turns into a linear factor with 10^(d/20): -24 gives
    // about 0.063, 0 gives 1 and 12 gives about 3.98.
    gainControl->slider->SetRange(-24, 12);
    grid->Add(gainControl, 1, wxEXPAND | wxALL, 4);
    grid->Add(new wxStaticText(page, kMethodId, "Method", wxDefaultPosition, wxDefaultSize, 0,
                               "staticText"),
              0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    methodChoice =
        new wxComboBox(page, kMethodId, wxEmptyString, wxDefaultPosition, wxSize(200, -1), 0,
                       nullptr, wxCB_READONLY, wxDefaultValidator, "comboBox");
    grid->Add(methodChoice, 1, wxALL, 4);
    decoderSizer->Add(grid, 0, wxEXPAND, 0);
    methodDescription = new wxStaticText(page, kDescriptionId, wxEmptyString, wxDefaultPosition,
                                         wxDefaultSize, 0, "staticText");
    decoderSizer->Add(methodDescription, 1, wxEXPAND | wxALL, 4);
    decoderSizer->Add(new wxButton(page, kViewLogsId, "View Logs...", wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, "button"),
                      0, wxALL, 4);
    page->SetSizer(decoderSizer);
}

void MasterFrame::buildSettingsPage(wxPanel* page) {
    wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);
    wxFlexGridSizer* grid = new wxFlexGridSizer(5, 2, 8, 8);
    wxArrayString levels;
    for (const char* name : kLevelNames)
        levels.Add(name);
    // A local object is enough here, because a wxWidgets control keeps its own clone of the
    // validator it is given.
    const wxTextValidator numeric(wxFILTER_NUMERIC);
    // The grid has two columns and fills them in the order of the Add calls, so each label must be
    // followed at once by its control, or the later pairs shift by one cell.
    auto label = [&](int id, const char* caption) {
        grid->Add(
            new wxStaticText(page, id, caption, wxDefaultPosition, wxDefaultSize, 0, "staticText"),
            0, wxALIGN_CENTER_VERTICAL, 0);
    };
    label(kOrderId, "Spatialisation Quality");
    orderChoice = new wxComboBox(page, kOrderId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 levels, wxCB_READONLY, wxDefaultValidator, "comboBox");
    grid->Add(orderChoice, 0, 0, 0);
    label(kQualityId, "Processing Quality");
    qualityChoice =
        new wxComboBox(page, kQualityId, wxEmptyString, wxDefaultPosition, wxDefaultSize, levels,
                       wxCB_READONLY, wxDefaultValidator, "comboBox");
    grid->Add(qualityChoice, 0, 0, 0);
    label(kBufferCountId, "Default Buffer Count");
    bufferCountText = new wxTextCtrl(page, kBufferCountId, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, 0, numeric, "text");
    grid->Add(bufferCountText, 0, 0, 0);
    label(kBufferLengthId, "Default Buffer Length");
    bufferLengthText = new wxTextCtrl(page, kBufferLengthId, wxEmptyString, wxDefaultPosition,
                                      wxDefaultSize, 0, numeric, "text");
    grid->Add(bufferLengthText, 0, 0, 0);
    // An empty cell under the captions puts the Set Defaults button into the second column,
    // beneath the fields.
    grid->Add(0, 0);
    grid->Add(new wxButton(page, kSetDefaultsId, "Set Defaults", wxDefaultPosition, wxDefaultSize,
                           0, wxDefaultValidator, "button"),
              0, 0, 0);
    top->Add(grid, 1, wxEXPAND | wxALL, 4);
    page->SetSizer(top);
}

void MasterFrame::buildAboutPage(wxPanel* page) {
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    const std::string about =
        "Quenvaris - Speaker Layout v" + slib::versionToText(slib::productVersion()) + kAboutText;
    top->Add(new wxStaticText(page, wxID_STATIC, about, wxDefaultPosition, wxDefaultSize, 0,
                              "staticText"),
             1, wxEXPAND | wxALL, 4);
    wxBoxSizer* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticText(page, wxID_STATIC, "Quenvaris OpenAL Version", wxDefaultPosition,
                               wxDefaultSize, 0, "staticText"),
              0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    versionText = new wxTextCtrl(page, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_READONLY, wxDefaultValidator, "text");
    showRendererVersion();
    line->Add(versionText, 0, wxALL, 4);
    top->Add(line, 0, 0, 0);
    page->SetSizer(top);
}

// Shows the renderer's version in black when its major, minor and patch numbers equal this
// program's, and in red otherwise. A failed lookup is a normal case, shown as a red "Unknown", so
// it stops neither the page nor the frame from being built.
void MasterFrame::showRendererVersion() {
    std::string shown = "Unknown";
    wxColour colour(255, 0, 0);
    try {
        const slib::Version renderer = application().getRendererVersion();
        const slib::Version& own = slib::productVersion();
        shown = slib::versionToText(renderer);
        if (renderer.major == own.major && renderer.minor == own.minor &&
            renderer.patch == own.patch)
            colour = wxColour(0, 0, 0);
    } catch (...) {
        shown = "Unknown";
        colour = wxColour(255, 0, 0);
    }
    versionText->SetValue(shown);
    versionText->SetForegroundColour(colour);
}

// Compares the complete configurations and keeps no flag of its own, so undoing an edit by hand
// disables Apply again.
bool MasterFrame::configurationChanged() {
    Application& app = application();
    return app.editedConfiguration != app.savedConfiguration;
}

// Refills the controls with updating raised. Without that, setting the buffer count in
// refreshSettingsPage would send a text event, OnSettingChanged would read the page halfway
// through, and the length still showing in the next field would overwrite the new one. The counter
// is restored on an exception too, since one left above zero would make the frame ignore further
// input.
void MasterFrame::refresh() {
    ++updating;
    try {
        refreshControls();
    } catch (...) {
        --updating;
        throw;
    }
    --updating;
    Refresh(true);
}

// The order matters. refreshLayoutView may select another layout, and the decoder page takes its
// gain and methods from the current one. The Apply state comes last so that it reflects such a
// selection too.
void MasterFrame::refreshControls() {
    refreshLayoutView();
    refreshDecoderPage();
    refreshSettingsPage();
    applyButton->Enable(configurationChanged());
}

// Both flags start as false here because the two readers only ever set them to true. methodChanged
// implies changed.
void MasterFrame::readControls(bool& changed, bool& methodChanged) {
    stopTestTone();
    changed = false;
    methodChanged = false;
    readSettingsPage(changed);
    readGainAndMethod(changed, methodChanged);
}

// Offers a layout only if some conversion leads to it from a sound field, since otherwise nothing
// could decode to it. The inner loop stops at the first such conversion, and layoutNames keeps a
// name shared by several formats just once.
void MasterFrame::fillLayoutChoice() {
    Application& app = application();
    vell3::fl::FormatLibrarian& librarian = *app.librarian;
    layoutNames.clear();
    const bool xpFamily = slib::isWindowsXPFamily();
    const std::uint32_t formats = librarian.getFormatCount();
    const std::uint32_t conversions = librarian.getConversionCount();
    for (std::uint32_t i = 0; i < formats; ++i) {
        vell3::fl::Format f;
        librarian.getFormat(i, f);
        if (!offersLayoutFormat(f, xpFamily))
            continue;
        for (std::uint32_t c = 0; c < conversions; ++c) {
            vell3::fl::Conversion conversion;
            librarian.getConversion(c, conversion);
            // The cheap tag comparison comes first, so the source format is looked up only for
            // conversions that end at this layout.
            if (conversion.ToFormat == f.Tag && fromSoundField(librarian, conversion)) {
                layoutNames.insert(f.Name);
                break;
            }
        }
    }
    for (const std::string& name : layoutNames)
        layoutChoice->Append(slib::toWxString(name));
}

// Makes sure there is a layout to show, then updates the layout choice, the channel choice, the
// Test button and the 3-D view from it. Errors are reported here and the frame is asked to close;
// they do not reach the caller, so refreshControls still goes on to the other pages.
void MasterFrame::refreshLayoutView() {
    Application& app = application();
    ++updating;
    try {
        vell3::spk::LayoutPtr layout = app.findCurrentLayout();
        // A layout missing from the offered names is treated like no layout at all: one is
        // selected automatically and looked up again. The two checks below then tell a failed
        // selection from one whose name is still not in the list.
        if (!layout || layoutNames.count(layout->getName()) == 0) {
            vell3::autoselectLayout(app.frameworks, *app.librarian, app.editedConfiguration,
                                    app.log, true, "");
            layout = app.findCurrentLayout();
        }
        if (!layout)
            throw slib::BadDataException(
                "Unable to establish a speaker layout. Please check that audio is enabled in control panel.");
        if (layoutNames.count(layout->getName()) == 0)
            throw slib::BadDataException(
                "Unable to establish a speaker layout. Your format library may be corrupt. This can be fixed by "
                "reinstalling.");
        setChoiceText(layoutChoice, layout->getName());

        // Saved before the list is cleared, so that the user's channel survives the refill when
        // the layout has a speaker with the same label. Otherwise the choice is left without that
        // selection.
        const std::string remembered = text(channelChoice);
        channelChoice->Clear();
        // A blank first entry lets the user choose no channel. It also shifts the items by one
        // against the speakers, which is why selectedChannelIndex searches by label and does not
        // use the item number.
        channelChoice->Append(wxEmptyString);
        std::vector<vellgui::ViewerCanvas::Speaker> records;
        bool found = false;
        const vell3::spk::SpeakerSet& speakers = layout->speakers();
        for (std::uint32_t i = 0; i < speakers.getCount(); ++i) {
            const vell3::spk::Speaker& speaker = speakers[i];
            channelChoice->Append(slib::toWxString(speaker.Label));
            hcml::Vect3D at = speaker.Location;
            // When the set discards distance, only the direction is drawn: a speaker at (0, 3, 4)
            // moves to (0, 0.6, 0.8). The change is made to the local copy, so the layout keeps
            // its stored position.
            if (speakers.DiscardDistance)
                at.normalise();
            records.push_back(vellgui::ViewerCanvas::Speaker{
                at.x, at.y, at.z, speaker.Type, speaker.Role != vell3::ChannelRole::Inactive});
            if (speaker.Label == remembered)
                found = true;
        }
        if (found)
            setChoiceText(channelChoice, remembered);
        // Has to follow the refill and the restored selection, because it works from the text now
        // in the channel choice.
        const int index = selectedChannelIndex();
        testButton->Enable(index >= 0);
        {
            // The records and the selected index are replaced under one lock, so code that takes
            // the same mutex cannot see an index that belongs to the previous list of speakers.
            // The records are built beforehand to keep the lock short.
            slib::MutexLock lock(viewer->mutex);
            viewer->speakers = records;
            viewer->selected = index;
        }
    } catch (const std::exception& e) {
        vellgui::showError(e);
        Close(false);
    }
    --updating;
}

// Lists the methods that can decode a sound field to the current layout's format, leaving out
// conversions marked Private. Without a layout the page stays as it is, which is the case after
// refreshLayoutView has failed.
void MasterFrame::refreshDecoderPage() {
    Application& app = application();
    const vell3::spk::LayoutPtr layout = app.findCurrentLayout();
    if (!layout)
        return;
    vell3::fl::FormatLibrarian& librarian = *app.librarian;
    gainControl->SetGain(static_cast<double>(layout->channels().Gain));
    vell3::fl::Format f;
    librarian.getFormat(librarian.findFormatByName(layout->Format), f);
    methodTags.clear();
    std::string selectedName;
    std::string description;
    const std::uint32_t conversions = librarian.getConversionCount();
    for (std::uint32_t c = 0; c < conversions; ++c) {
        vell3::fl::Conversion conversion;
        librarian.getConversion(c, conversion);
        if (conversion.ToFormat != f.Tag || conversion.Priority == vell3::fl::Private ||
            !fromSoundField(librarian, conversion))
            continue;
        vell3::fl::Method m;
        librarian.getMethod(librarian.findMethod(conversion.Method), m);
        // Maps the name on display to the tag that the layout stores, and readGainAndMethod uses
        // it in the other direction. If two methods share a name, the later one supplies the tag.
        methodTags[m.Name] = m.Tag;
        if (m.Tag == layout->Method) {
            selectedName = m.Name;
            description = m.Writeup;
        }
    }
    methodChoice->Clear();
    for (const auto& entry : methodTags)
        methodChoice->Append(slib::toWxString(entry.first));
    if (!selectedName.empty())
        setChoiceText(methodChoice, selectedName);
    // Wrap breaks the text that is already in the label, so the label is set first. The 8 pixels
    // are the two borders of 4, and the sizer is laid out last because wrapping can change the
    // height.
    methodDescription->SetLabel(slib::toWxString(description));
    methodDescription->Wrap(methodDescription->GetParent()->GetClientSize().GetWidth() - 8);
    decoderSizer->Layout();
}

// Writes the slider and the method choice into the current layout. It sets a flag only where a
// value really changed, and never clears one, so flags already set by readSettingsPage survive.
void MasterFrame::readGainAndMethod(bool& changed, bool& methodChanged) {
    const vell3::spk::LayoutPtr layout = application().findCurrentLayout();
    if (!layout)
        return;
    const int d = gainControl->slider->GetValue();
    const float g = static_cast<float>(std::pow(10.0, d * 0.05));
    // A stored gain that the slider cannot show (between whole dB steps, or
    // outside its range) stays as it is until the user moves the slider.
    const int shown =
        std::max(gainControl->slider->GetMin(),
                 std::min(gainControl->slider->GetMax(),
                          vellgui::GainControl::nearestDecibels(layout->channels().Gain)));
    // Both tests are needed. For a stored gain of 10, which is 20 dB, the slider stands at its
    // maximum of 12 and shown is also 12. The computed factor of about 3.98 differs from the
    // stored one, but since d equals shown the gain of 10 is kept.
    if (g != layout->channels().Gain && d != shown) {
        layout->channels().Gain = g;
        changed = true;
    }
    const std::string name = text(methodChoice);
    if (name.empty())
        return;
    const auto entry = methodTags.find(name);
    const std::string tag = entry == methodTags.end() ? std::string() : entry->second;
    // A name missing from methodTags gives an empty tag, which is ignored, so the layout never
    // receives a method that was not listed for it.
    if (!tag.empty() && tag != layout->Method) {
        layout->Method = tag;
        changed = true;
        methodChanged = true;
    }
}

void MasterFrame::refreshSettingsPage() {
    const vell3::QuorlConfig& engine = application().editedConfiguration.Engine;
    // Order 1 to 4 maps to index 0 to 3, so 3 is shown as "High". An order outside that range
    // leaves the selection alone rather than reading past the array.
    if (engine.Order >= 1 && engine.Order <= 4)
        setChoiceText(orderChoice, kLevelNames[engine.Order - 1]);
    const int preset = currentPreset(engine);
    // Settings that match no preset give 4, which has no name, so the quality choice is not
    // touched.
    if (preset < 4)
        setChoiceText(qualityChoice, kLevelNames[preset]);
    bufferCountText->SetValue(unsignedText(engine.SuggestedBufferCount));
    bufferLengthText->SetValue(unsignedText(engine.SuggestedBufferLength));
}

// Takes over only the values that differ from the engine's. A choice without a known level and a
// number too large for an int leave their setting as it was, while a buffer field without leading
// digits is read as 0.
void MasterFrame::readSettingsPage(bool& changed) {
    vell3::QuorlConfig& engine = application().editedConfiguration.Engine;
    const int order = levelOf(text(orderChoice));
    if (order < 4 && order + 1 != engine.Order) {
        engine.Order = order + 1;
        changed = true;
    }
    const int preset = levelOf(text(qualityChoice));
    // Compared with the preset in effect, so that reading the page for some other reason, such as
    // an edited buffer count, does not apply the same preset again.
    if (preset < 4 && preset != currentPreset(engine)) {
        engine.setProcessingQuality(preset);
        changed = true;
    }
    const std::optional<int> count = textToInteger(slib::fromWxString(bufferCountText->GetValue()));
    if (count && static_cast<unsigned int>(*count) != engine.SuggestedBufferCount) {
        engine.SuggestedBufferCount = static_cast<unsigned int>(*count);
        changed = true;
    }
    const std::optional<int> length =
        textToInteger(slib::fromWxString(bufferLengthText->GetValue()));
    if (length && static_cast<unsigned int>(*length) != engine.SuggestedBufferLength) {
        engine.SuggestedBufferLength = static_cast<unsigned int>(*length);
        changed = true;
    }
}

// Returns the position of the first speaker whose label is the chosen text, or -1 when there is no
// layout or no match. Speakers with equal labels therefore cannot be told apart here.
int MasterFrame::selectedChannelIndex() {
    const vell3::spk::LayoutPtr layout = application().findCurrentLayout();
    if (!layout)
        return -1;
    const std::string chosen = text(channelChoice);
    const vell3::spk::SpeakerSet& speakers = layout->speakers();
    for (std::uint32_t i = 0; i < speakers.getCount(); ++i)
        if (speakers[i].Label == chosen)
            return static_cast<int>(i);
    return -1;
}

void MasterFrame::stopTestTone() { player.reset(); }

// Plays a tone on one channel of the current layout and throws BadDataException when the layout,
// channel, device or channel name does not work out. The old tone is stopped first, so it stays
// off even when the new one fails. The index comes from the speaker list and is used unchanged in
// the channel setup, so the two must be in the same order.
void MasterFrame::playTestTone(int index) {
    stopTestTone();
    Application& app = application();
    const vell3::spk::LayoutPtr layout = app.findCurrentLayout();
    if (!layout)
        throw slib::BadDataException("Invalid layout.");
    const vell3::spk::ChannelSetup& setup = layout->channels();
    if (index < 0 || static_cast<std::uint32_t>(index) >= setup.getCount())
        throw slib::BadDataException("Invalid channel number.");
    const std::string name = setup[static_cast<std::uint32_t>(index)].PipePlaybackChannel;
    const double gain = testToneGain(setup.Gain, setup[static_cast<std::uint32_t>(index)].Gain);
    const audiopipe::DevicePtr device =
        audiopipe::findFrameworkDevice(app.frameworks, setup.PipeFramework, setup.PipeDevice);
    if (!device)
        throw slib::BadDataException(
            "Device '" + setup.PipeDevice + "' ('" + setup.PipeFramework +
            "') was not available. If you configured your settings using the advanced "
            "edition of the software, you may wish to reconfigure them there.");
    // Marks which of the device's playback channels to open. The loose name match could fit none
    // or several of them, and either case is refused below, so the tone comes from exactly one
    // output.
    std::vector<bool> playback;
    int matches = 0;
    for (std::int32_t c = 0; c < device->getPlaybackChannelCount(); ++c) {
        const bool match = slib::namesMatchLoosely(device->getPlaybackChannelName(c), name);
        playback.push_back(match);
        matches += match ? 1 : 0;
    }
    if (matches != 1)
        throw slib::BadDataException("Invalid channel name ('" + name + "').");
    // One false entry for each recording channel, so none is opened. The lower limit of 0 keeps a
    // negative count from turning into a huge size in the cast.
    const std::vector<bool> recording(
        static_cast<std::size_t>(std::max(0, device->getRecordingChannelCount())), false);
    // The pipe is opened before the log line and the player, so an exception while opening leaves
    // neither a message about a tone nor a player behind.
    PipePtr pipe(device->openPipe(&app.log, 48000.0, 2048, 4, playback, recording));
    app.log.log("Playing test tone.", false);
    player = slib::SmartPtr<PlayerThread, slib::ThreadsafeCounter>(new PlayerThread(pipe, gain));
}

void MasterFrame::showHelpTip(const std::string& tip) {
    if (helpShown != nullptr) {
        helpShown(tip);
        return;
    }
    // Not kept or deleted here, since a wxTipWindow closes and destroys itself when it is
    // dismissed.
    new wxTipWindow(this, slib::toWxString(tip), 400);
}

// The null tests are for paint and size events that arrive while the constructor is still building
// the window. Page 0 is the layout page, and nothing is drawn while another page covers it.
void MasterFrame::renderViewIfShown() {
    if (notebook != nullptr && viewer != nullptr && notebook->GetSelection() == 0)
        viewer->render(true);
}

void MasterFrame::OnExitCommand(wxCommandEvent&) {
    try {
        stopTestTone();
        Close(false);
    } catch (const std::exception& e) {
        vellgui::showError(e);
    }
}

void MasterFrame::OnPaint(wxPaintEvent& event) {
    // Passes the event on to the default handling, which wxWidgets requires of a paint handler
    // that creates no paint device context itself.
    event.Skip();
    try {
        renderViewIfShown();
    } catch (const std::exception& e) {
        vellgui::showError(e);
    }
}

void MasterFrame::OnSize(wxSizeEvent& event) {
    event.Skip();
    try {
        if (notebook == nullptr)
            return;
        renderViewIfShown();
    } catch (const std::exception& e) {
        vellgui::showError(e);
    }
}

void MasterFrame::OnPageChanged(wxBookCtrlEvent& event) {
    try {
        // Asks the event for the new page, because on some platforms the notebook may still report
        // the old one at this moment. The updating test ignores page changes during construction.
        if (updating == 0 && event.GetSelection() == 0 && viewer != nullptr)
            viewer->render(true);
    } catch (const std::exception& e) {
        vellgui::showError(e);
    }
}

// Any event that gets here stops the test tone, even one caused by a refresh, because the stop
// comes before the updating test. A new method needs a full refresh for its description, whereas
// other changes only affect the Apply button.
void MasterFrame::OnSettingChanged(wxCommandEvent&) {
    try {
        stopTestTone();
        if (updating > 0)
            return;
        bool changed = false;
        bool methodChanged = false;
        readControls(changed, methodChanged);
        if (changed) {
            if (methodChanged)
                application().refreshAll();
            applyButton->Enable(configurationChanged());
        }
    } catch (const std::exception& e) {
        vellgui::showError(e);
    }
}

void MasterFrame::OnDialogButton(wxCommandEvent& event) {
    try {
        stopTestTone();
        switch (event.GetId()) {
        case wxID_OK:
            // The window closes only if the configuration was applied; otherwise it stays open
            // with the edits still in it. The Apply button ignores this result and compares the
            // configurations again instead.
            if (application().applyConfiguration())
                Close(false);
            break;
        case wxID_CANCEL:
            Close(false);
            break;
        case wxID_APPLY:
            application().applyConfiguration();
            applyButton->Enable(configurationChanged());
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        vellgui::showError(e);
    }
}

void MasterFrame::OnViewLogs(wxCommandEvent&) {
    try {
        vellgui::RegistryLogDialog* dialog = new vellgui::RegistryLogDialog();
        dialog->ShowModal();
        dialog->Destroy();
    } catch (const std::exception& e) {
        vellgui::showError(e);
    }
}

void MasterFrame::OnSetDefaults(wxCommandEvent&) {
    try {
        Application& app = application();
        // Changes only the engine part of the edited configuration, so the layout and its gain
        // stay, and the saved configuration is not altered until OK or Apply.
        app.editedConfiguration.Engine.autoselect(app.log);
        app.refreshAll();
    } catch (const std::exception& e) {
        vellgui::showError(e);
    }
}

// Switches the edited configuration to the chosen layout in steps that can each fail: look up the
// format, set the system speaker layout, select a matching layout and validate it. Refusals and
// errors put the choice back to SelectedName, so the control does not go on showing a layout that
// was not taken.
void MasterFrame::OnLayoutChosen(wxCommandEvent&) {
    Application* app = nullptr;
    try {
        app = &application();
        stopTestTone();
        if (updating > 0)
            return;
        Refresh(true);
        const std::string name = text(layoutChoice);
        // Choosing the current layout again ends here, before the system speaker setting is
        // touched or anything is selected anew.
        if (name == app->editedConfiguration.SelectedName)
            return;
        try {
            vell3::fl::FormatLibrarian& librarian = *app->librarian;
            vell3::fl::Format f;
            librarian.getFormat(librarian.findFormatByName(name), f);
            if (f.FormatFamily == 0)
                throw slib::BadDataException(
                    "The database of formats that your software is using does not appear to set up correctly for "
                    "this format [family not set]. You may need to reinstall.");
            // A false result ends the change without an error message; only the choice is put
            // back. This comes before the automatic selection, so the edited configuration has not
            // been altered by then.
            if (!app->setWindowsSpeakerLayout(f.FormatFamily, false)) {
                setChoiceText(layoutChoice, app->editedConfiguration.SelectedName);
                return;
            }
            vell3::autoselectLayout(app->frameworks, librarian, app->editedConfiguration, app->log,
                                    false, f.Name);
            // The first selection is made with the flag false. If its result does not validate,
            // the selection is repeated for the same format with the flag true and checked again.
            // An exception from that second check goes to the handler below, which shows it.
            try {
                vell3::validateLayout(librarian, app->editedConfiguration, app->frameworks);
            } catch (const std::exception&) {
                vell3::autoselectLayout(app->frameworks, librarian, app->editedConfiguration,
                                        app->log, true, f.Name);
                app->validateLayout();
            }
            app->refreshAll();
        } catch (const std::exception& e) {
            vellgui::showError(e);
            // Putting the choice back has its own try block, so that a failure here is shown as
            // well and the repaint after it still takes place.
            try {
                setChoiceText(layoutChoice, app->editedConfiguration.SelectedName);
            } catch (const std::exception& second) {
                vellgui::showError(second);
            }
            Refresh(true);
        }
    } catch (const std::exception& e) {
        vellgui::showError(e);
    }
}

void MasterFrame::OnChannelChosen(wxCommandEvent&) {
    try {
        // Essential here, because refreshLayoutView clears and refills the very control that sends
        // this event. Without the test, the events from the refill could call this handler again
        // from within itself.
        if (updating > 0)
            return;
        refreshLayoutView();
        Refresh(true);
        renderViewIfShown();
    } catch (const std::exception& e) {
        vellgui::showError(e);
        Refresh(true);
    }
}

void MasterFrame::OnTestChannel(wxCommandEvent&) {
    try {
        stopTestTone();
        // With the blank entry chosen this is -1, and the handler ends after stopping whatever
        // tone was playing.
        const int index = selectedChannelIndex();
        if (index >= 0)
            playTestTone(index);
    } catch (const std::exception& e) {
        vellgui::showError(e);
        Refresh(true);
    }
}

void MasterFrame::OnHelp(wxHelpEvent& event) {
    try {
        const std::string tip = helpText(event.GetId());
        if (!tip.empty())
            showHelpTip(tip);
    } catch (const std::exception& e) {
        vellgui::showError(e);
    }
}

void MasterFrame::OnCharHook(wxKeyEvent& event) {
    // F1 asks for the tip of the focused control, as the title-bar help
    // button would on the system the program was first made for.
    wxWindow* focus = wxWindow::FindFocus();
    // Other keys have to be skipped: a character hook event that is handled but not skipped would
    // keep ordinary typing from reaching the controls.
    if (event.GetKeyCode() != WXK_F1 || focus == nullptr) {
        event.Skip();
        return;
    }
    // A combo box's entry or a slider's inner window may hold the focus:
    // walk up to the first window with an id that has a tip.
    for (wxWindow* w = focus; w != nullptr && w != this; w = w->GetParent()) {
        if (!helpText(w->GetId()).empty()) {
            wxHelpEvent help(wxEVT_HELP, w->GetId(), wxGetMousePosition(),
                             wxHelpEvent::Origin_Keyboard);
            help.SetEventObject(w);
            // Sent to the control and not straight to OnHelp. A help event is a command event, so
            // it travels up through the parents to the frame's event table, just as one from the
            // help button does.
            w->GetEventHandler()->ProcessEvent(help);
            return;
        }
    }
}

// The two jobs have separate try blocks, so a failed redraw does not keep a message from being
// collected. Errors are dropped silently, because a lasting one would otherwise bring up a message
// box every two seconds.
void MasterFrame::OnTimer(wxTimerEvent&) {
    try {
        renderViewIfShown();
    } catch (...) {
    }
    try {
        std::string message;
        Application& app = application();
        // takeMessage is called only when there is a single-instance object. The text "Front"
        // brings this window forward, and any other message is taken and ignored.
        if (app.singleInstance && app.singleInstance->takeMessage(message) && message == "Front")
            Raise();
    } catch (...) {
    }
}

}  // namespace roomtune
