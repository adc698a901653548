#pragma once
// The program's icon: a listener ringed by six speakers, drawn at 16, 32 and
// 48 pixels (icons/roomtune_*.xpm, compiled in, so the program needs no file
// beside it). The window manager picks the size it shows.
//
// Thread: the GUI thread, after the GUI library has started.

#include <wx/iconbndl.h>

namespace roomtune {

// Every size of the icon, each one valid.
wxIconBundle appIcon();

}  // namespace roomtune
