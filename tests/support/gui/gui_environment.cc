#include "support/gui/gui_environment.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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

// In the forked child: the server gets no descriptor of the test process but
// the display pipe (CTest waits for EOF on the test's output, so a server that
// held it would keep a crashed test "running"), and it is killed when the
// test process dies, however that happens. Only async-signal-safe calls.
[[noreturn]] void execServer(int displayFd, pid_t parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(126);  // the test process is already gone
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0)
        ::_exit(126);
    // dup2 onto itself keeps the close-on-exec flag, so clear it by hand.
    if (displayFd == 3 ? ::fcntl(3, F_SETFD, 0) != 0 : ::dup2(displayFd, 3) < 0)
        ::_exit(126);
    ::close_range(4, ~0U, 0);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
}

void startServer() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0)
        execServer(fds[1], parent);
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
    // An orderly exit stops the server at once; a crash leaves it to the
    // death signal.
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

int serverProcessId() { return server; }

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
