#pragma once
// The output side of a layout: which playback channel of which device drives
// each speaker, and with what gain.
//
// SXML (all attributes required when reading; other children ignored):
//   "ChannelSetup": "PipeFramework", "PipeDevice", "Gain"; "Channel" children
//   "Channel":      "PipePlaybackChannel", "Gain"
// Plain values: one thread at a time.

#include <string>

#include "math/generic_vector.h"
#include "slib/sxml.h"

namespace vell3::spk {

// One output connection.
class Channel {
public:
    Channel();

    // Fills the channel from a "Channel" element.
    void read(const slib::SXMLNode& node);
    // A new "Channel" element, owned by the caller; the gain with six
    // significant digits.
    slib::SXMLNode* write() const;

    bool operator==(const Channel& other) const;
    bool operator!=(const Channel& other) const { return !(*this == other); }

    std::string PipePlaybackChannel;  // a playback channel of the output device
    double Gain;                      // linear gain of this output (not range-checked)
};

// The channels of a layout in order (channel i drives speaker i), with the
// device that plays them and the layout's overall gain.
class ChannelSetup : public hcml::GenericVector<Channel, 0> {
public:
    // No channels, empty names, gain 1.
    ChannelSetup();

    // Replaces the channels and properties from a "ChannelSetup" element.
    void read(const slib::SXMLNode& node);
    // A new "ChannelSetup" element, owned by the caller.
    slib::SXMLNode* write() const;

    // Same framework, device, exact gain and pairwise equal channels.
    bool operator==(const ChannelSetup& other) const;
    bool operator!=(const ChannelSetup& other) const { return !(*this == other); }

    std::string PipeFramework;  // the audio framework's name, e.g. "DirectSound"
    std::string PipeDevice;     // the device within the framework
    float Gain;                 // the layout's overall linear gain (its volume)
};

}  // namespace vell3::spk
