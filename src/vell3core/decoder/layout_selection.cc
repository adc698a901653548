/*
 * Keeps one layout of the configuration selected and fit to open. Autoselection takes the standard
 * format of a DirectSound device, looks for a stored layout of that family, builds one from the
 * library if none fits, and then moves SelectedName. Validation resolves SelectedName, checks the
 * outputs against the frameworks and then the decoders against the library, and gathers the
 * reasons into a single exception. Both work directly on the configuration's layouts, so repairs
 * made before a throw remain, and a later validation starts from the repaired state.
 */
#include "vell3core/decoder/layout_selection.h"

#include <cmath>
#include <exception>
#include <set>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/standard_format.h"
#include "vell3core/fl/conversion.h"
#include "vell3core/fl/format.h"
#include "vell3core/encoding/fsa_scheme.h"

namespace vell3 {

namespace {

const char* const kDirectSound = "DirectSound";
const char* const kCustomMethod = "custom";
const char* const kNoDecoders = "Decoders are not set up for this format.";

// The configuration stores coordinates with ten significant digits, so a
// layout written back and read again may differ from the library in the last
// digits; closer than this counts as the same position.
constexpr double kLocationTolerance = 1e-8;

bool sameCoordinate(double stored, double library) {
    // The tolerance is relative above 1 and absolute below it: 2.5e-8 for a coordinate of 2.5,
    // 1e-8 for 0.3. The absolute part lets a coordinate of zero match.
    return std::fabs(stored - library) <= kLocationTolerance * std::max(1.0, std::fabs(library));
}

// The library format of a stored layout, or false when the library does not
// know its name.
bool libraryFormatOf(fl::FormatLibrarian& librarian, const spk::Layout& layout,
                     fl::Format& format) {
    std::uint32_t index = 0;
    try {
        // An unknown name is an ordinary answer here, so only BadDataException becomes false;
        // other library failures reach the caller.
        index = librarian.findFormatByName(layout.Format);
    } catch (const slib::BadDataException&) {
        return false;
    }
    librarian.getFormat(index, format);
    return true;
}

// Clears every channel's output name.
void clearOutputs(spk::Layout& layout) {
    spk::ChannelSetup& setup = layout.channels();
    for (std::uint32_t i = 0; i < setup.getCount(); ++i) {
        setup[i].PipePlaybackChannel.clear();
    }
}

bool isFsaFormat(fl::FormatLibrarian& librarian, const std::string& tag) {
    if (!librarian.hasFormat(tag)) {
        return false;
    }
    fl::Format format;
    librarian.getFormat(librarian.findFormat(tag), format);
    // A format without an acoustic part gives a null cast and so counts as not FSA.
    return dynamic_cast<const FSAScheme*>(format.Acoustic.get()) != nullptr;
}

// Appends a reason for each problem and drops references from the top down: without a framework
// the device and output names mean nothing, and without a device the output names don't. What
// still resolves is kept, so a lost device leaves the framework selected.
void checkOutputs(spk::Layout& layout, const FrameworkList& frameworks, std::string& reasons) {
    spk::ChannelSetup& setup = layout.channels();
    if (setup.PipeFramework.empty() || setup.PipeDevice.empty()) {
        clearOutputs(layout);
        if (setup.PipeFramework.empty()) {
            setup.PipeDevice.clear();
        }
        reasons += " Audio output has not been set up.";
        return;
    }
    audiopipe::FrameworkPtr framework;
    for (const audiopipe::FrameworkPtr& candidate : frameworks) {
        if (candidate && candidate->getIdentifier() == setup.PipeFramework) {
            framework = candidate;
        }
    }
    if (!framework) {
        reasons += " Unknown audio framework '" + setup.PipeFramework + "'.";
        clearOutputs(layout);
        setup.PipeFramework.clear();
        setup.PipeDevice.clear();
        return;
    }
    audiopipe::DevicePtr device;
    const std::int32_t devices = framework->getDeviceCount();
    for (std::int32_t d = 0; d < devices; ++d) {
        audiopipe::DevicePtr candidate = framework->getDevice(d);
        if (candidate && candidate->getIdentifier() == setup.PipeDevice) {
            device = candidate;
        }
    }
    if (!device) {
        reasons += " Unknown audio device '" + setup.PipeDevice + "'.";
        clearOutputs(layout);
        setup.PipeDevice.clear();
        return;
    }

    std::vector<std::string> deviceNames;
    const std::int32_t outputs = device->getPlaybackChannelCount();
    for (std::int32_t j = 0; j < outputs; ++j) {
        deviceNames.push_back(device->getPlaybackChannelName(j));
    }
    std::set<std::string> accepted;
    // One missing connection is reported, with its speaker's label, however many channels are
    // empty; otherwise a fresh layout would list every speaker.
    bool unconnectedReported = false;
    for (std::uint32_t i = 0; i < setup.getCount(); ++i) {
        std::string& name = setup[i].PipePlaybackChannel;
        if (name.empty()) {
            if (!unconnectedReported) {
                reasons += " Not all audio outputs have been connected up (see '" +
                           layout.speakers()[i].Label + "').";
                unconnectedReported = true;
            }
            continue;
        }
        // Points into deviceNames, which must not change while this is in use. If several device
        // names match loosely, the last one wins.
        const std::string* spelling = nullptr;
        for (const std::string& deviceName : deviceNames) {
            if (slib::namesMatchLoosely(name, deviceName)) {
                spelling = &deviceName;
            }
        }
        if (spelling == nullptr) {
            reasons += " Output '" + name + "' was not available.";
            name.clear();
            continue;
        }
        // Duplicates are judged on the device's spelling, so that two
        // spellings of one output cannot both claim it.
        if (accepted.count(*spelling) != 0) {
            reasons += " Output '" + *spelling + "' is used more than once.";
            // The first channel to claim an output keeps it. If channels 0 and 1 both resolve to
            // the same output, channel 1 is reported and its stored name is left as it was.
            continue;
        }
        name = *spelling;
        accepted.insert(name);
    }
}

// Throws unless the layout still equals its library format and some FSA conversion leads to that
// format with the layout's method. The layout is first turned into a format, so that both sides
// can be compared as a whole.
void checkDecoders(fl::FormatLibrarian& librarian, spk::Layout& layout) {
    fl::Format described = spk::Layout::toFormat(layout);
    if (!librarian.hasFormat(described.Tag)) {
        throw slib::BadStateException(kNoDecoders);
    }
    fl::Format library;
    librarian.getFormat(librarian.findFormat(described.Tag), library);
    // These properties are taken over from the library so that the comparison below cannot fail on
    // them; it is meant to judge what the layout itself describes.
    if (library.Acoustic) {
        described.Acoustic = library.Acoustic;
    }
    described.FormatFamily = library.FormatFamily;
    described.IsPreset = library.IsPreset;
    // Speakers are paired by index, so the counts must agree. If they differ, no position is
    // adjusted and the comparison decides on the sets as they are.
    if (library.SpeakerSet && described.SpeakerSet &&
        library.SpeakerSet->getCount() == described.SpeakerSet->getCount()) {
        spk::SpeakerSet& ours = *described.SpeakerSet;
        const spk::SpeakerSet& theirs = *library.SpeakerSet;
        for (std::uint32_t i = 0; i < ours.getCount(); ++i) {
            hcml::Vect3D& a = ours[i].Location;
            const hcml::Vect3D& b = theirs[i].Location;
            // All three coordinates must be close before the library's exact values replace them.
            // A stored 0.3333333333 for one third is about 3e-11 off and is snapped; a speaker
            // that was really moved keeps its position and fails the comparison.
            if (sameCoordinate(a.x, b.x) && sameCoordinate(a.y, b.y) && sameCoordinate(a.z, b.z)) {
                a = b;
            }
        }
    }
    if (!(described == library)) {
        throw slib::BadStateException(kNoDecoders);
    }

    // Two flags, because the failures differ: no FSA conversion to this format at all, or some,
    // but none with the layout's method.
    bool decoder = false;
    bool methodAvailable = false;
    const std::uint32_t conversions = librarian.getConversionCount();
    for (std::uint32_t c = 0; c < conversions; ++c) {
        fl::Conversion conversion;
        librarian.getConversion(c, conversion);
        if (conversion.ToFormat != described.Tag ||
            !isFsaFormat(librarian, conversion.FromFormat)) {
            continue;
        }
        decoder = true;
        methodAvailable |= conversion.Method == layout.Method;
    }
    if (!decoder) {
        throw slib::BadStateException(kNoDecoders);
    }
    if (!methodAvailable) {
        // A method name that no conversion offers is dropped, while "custom" survives as the
        // stored choice. Either way the layout is refused.
        if (layout.Method != kCustomMethod) {
            layout.Method.clear();
        }
        throw slib::BadStateException("A decoder method has not been selected.");
    }
}

}  // namespace

spk::LayoutPtr findSelectedLayout(const Configuration& configuration) {
    spk::LayoutPtr selected;
    for (const spk::LayoutPtr& layout : configuration) {
        if (layout && layout->getName() == configuration.SelectedName) {
            selected = layout;
        }
    }
    return selected;
}

bool autoselectLayout(const FrameworkList& frameworks, fl::FormatLibrarian& librarian,
                      Configuration& configuration, slib::Log& log, bool force,
                      const std::string& requestedName) {
    if (!configuration.UseDirectSoundAutoselect && !force) {
        return false;
    }

    audiopipe::FrameworkPtr directSound;
    audiopipe::DevicePtr device;
    slib::StandardFormat standard = slib::standardFormatUnknown;
    for (const audiopipe::FrameworkPtr& framework : frameworks) {
        if (!framework || framework->getIdentifier() != kDirectSound) {
            continue;
        }
        if (framework->getDeviceCount() <= 0) {
            return false;
        }
        audiopipe::DevicePtr first = framework->getDevice(0);
        const slib::StandardFormat format = first->getStandardFormat();
        // A device of unknown format doesn't end the search; if no later framework does better,
        // directSound stays null and is handled as not found.
        if (format != slib::standardFormatUnknown) {
            directSound = framework;
            device = first;
            standard = format;
            break;
        }
    }
    if (!directSound) {
        if (force) {
            log.log("DirectSound not found.", true);
        } else {
            log.log("DirectSound not found. Disabling autoselect check.", true);
            configuration.UseDirectSoundAutoselect = false;
        }
        return false;
    }

    // Forcing skips the comparison with the current selection, so the recovery path goes on to
    // refill a layout even when the selected one already fits.
    bool changed = force;
    if (!force) {
        const spk::LayoutPtr selected = findSelectedLayout(configuration);
        if (!selected) {
            log.log("No layout is active. Attempting to autoselect.", false);
            changed = true;
        } else {
            fl::Format format;
            if (!libraryFormatOf(librarian, *selected, format)) {
                changed = true;
            } else if (format.FormatFamily != standard ||
                       (!requestedName.empty() && requestedName != format.Name)) {
                changed = true;
            }
            // The message blames the Windows setting, so it is left out when a particular layout
            // was requested.
            if (changed && requestedName.empty()) {
                log.log(
                    "Our speaker layout does not match the current Windows setting. Updating "
                    "our layout to correspond.",
                    false);
            }
        }
    }
    if (!changed) {
        return false;
    }

    const std::string standardName = slib::standardFormatName(standard);
    spk::LayoutPtr best;
    int bestScore = 0;
    for (const spk::LayoutPtr& layout : configuration) {
        fl::Format format;
        if (!layout || !libraryFormatOf(librarian, *layout, format) ||
            format.FormatFamily != standard) {
            continue;
        }
        // With a request, only a layout of that name scores (3) and others stay at 0, so a new one
        // is built. Without one, the layout named after the standard format (2) beats any other of
        // the family (1).
        int score = 0;
        if (!requestedName.empty() && layout->getName() == requestedName) {
            score = 3;
        } else if (requestedName.empty() && layout->getName() == standardName) {
            score = 2;
        } else if (requestedName.empty()) {
            score = 1;
        }
        // The strict comparison keeps the earliest of equal scores and never picks a score of 0.
        if (score > bestScore) {
            best = layout;
            bestScore = score;
        }
    }

    spk::LayoutPtr chosen = best;
    const bool isNew = !best;
    if (isNew) {
        chosen = spk::LayoutPtr(new spk::Layout());
    }
    // A stored layout picked without force is used as it stands, keeping its own outputs and
    // method. A forced one is filled again in place for the device found above.
    if (isNew || force) {
        spk::Layout::fromLibraryFormat(librarian, *chosen, directSound, device,
                                       requestedName.empty() ? standardName : requestedName);
        // Appended only after filling succeeded, so an exception from the library leaves no
        // half-built layout in the configuration.
        if (isNew) {
            configuration.append() = chosen;
        }
    }
    configuration.SelectedName = chosen->getName();
    log.log("Layout set to '" + configuration.SelectedName + "'.", false);
    return changed;
}

void validateLayout(fl::FormatLibrarian& librarian, Configuration& configuration,
                    const FrameworkList& frameworks) {
    std::string reasons;
    if (configuration.getCount() == 0) {
        reasons = " There are no layouts to select from.";
    } else if (configuration.SelectedName.empty()) {
        reasons = " There was no selected layout.";
        // This only prepares the next attempt: the call still throws, and the newly selected
        // layout is not checked here. The branch below, for a name that isn't found, does check
        // its replacement at once.
        configuration.SelectedName = configuration[0]->getName();
    } else {
        spk::LayoutPtr layout = findSelectedLayout(configuration);
        if (!layout) {
            reasons += " Unable to find selected layout '" + configuration.SelectedName + "'.";
            layout = configuration[0];
            configuration.SelectedName = layout->getName();
        }
        // Must come before checkOutputs, which looks up the speaker of each channel by the same
        // index.
        layout->checkSpeakersAndChannels();
        if (layout->speakers().getCount() == 0) {
            reasons += " No audio channels are present.";
        }
        // Each check has its own try block, so an output failure doesn't hide a decoder failure
        // and the user sees both.
        try {
            checkOutputs(*layout, frameworks, reasons);
        } catch (const std::exception& e) {
            reasons += std::string(" ") + e.what();
        }
        try {
            checkDecoders(librarian, *layout);
        } catch (const std::exception& e) {
            reasons += std::string(" ") + e.what();
        }
    }
    if (!reasons.empty()) {
        throw slib::BadDataException("The speaker layout is not valid:" + reasons);
    }
}

}  // namespace vell3
