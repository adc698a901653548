/*
 * Runs the layout program from start-up to exit and holds the state its windows work on. OnInit
 * loads the format library before readConfiguration, because autoselection and validation need the
 * librarian and the frameworks. Edits gather in editedConfiguration, and applyConfiguration
 * changes the Windows speaker setting, stores the document and then copies it to
 * savedConfiguration. rememberedSetting links the two ends of a run: it is read at start-up,
 * updated by setWindowsSpeakerLayout and compared in OnExit. The report path ends through the
 * replaceable quick exit instead of opening a window.
 */
#include "app/roomtune/application.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

#include <wx/defs.h>

#include "app/roomtune/command_line_arguments.h"
#include "app/roomtune/format_library_chooser.h"
#include "app/roomtune/master_frame.h"
#include "gui/dialogs.h"
#include "gui/show_error.h"
#include "pipe/directsound/direct_sound_exception.h"
#include "platform/openal/openal_router.h"
#include "slib/command_line.h"
#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/out_of_memory_handler.h"
#include "slib/registry_store.h"
#include "slib/standard_format.h"
#include "slib/sxml.h"
#include "vell3core/config/configuration_xml.h"
#include "vell3core/decoder/decoder_preparation.h"
#include "vell3core/fl/format.h"
#include "vell3core/fl/layout_names.h"

