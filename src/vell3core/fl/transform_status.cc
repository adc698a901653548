/*
 * Checks status flags and converts a conversion's transform set to and from its XML element.
 * Reader and writer share the same attribute names, and the sample rate, stored as an attribute,
 * becomes the map key again on reading.
 */
#include "vell3core/fl/transform_status.h"

#include <memory>

#include "slib/conversions.h"
#include "slib/exceptions.h"

namespace vell3::fl {

const TransformStatus& TransformStatus::validate(const TransformStatus& status) {
    // The other two flags are not examined when Possible is false, so an impossible transform
    // passes with any combination.
    if (status.Possible && !status.Generated && status.NeedsGeneration) {
        throw slib::BadStateException(
            "A transform status was badly defined: a transform that is not to be generated "
            "apparently needs generation.");
    }
    return status;
}

void readTransformSet(const slib::SXMLNode& conversionElement, TransformSet& set) {
    const slib::SXMLNode& setElement = conversionElement.getUniqueChild("TransformSet");
    // Cleared only after the child look-up, so a look-up that throws leaves the old set intact; a
    // later failure keeps the entries read so far.
    set.clear();
    for (const auto& child : setElement.children) {
        child->checkLabel("Transform");
        TransformEntry entry;
        entry.Possible = slib::parseBool(child->getAttribute("Possible"));
        entry.Generated = slib::parseBool(child->getAttribute("Generated"));
        entry.NeedsGeneration = slib::parseBool(child->getAttribute("NeedsGeneration"));
        // parseUnsigned refuses anything above 2147483647, so the rate fits.
        const int rate = static_cast<int>(slib::parseUnsigned(child->getAttribute("SampleRate")));
        entry.StorageKey = child->getAttribute("StorageKey");
        // Reached once all five attributes have been read, so no half-filled entry joins the set.
        set[rate] = std::move(entry);
    }
}

slib::SXMLNode* writeTransformSet(const TransformSet& set) {
    // Held by a unique_ptr until the release at the end, so an exception while building frees the
    // partial tree.
    auto element = std::make_unique<slib::SXMLNode>();
    element->label = "TransformSet";
    for (const auto& [rate, entry] : set) {
        auto transform = std::make_unique<slib::SXMLNode>();
        transform->label = "Transform";
        transform->attributes["Possible"] = entry.Possible ? "True" : "False";
        transform->attributes["Generated"] = entry.Generated ? "True" : "False";
        transform->attributes["NeedsGeneration"] = entry.NeedsGeneration ? "True" : "False";
        transform->attributes["SampleRate"] = slib::toString<int>(rate);
        transform->attributes["StorageKey"] = entry.StorageKey;
        element->children.push_back(std::move(transform));
    }
    return element.release();
}

}  // namespace vell3::fl
