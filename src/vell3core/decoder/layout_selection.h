#pragma once
// Keeping the configuration's selected layout usable: autoselection follows
// the Windows speaker setting (as the first DirectSound device reports it),
// validation checks the selected layout against the output devices and the
// format library, repairing what it can.
//
// Both run on the calling thread and take no lock of their own; the
// configuration must not be shared while they run. The librarian and the
// frameworks lock themselves.

#include <string>
#include <vector>

#include "pipe/framework.h"
#include "slib/log.h"
#include "vell3core/config/configuration.h"
#include "vell3core/fl/format_librarian.h"

namespace vell3 {

using FrameworkList = std::vector<audiopipe::FrameworkPtr>;

// Selects the stored layout that fits the DirectSound device's standard
// format (or `requestedName`, when not empty), or builds one from the
// library and appends it. Does nothing unless UseDirectSoundAutoselect or
// `force`. Without a DirectSound device of a known standard format it logs
// an error line and returns false (without `force` it also turns
// UseDirectSoundAutoselect off). Returns true when the selection had to
// change, or when `force` was given and DirectSound was found. Information
// lines: "No layout is active. Attempting to autoselect.", "Our speaker
// layout does not match the current Windows setting. Updating our layout to
// correspond.", "Layout set to '<name>'.". Failures of filling a layout and
// of the library pass through.
bool autoselectLayout(const FrameworkList& frameworks, fl::FormatLibrarian& librarian,
                      Configuration& configuration, slib::Log& log, bool force,
                      const std::string& requestedName);

// Checks the selected layout; repairs the selection, the spelling of output
// names and references to outputs that do not exist, and throws
// slib::BadDataException "The speaker layout is not valid:" followed by
// every reason found (each beginning with a blank). The repairs stay in the
// configuration. Layout::checkSpeakersAndChannels's exceptions leave at once.
void validateLayout(fl::FormatLibrarian& librarian, Configuration& configuration,
                    const FrameworkList& frameworks);

// The selected layout: the last one named SelectedName, else null.
spk::LayoutPtr findSelectedLayout(const Configuration& configuration);

}  // namespace vell3
