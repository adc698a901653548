/*
 * Builds a wxIconBundle from three XPM images held in an unnamed namespace, adding one wxIcon per
 * image, smallest first, on each call.
 */
#include "app/roomtune/app_icon.h"

#include <wx/icon.h>

namespace {

#include "app/roomtune/icons/roomtune_16.xpm"
#include "app/roomtune/icons/roomtune_32.xpm"
#include "app/roomtune/icons/roomtune_48.xpm"

}  // namespace

namespace roomtune {

wxIconBundle appIcon() {
    wxIconBundle icons;
    for (const char* const* image : {roomtune_16_xpm, roomtune_32_xpm, roomtune_48_xpm})
        icons.AddIcon(wxIcon(image));
    return icons;
}

}  // namespace roomtune
