#pragma once
// The window handle a DirectSound device is given with its cooperative level.

#include "platform/dsound/types.h"

namespace audiopipe::directsound {

// The process's top-level window, found once and kept for the life of the
// process; the desktop window when the process has none (this platform's
// device layer has no windows, so it is always the desktop window). Throws
// slib::BadStateException "Unable to find the application window handle."
// when there is not even a desktop window; nothing is kept then, so the next
// call searches again. Any thread; the search is serialised.
platform::dsound::WindowHandle findApplicationWindow();

}  // namespace audiopipe::directsound
