/*
 * Sends an exception's text to showDialog as a request and falls back to a log stream when showing
 * it throws a standard exception.
 */
#include "gui/show_error.h"

#include <fstream>
#include <string>

#include <wx/defs.h>

#include "gui/dialogs.h"

namespace vellgui {

namespace {

std::ofstream& panicLog() {
    // A function-local static, so the file is opened and truncated on the first failed box; a run
    // without one leaves it untouched.
    static std::ofstream stream("panic.log", std::ios::out | std::ios::trunc);
    return stream;
}

}  // namespace

void showError(const std::exception& error) {
    const std::string text = error.what();
    try {
        DialogRequest request;
        request.caption = "Error";
        request.text = text;
        request.style = wxOK | wxICON_ERROR;
        showDialog(request);
    } catch (const std::exception& second) {
        std::ofstream& log = panicLog();
        log << "An exception was thrown while trying to present "
            << "an error to the user. The initial error was: " << text << std::endl;
        log << "The error during handling was: " << second.what() << std::endl;
        throw;
    } catch (...) {
    }
}

}  // namespace vellgui
