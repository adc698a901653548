#pragma once
// The layout program's application object: everything that lives longer
// than a window (the log, the format library, the DirectSound framework, the
// saved and edited configurations, the single-instance guard, the speaker
// setting to leave behind on exit) and the start-up, report and exit paths.
//
// The program meets the driver only through the settings store (the
// configuration document, the library path) and the OpenAL router (the
// version query).
//
// Threads: GUI thread only. One object per process; application() reaches it.

#include <cstdint>
#include <set>
#include <string>

#include <wx/app.h>

#include "app/roomtune/refresh_client.h"
#include "pipe/directsound/adaptive_direct_sound_framework.h"
#include "slib/registry_log.h"
#include "slib/single_instance.h"
#include "slib/smart_ptr.h"
#include "slib/version.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/config/configuration.h"
#include "vell3core/fl/processing_format_librarian.h"
#include "vell3core/decoder/layout_selection.h"

namespace roomtune {

class Application : public wxApp {
public:
    // Builds the members with their defaults and becomes application().
    Application();
    ~Application() override;

    // The start-up: out-of-memory handler, single-instance guard ("Layout",
    // message "Front"), command line (flag "r"), format library, DirectSound
    // framework, remembered speaker setting, configuration; then the report
    // and exit(0) for -r, else the main window. False (the program ends)
    // for a second instance (silently) or after an error box.
    bool OnInit() override;
    // Puts the remembered speaker setting back when the current one differs
    // and the remembered one is known. 0, or 1 after an error box.
    int OnExit() override;

    void loadFormatLibrary();
    void createAudioFramework();
    // Saved and edited configurations from the settings store, the "User
    // Mode" question, layout autoselection and validation.
    void readConfiguration();
    // Stores the edited configuration and makes it the saved one; false
    // (nothing stored) when the speaker setting the layout needs was refused.
    // Throws BadStateException "Failed to store the configuration." when the
    // settings store refuses the write.
    bool applyConfiguration();
    // The first layout of the edited configuration named SelectedName, or
    // empty.
    vell3::spk::LayoutPtr findCurrentLayout();
    // vell3::validateLayout on the edited configuration; throws its failure.
    void validateLayout();
    // Changes the speaker setting to standard format `format` (1-9); true on
    // success (remembered for exit when `remember`), false after explaining
    // a refusal in the "Change Windows Speaker Layout" box.
    bool setWindowsSpeakerLayout(std::int32_t format, bool remember);
    std::string layoutDeniedMessage(std::int32_t requested);
    // The driver's version through the OpenAL router; BadStateException
    // "Failed to establish Quenvaris version. You may need to reinstall."
    slib::Version getRendererVersion();
    // The report of -r on standard output (see printReport in the .cc).
    void printReport();
    // refresh on every registered client, in set order.
    void refreshAll();

    // How the program ends at once (report, declined "User Mode"); a test
    // installs its own to observe the end. Returns the previous one.
    using QuickExit = void (*)(int status);
    static QuickExit setQuickExit(QuickExit function);

    vell3::aspace::BasicAcousticFactory acousticFactory;
    slib::RegistryLog log;
    vell3::FrameworkList frameworks;
    std::set<RefreshClient*> refreshClients;
    vell3::fl::FormatLibrarianPtr librarian;
    audiopipe::FrameworkPtr directSound;
    std::int32_t rememberedSetting = 0;
    vell3::Configuration savedConfiguration;
    vell3::Configuration editedConfiguration;
    slib::SmartPtr<slib::SingleInstance, slib::ThreadsafeCounter> singleInstance;

private:
    audiopipe::directsound::AdaptiveDirectSoundFramework& directSoundFramework();
    void createMainWindow();
};

// The one application object (set by its constructor).
Application& application();

// The texts of the program's own messages.
inline constexpr const char* kUserModeQuestion =
    "Using this configuration tool will change your 3D sound settings to 'user mode'. Currently they are set to "
    "'advanced mode'. Making this change may alter some of your settings and will put some settings under "
    "automatic control. Do you wish to proceed?";
inline constexpr const char* kVersionUnknownMessage =
    "Failed to establish Quenvaris version. You may need to reinstall.";

}  // namespace roomtune
