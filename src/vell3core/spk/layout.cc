/*
 * Treats a layout as its two base lists plus Method: reading, writing and comparing call each base
 * in turn and handle Method here. Reading does not compare the two lists, so
 * checkSpeakersAndChannels is a separate call.
 */
#include "vell3core/spk/layout.h"

#include <memory>

#include "slib/exceptions.h"

namespace vell3::spk {

void Layout::read(const slib::SXMLNode& node) {
    node.checkLabel("Layout");
    // The base must be named: a plain read() here would call Layout::read again.
    SpeakerSetup::read(node.getUniqueChild("SpeakerSetup"));
    ChannelSetup::read(node.getUniqueChild("ChannelSetup"));
    Method = node.getAttribute("Method");
}

slib::SXMLNode* Layout::write() const {
    auto node = std::make_unique<slib::SXMLNode>();
    node->label = "Layout";
    node->children.push_back(std::unique_ptr<slib::SXMLNode>(SpeakerSetup::write()));
    node->children.push_back(std::unique_ptr<slib::SXMLNode>(ChannelSetup::write()));
    node->attributes["Method"] = Method;
    return node.release();
}

bool Layout::operator==(const Layout& other) const {
    return SpeakerSetup::operator==(other) && ChannelSetup::operator==(other) &&
           Method == other.Method;
}

void Layout::checkSpeakersAndChannels() const {
    const SpeakerSetup& speakerList = speakers();
    // Five speakers with four channels throw here; two empty lists pass.
    if (speakerList.getCount() != channels().getCount())
        throw slib::BadDataException("Speakers and channels do not match up.");
    for (unsigned i = 0; i < speakerList.getCount(); ++i)
        speakerList[i].check();
}

}  // namespace vell3::spk
