#pragma once
// A speaker layout: where the user's speakers stand (the SpeakerSetup part),
// how each is fed (the ChannelSetup part) and by which decoding method the
// sound field becomes speaker feeds. Speaker i is driven by channel i.
//
// SXML: "Layout" with "Method" R and exactly one "SpeakerSetup" and one
// "ChannelSetup" child. Both parts are lists, so reach them through
// speakers() and channels() rather than the ambiguous list members.
// Plain values: one thread at a time; shared as LayoutPtr.

#include <cstdint>
#include <string>

#include "pipe/framework.h"
#include "slib/smart_ptr.h"
#include "slib/sxml.h"
#include "vell3core/spk/channel_setup.h"
#include "vell3core/spk/speakers.h"

namespace vell3::fl {
class Format;
class FormatLibrarian;
}  // namespace vell3::fl

namespace vell3::spk {

class Layout : public SpeakerSetup, public ChannelSetup {
public:
    // No speakers or channels, empty strings, distances kept, Forward
    // audience, crossover 85 Hz, overall gain 1.
    Layout() = default;

    SpeakerSetup& speakers() { return *this; }
    const SpeakerSetup& speakers() const { return *this; }
    ChannelSetup& channels() { return *this; }
    const ChannelSetup& channels() const { return *this; }

    // Fills the layout from a "Layout" element; the first failure ends the
    // read and leaves what was read before it in place.
    void read(const slib::SXMLNode& node);
    // A new "Layout" element, owned by the caller.
    slib::SXMLNode* write() const;

    // Speaker setups (speakers and Format), channel setups and Method equal.
    bool operator==(const Layout& other) const;
    bool operator!=(const Layout& other) const { return !(*this == other); }

    // The layout's name: a copy of Format.
    std::string getName() const { return Format; }

    // Throws slib::BadDataException "Speakers and channels do not match up."
    // when the counts differ, else the first failing Speaker::check.
    void checkSpeakersAndChannels() const;

    std::string Method;  // the decoding method's name in the format library

    // Services that tie a layout to a format library (layout_library.cc).

    // Fills `layout` from the library format whose Name is `formatName` (the
    // first such): its speakers, Format and the method of its best decoder
    // (the conversion to it from a spherical-harmonic format of at least Low
    // priority with the highest priority, then the highest order, the first
    // of a full tie); framework and device identifiers (empty without them),
    // gain 1, and one channel of gain 1 per speaker on the device's playback
    // channels 0, 1, ... (empty names without a device). Throws
    // slib::BadDataException when the format is missing, the device has too
    // few channels, no decoder exists or the speaker data is missing or does
    // not fit; the library's own failures pass through.
    static void fromLibraryFormat(fl::FormatLibrarian& librarian, Layout& layout,
                                  const audiopipe::FrameworkPtr& framework,
                                  const audiopipe::DevicePtr& device,
                                  const std::string& formatName);

    // The layout described as a library format: Name = Format, Tag from it,
    // no acoustic model, family 0, one channel per speaker, a layout and not
    // a preset, and a copy of the speaker set.
    static fl::Format toFormat(const Layout& layout);

    // The index of the conversion from a spherical-harmonic format to the
    // format named `formatName` by method `methodTag` whose order is the
    // smallest at or above `requestedOrder`, else the largest below it (the
    // first among equal orders). Throws slib::BadDataException "Failed to
    // find a valid conversion for method '<tag>' to format '<name>'." when
    // there is none, and the library's look-up failures.
    static std::uint32_t findConversion(fl::FormatLibrarian& librarian,
                                        const std::string& formatName, const std::string& methodTag,
                                        std::int32_t requestedOrder);
};

using LayoutPtr = slib::SmartPtr<Layout, slib::ThreadsafeCounter>;

}  // namespace vell3::spk
