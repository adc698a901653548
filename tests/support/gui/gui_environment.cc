#include "support/gui/gui_environment.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/utils.h>

namespace qvtest {

namespace {

pid_t server = -1;

void stopServer() {
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
        server = -1;
    }
}

void startServer() {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty()) {
        ::waitpid(child, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is it installed? scripts/setup installs it)");
    }
    server = child;
    std::atexit(stopServer);
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
}

}  // namespace

void ensureGui() {
    static bool started = false;
    if (started)
        return;
    startServer();
    static int argc = 1;
    static char name[] = "qvtest";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv))
        throw std::runtime_error("wxWidgets could not start");
    wxTheApp->OnInit();
    started = true;
}

void pumpEvents() {
    for (int i = 0; i < 10; ++i) {
        wxTheApp->ProcessPendingEvents();
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        wxYield();
    }
}

}  // namespace qvtest

// The GUI stack (GTK, GLib, fontconfig, D-Bus, Mesa) keeps process-lifetime
// allocations that LeakSanitizer reports at exit; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libpango\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libatk\n"
           "leak:libX11.so\n"
           "leak:libGLX\n"
           "leak:libGL.so\n"
           "leak:libEGL\n"
           "leak:libLLVM\n"
           "leak:_dri.so\n"
           "leak:libgallium\n"
           "leak:libglapi\n"
           "leak:libwx_gtk3u_core\n"
           "leak:libwx_baseu\n";
}
