// roomtune_shots <folder>: starts the layout program as usual (settings,
// library and devices from the environment), then writes one PNG per page of
// the main window and one of the log dialog into <folder>, using
// ImageMagick's `import` on the X display, and ends.

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include <wx/notebook.h>
#include <wx/timer.h>

#include "app/roomtune/application.h"
#include "app/roomtune/master_frame.h"
#include "common/command_line.h"
#include "gui/dialogs.h"
#include "gui/registry_log_window.h"

namespace {

const char* const kUsage =
    "usage: roomtune_shots FOLDER\n"
    "  starts the layout program on the X display, writes one PNG per page of the\n"
    "  main window and one of the log window into FOLDER, and ends\n"
    "  (scripts/screenshots runs it under a private Xvfb)\n";

std::string folder;

bool capture(wxWindow* window, const std::string& name) {
    window->Update();
    wxYield();
    const wxRect r = window->GetScreenRect();
    std::ostringstream command;
    command << "import -window root -crop " << r.width << "x" << r.height << "+" << r.x << "+"
            << r.y << " " << folder << "/" << name << ".png";
    const bool ok = std::system(command.str().c_str()) == 0;
    std::cout << (ok ? "wrote " : "failed ") << folder << "/" << name << ".png" << std::endl;
    return ok;
}

void pause(int ms) {
    wxMilliSleep(ms);
    for (int i = 0; i < 20; ++i)
        wxYield();
}

class ShotsApplication : public roomtune::Application {
public:
    bool OnInit() override {
        folder = std::string(argv[1].mb_str());
        argc = 1;  // the program's own parser sees no options
        // Nobody is there to answer a message box: print it and go on.
        vellgui::setDialogHandler([](const vellgui::DialogRequest& request) {
            std::cerr << request.caption << ": " << request.text << std::endl;
            return vellgui::DialogAnswer{wxOK, ""};
        });
        if (!roomtune::Application::OnInit())
            return false;
        CallAfter([this] { takeAll(); });
        return true;
    }

    void takeAll() {
        auto* frame = dynamic_cast<roomtune::MasterFrame*>(GetTopWindow());
        const char* const pages[] = {"page1_layout", "page2_decoder", "page3_quenvaris",
                                     "page4_about"};
        bool ok = frame != nullptr;
        for (int i = 0; ok && i < 4; ++i) {
            frame->notebook->SetSelection(static_cast<size_t>(i));
            pause(400);
            if (i == 0)
                frame->viewer->render(true);
            ok = capture(frame, pages[i]);
        }
        if (ok) {
            auto* dialog = new vellgui::RegistryLogDialog();
            dialog->Centre();
            dialog->Show();
            pause(400);
            ok = capture(dialog, "log_window");
            dialog->Destroy();
        }
        status = ok ? 0 : 1;
        frame->Close(true);
    }

    int OnExit() override {
        roomtune::Application::OnExit();
        return status;
    }

    int status = 1;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(ShotsApplication);

// The command line is answered before the GUI toolkit starts, so --help works
// without a display.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (qvtools::asksForHelp(argv[i]))
            return qvtools::showHelp(kUsage);
    }
    if (argc != 2) {
        if (argc > 2 && qvtools::looksLikeOption(argv[2]))
            return qvtools::refuseOption("roomtune_shots", argv[2], kUsage);
        return qvtools::refuseUsage("roomtune_shots", "give one FOLDER", kUsage);
    }
    if (qvtools::looksLikeOption(argv[1]))
        return qvtools::refuseOption("roomtune_shots", argv[1], kUsage);
    return wxEntry(argc, argv);
}
