/*
 * Converts the output side of a layout to and from SXML and compares it. ChannelSetup handles its
 * own properties and hands each "Channel" child to Channel, which deals with one connection.
 * Reading fills the objects in place, so a failure part way leaves what was already stored.
 */
#include "vell3core/spk/channel_setup.h"

#include <memory>

#include "slib/conversions.h"

namespace vell3::spk {

// ---- Channel ----

Channel::Channel() : Gain(1.0) {}

void Channel::read(const slib::SXMLNode& node) {
    node.checkLabel("Channel");
    PipePlaybackChannel = node.getAttribute("PipePlaybackChannel");
    Gain = slib::parseDouble(node.getAttribute("Gain"));
}

slib::SXMLNode* Channel::write() const {
    // The unique_ptr frees the element if filling it throws; release() then passes ownership to
    // the caller.
    auto node = std::make_unique<slib::SXMLNode>();
    node->label = "Channel";
    node->attributes["PipePlaybackChannel"] = PipePlaybackChannel;
    node->attributes["Gain"] = slib::toString<double>(Gain);
    return node.release();
}

bool Channel::operator==(const Channel& other) const {
    // The gain is compared exactly: 0.12345678 is written as 0.123457 and so differs once read
    // back.
    return PipePlaybackChannel == other.PipePlaybackChannel && Gain == other.Gain;
}

// ---- ChannelSetup ----

ChannelSetup::ChannelSetup() : Gain(1.0f) {}

void ChannelSetup::read(const slib::SXMLNode& node) {
    node.checkLabel("ChannelSetup");
    PipeFramework = node.getAttribute("PipeFramework");
    PipeDevice = node.getAttribute("PipeDevice");
    Gain = slib::parseFloat(node.getAttribute("Gain"));

    // The old channels are dropped only after the three properties have been read, so a failure in
    // those keeps the old list.
    resize(0);
    for (const auto& child : node.children) {
        if (child->label != "Channel")
            continue;
        Channel& channel = append();
        // Starting from defaults means that a failed read leaves gain 1 and not a leftover value.
        channel = Channel();
        channel.read(*child);
    }
}

slib::SXMLNode* ChannelSetup::write() const {
    auto node = std::make_unique<slib::SXMLNode>();
    node->label = "ChannelSetup";
    node->attributes["Gain"] = slib::toString<float>(Gain);
    node->attributes["PipeFramework"] = PipeFramework;
    node->attributes["PipeDevice"] = PipeDevice;
    for (unsigned i = 0; i < getCount(); ++i)
        node->children.push_back(std::unique_ptr<slib::SXMLNode>((*this)[i].write()));
    return node.release();
}

bool ChannelSetup::operator==(const ChannelSetup& other) const {
    if (getCount() != other.getCount() || PipeFramework != other.PipeFramework ||
        PipeDevice != other.PipeDevice || Gain != other.Gain)
        return false;
    for (unsigned i = 0; i < getCount(); ++i) {
        if ((*this)[i] != other[i])
            return false;
    }
    return true;
}

}  // namespace vell3::spk
