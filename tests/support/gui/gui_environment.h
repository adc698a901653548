#pragma once
// GUI tests run against a private X server: the first test that needs a
// display starts an Xvfb of its own (never the user's display), points
// DISPLAY at it and starts wxWidgets (GTK) once for the process. Both live
// until the process ends; the server dies with the process even when it
// crashes, and never holds the process's output open.
//
// The server is tied to the thread that first calls ensureGui (the kernel's
// parent-death signal follows the forking thread): call it from the thread
// that runs the tests.

namespace qvtest {

// Starts Xvfb and wxWidgets on first use; later calls do nothing. Fails the
// calling test (and throws) when Xvfb cannot be started.
void ensureGui();

// The Xvfb process started for this process, or -1 before ensureGui.
int serverProcessId();

// Runs the GUI event loop until it is idle, a few rounds.
void pumpEvents();

}  // namespace qvtest
