#pragma once
// GUI tests run against a private X server: the first test that needs a
// display starts an Xvfb of its own (never the user's display), points
// DISPLAY at it and starts wxWidgets (GTK) once for the process. Both live
// until the process ends.

namespace qvtest {

// Starts Xvfb and wxWidgets on first use; later calls do nothing. Fails the
// calling test (and throws) when Xvfb cannot be started.
void ensureGui();

// Runs the GUI event loop until it is idle, a few rounds.
void pumpEvents();

}  // namespace qvtest
