#pragma once
// The program's one error box: caption "Error", the exception's text, an OK
// button and the error icon, without parent, shown through showDialog (so
// tests can answer it).
//
// When the box itself cannot be shown, both texts go to "panic.log" in the
// working directory (created afresh the first time in a process, then kept
// open) and the second exception passes on; failures that are not standard
// exceptions are swallowed.
//
// Threads: GUI thread only.

#include <exception>

namespace vellgui {

void showError(const std::exception& error);

}  // namespace vellgui
