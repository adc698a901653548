#pragma once
// A speaker layout: where the user's speakers stand (the SpeakerSetup part),
// how each is fed (the ChannelSetup part) and by which decoding method the
// sound field becomes speaker feeds. Speaker i is driven by channel i.
//
// SXML: "Layout" with "Method" R and exactly one "SpeakerSetup" and one
// "ChannelSetup" child. Both parts are lists, so reach them through
// speakers() and channels() rather than the ambiguous list members.
// Plain values: one thread at a time; shared as LayoutPtr.

#include <string>

#include "slib/smart_ptr.h"
#include "slib/sxml.h"
#include "vell3core/spk/channel_setup.h"
#include "vell3core/spk/speakers.h"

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
};

using LayoutPtr = slib::SmartPtr<Layout, slib::ThreadsafeCounter>;

}  // namespace vell3::spk