namespace roomtune {

namespace {

Application* current = nullptr;

// std::_Exit runs no destructors or atexit handlers and need not flush open streams, so the output
// is flushed by hand first. OnExit and ~Application are skipped as well, so nothing puts the
// remembered speaker setting back on this path.
[[noreturn]] void endProcessNow(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

// Returns a reference to the one static pointer, which lets setQuickExit assign through it while
// endNow calls through it.
Application::QuickExit& quickExit() {
    static Application::QuickExit function = &endProcessNow;
    return function;
}

// Ends the process through the installed function; a test's function may
// return or throw instead.
void endNow(int status) { quickExit()(status); }

// The compact document text of a configuration element.
std::string documentText(const vell3::Configuration& configuration) {
    std::unique_ptr<slib::SXMLNode> element(configuration.write());
    return element->toText(0);
}

}  // namespace

Application& application() {
    if (current == nullptr)
        throw slib::BadStateException("The application object does not exist.");
    return *current;
}

// Passing null brings endProcessNow back, so the stored pointer is never null when endNow calls
// it.
Application::QuickExit Application::setQuickExit(QuickExit function) {
    const QuickExit previous = quickExit();
    quickExit() = function != nullptr ? function : &endProcessNow;
    return previous;
}

Application::Application() : log("Corvane", "Quenvaris - Speaker Layout") { current = this; }

Application::~Application() {
    // Reverse order of the members, as the program's close describes: guard,
    // configurations, DirectSound framework, librarian (which may save), the
    // rest with the object.
    singleInstance.reset();
    directSound.reset();
    // The list holds a second reference to the framework that directSound named, so the framework
    // can go only once both are released.
    frameworks.clear();
    librarian.reset();
    if (current == this)
        current = nullptr;
}

bool Application::OnInit() {
    try {
        slib::installOutOfMemoryHandler();
        singleInstance = slib::SmartPtr<slib::SingleInstance, slib::ThreadsafeCounter>(
            new slib::SingleInstance("Layout", "Front"));
        const CommandLineArguments arguments = commandLineArguments(argc, argv);
        const slib::CommandLine commandLine =
            slib::parseCommandLine(arguments.count(), arguments.argv(), "r", "");
        loadFormatLibrary();
        createAudioFramework();
        // Read before readConfiguration and before a window can change the setting, so that OnExit
        // knows what to put back.
        rememberedSetting =
            audiopipe::directsound::AdaptiveDirectSoundFramework::getSpeakerConfig();
        readConfiguration();
        if (commandLine.options.count('r') != 0) {
            printReport();
            endNow(0);
            // Reached only when an installed function returns; false then still keeps the main
            // window from opening.
            return false;
        }
        createMainWindow();
        return true;
    } catch (const slib::SingleInstanceAlreadyRunning&) {
        return false;
    } catch (const std::exception& e) {
        vellgui::showError(e);
        return false;
    }
}

void Application::createMainWindow() {
    MasterFrame* frame = new MasterFrame();
    SetTopWindow(frame);
    frame->Centre(wxBOTH);
    frame->Show(true);
}

int Application::OnExit() {
    try {
        const std::int32_t now =
            audiopipe::directsound::AdaptiveDirectSoundFramework::getSpeakerConfig();
        // A remembered value of 0 counts as unknown and is not written. With 4 remembered and 6
        // current, 4 is set again; with 6 and 6 nothing happens.
        if (now != rememberedSetting && rememberedSetting != 0) {
            try {
                // A refusal is dropped here, so the exit still returns 0.
                directSoundFramework().setSpeakerConfig(rememberedSetting);
            } catch (const audiopipe::directsound::LayoutDeniedException&) {
            }
        }
        return 0;
    } catch (const std::exception& e) {
        vellgui::showError(e);
        return 1;
    }
}

void Application::loadFormatLibrary() { librarian = chooseFormatLibrary(acousticFactory, log); }

void Application::createAudioFramework() {
    directSound =
        audiopipe::FrameworkPtr(new audiopipe::directsound::AdaptiveDirectSoundFramework(&log));
    frameworks.push_back(directSound);
}

audiopipe::directsound::AdaptiveDirectSoundFramework& Application::directSoundFramework() {
    // The cast gives null both for an empty pointer and for a framework of another type, so one
    // test covers both.
    auto* framework =
        dynamic_cast<audiopipe::directsound::AdaptiveDirectSoundFramework*>(directSound.get());
    if (framework == nullptr)
        throw slib::BadStateException("The DirectSound framework does not exist.");
    return *framework;
}

void Application::readConfiguration() {
    const std::string text =
        slib::RegistryStore("Corvane", 0).read(vell3::configurationValuePath, "");
    // Without a stored document savedConfiguration is left as it was; it is replaced only after a
    // complete read, so a document that fails partway does not reach it.
    if (text.empty()) {
        editedConfiguration.setDefaultsWithAutoselect(log);
    } else {
        try {
            const slib::SXMLNode node(text);
            editedConfiguration.read(node);
            savedConfiguration = editedConfiguration;
        } catch (const std::exception& e) {
            log.log(std::string("Failed to read configuration: ") + e.what(), true);
            editedConfiguration.setDefaultsWithAutoselect(log);
        }
    }

    if (!editedConfiguration.UseDirectSoundAutoselect) {
        vellgui::DialogRequest request;
        request.caption = "User Mode";
        request.text = kUserModeQuestion;
        request.style = wxOK | wxCANCEL;
        if (vellgui::showDialog(request).button != wxOK) {
            endNow(0);
            // Needed for a quick exit that returns: the exception leaves the method before the
            // flag is changed, and OnInit turns it into a false result.
            throw slib::BadStateException("The program was asked to end.");
        }
        editedConfiguration.UseDirectSoundAutoselect = true;
    }

    vell3::autoselectLayout(frameworks, *librarian, editedConfiguration, log, false, "");
    try {
        vell3::validateLayout(*librarian, editedConfiguration, frameworks);
    } catch (const std::exception& invalid) {
        // Validation signals failure by throwing. The reason is kept for the log line, written
        // only if the second autoselection, which passes true where the first passed false,
        // succeeds.
        const std::string reason = invalid.what();
        try {
            vell3::autoselectLayout(frameworks, *librarian, editedConfiguration, log, true, "");
            log.log("Layout set because: " + reason, false);
        } catch (const std::exception& e) {
            vellgui::showError(e);
        }
    }
}

bool Application::applyConfiguration() {
    const std::string text = documentText(editedConfiguration);
    const vell3::spk::LayoutPtr layout = findCurrentLayout();
    // The speaker setting comes before the store, so a refusal returns with the stored document
    // and savedConfiguration unchanged. No layout, an empty Format or a FormatFamily of 0 skips
    // this step and the document is still written.
    if (layout && !layout->Format.empty()) {
        vell3::fl::Format format;
        librarian->getFormat(librarian->findFormatByName(layout->Format), format);
        if (format.FormatFamily != 0 && !setWindowsSpeakerLayout(format.FormatFamily, true))
            return false;
    }
    if (!vell3::writeConfigurationXml(text))
        throw slib::BadStateException("Failed to store the configuration.");
    savedConfiguration = editedConfiguration;
    return true;
}

vell3::spk::LayoutPtr Application::findCurrentLayout() {
    for (std::uint32_t i = 0; i < editedConfiguration.getCount(); ++i) {
        if (editedConfiguration[i]->getName() == editedConfiguration.SelectedName)
            return editedConfiguration[i];
    }
    return vell3::spk::LayoutPtr();
}

void Application::validateLayout() {
    vell3::validateLayout(*librarian, editedConfiguration, frameworks);
}

bool Application::setWindowsSpeakerLayout(std::int32_t format, bool remember) {
    try {
        directSoundFramework().setSpeakerConfig(format);
    } catch (const audiopipe::directsound::LayoutDeniedException&) {
        vellgui::DialogRequest request;
        request.caption = "Change Windows Speaker Layout";
        request.text = layoutDeniedMessage(format);
        request.style = wxOK | wxICON_INFORMATION;
        vellgui::showDialog(request);
        return false;
    }
    // Updated only after the change succeeded. If 4 was remembered and format 6 is set, remember =
    // true makes 6 the value OnExit compares with, while false leaves 4 to be set again at exit.
    if (remember)
        rememberedSetting = format;
    return true;
}

std::string Application::layoutDeniedMessage(std::int32_t requested) {
    const std::int32_t now =
        audiopipe::directsound::AdaptiveDirectSoundFramework::getSpeakerConfig();
    const std::string currentName = slib::standardFormatDisplayName(now);
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text
        << "You cannot change to this Quenvaris layout without changing your Windows speaker layout.\n\n"
           "Currently, your Windows speaker layout is set to '"
        << currentName << "' and it would need to be changed to '"
        << slib::standardFormatDisplayName(requested) << "' using Windows Control Panel. ";
    // The current or the requested format is enough to bring in a note, and the two notes are
    // independent: now = 6 with requested = 8 adds both.
    if (now == 6 || now == 7 || requested == 6 || requested == 7)
        text
            << " Windows may support two versions of 5.1. The 'ITU' version has the surround speakers to the side, "
               "whereas the other has them to the back.";
    if (now == 8 || now == 9 || requested == 8 || requested == 9)
        text
            << " Windows may support two versions of 7.1. The 'Wide' version has five front speakers, whereas the "
               "other has three.";
    std::set<std::string> names;
    // The set gives the names sorted and without duplicates; when it stays empty the whole section
    // is left out.
    vell3::fl::findLayoutNamesByFamily(*librarian, now, names);
    if (!names.empty()) {
        text << "\n\nUsing your current Windows speaker layout ('" << currentName
             << "'), the following Quenvaris layouts are available:\n\n";
        for (const std::string& name : names)
            text << '\t' << name << "\n";
        text
            << "\nQuenvaris layouts with the ending '(Compat.)' are the same as the equivalent layout without the "
               "ending, except they are modified to be compatible with a different Windows speaker layout.";
    }
    text
        << "\n\nWindows speaker layout settings are found in the 'Sound' section of Windows Control panel. On "
           "Windows Vista or later, select your current playback device and click 'Configure'. You may need to "
           "restart this program after making changes.";
    return text.str();
}

slib::Version Application::getRendererVersion() {
    platform::openal::Router router;
    void* device = router.openDevice("Quenvaris");
    if (device != nullptr) {
        using GetVersion = void (*)(int*, int*, int*);
        // The cast is unchecked, so GetVersion must match the signature of the function behind
        // this name. A null address means the driver offers no such function, and the device is
        // closed before the throw.
        auto getVersion =
            reinterpret_cast<GetVersion>(router.getProcAddress(device, "qvsGetVersion"));
        if (getVersion != nullptr) {
            int major = 0;
            int minor = 0;
            int patch = 0;
            getVersion(&major, &minor, &patch);
            router.closeDevice(device);
            return slib::Version{major, minor, patch, ""};
        }
        router.closeDevice(device);
    }
    throw slib::BadStateException(kVersionUnknownMessage);
}

// The decoder exactly as the driver would prepare it for the stored layout,
// described on standard output. The pipe is closed (its name kept) before
// the configuration is applied, since applying may change the speaker
// setting and so drop the devices.
void Application::printReport() {
    slib::Log plain;
    vell3::PreparedDecoder prepared;
    const bool changed = vell3::prepareDecoder(*librarian, plain, editedConfiguration, frameworks,
                                               plain, 1.0, prepared);
    const std::string pipeName = prepared.pipe->getName();
    prepared.pipe.reset();
    if (changed)
        applyConfiguration();

    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "Pipe: " << pipeName << "\nChannels: " << prepared.transform.filters.getCols()
         << "\nConversion: " << vell3::fl::Conversion::describe(prepared.conversion) << "\n";
    // The filter length in samples is divided by 48000.0 to give seconds: 4800 taps give 0.1, and
    // a single tap is reported as instant.
    const std::uint32_t taps = prepared.transform.filterLength();
    if (taps == 1)
        text << "Length: instant\n";
    else
        text << "Length: " << slib::formatDuration(taps / 48000.0) << "\n";
    std::cout << text.str();
    std::cout.flush();
}

void Application::refreshAll() {
    // A client that erased itself from the set inside refresh would invalidate the iterator this
    // loop stands on, so clients must not unregister during the loop.
    for (RefreshClient* client : refreshClients)
        client->refresh();
}

}  // namespace roomtune
