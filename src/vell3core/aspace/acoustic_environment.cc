/*
 * Joins several acoustic models into one whose channels are those of its components, laid end to
 * end in component order. Evaluation runs each component into scratch vectors and copies the
 * results to a running position; points are gathered in the same order. readAcousticEnvironment
 * builds an environment from XML, taking channel labels from the components unless a Labels
 * element replaces them, and writeXml writes the same form back. The label list also fixes the
 * channel count, so it must hold one entry per component channel.
 */
#include "vell3core/aspace/acoustic_environment.h"

#include <memory>
#include <utility>

#include "slib/exceptions.h"

namespace vell3::aspace {

namespace {

const char kDefaultLabel[] = "Acoustic Environment";

// Copies from's values to out from position pos on, never past out's end,
// and returns the position after them.
std::uint32_t copyAt(const ComplexVector& from, ComplexVector& out, std::uint32_t pos) {
    // With out of length 4, pos 3 and two values, only out[3] is written and 5 is returned; a
    // later call from there copies nothing.
    for (std::uint32_t i = 0; i < from.getLength() && pos + i < out.getLength(); ++i) {
        out[pos + i] = from[i];
    }
    return pos + from.getLength();
}

}  // namespace

AcousticEnvironment::AcousticEnvironment(const AcousticPtrVector& components, std::string label,
                                         bool customLabels, const StringVector& channelLabels)
    : components(components),
      label(std::move(label)),
      customLabels(customLabels),
      channelLabels(channelLabels) {}

AcousticEnvironment::~AcousticEnvironment() = default;

slib::SXMLNode* AcousticEnvironment::writeXml() const {
    auto element = std::make_unique<slib::SXMLNode>();
    element->label = "AcousticEnvironment";
    element->attributes["Label"] = label;
    for (const AcousticPtr& component : components) {
        element->children.emplace_back(component->writeXml());
    }
    // Written only for replaced labels; otherwise the reader derives them again from the
    // components.
    if (customLabels) {
        auto labels = std::make_unique<slib::SXMLNode>();
        labels->label = "Labels";
        for (const std::string& name : channelLabels) {
            auto entry = std::make_unique<slib::SXMLNode>();
            entry->label = "Label";
            entry->attributes["Text"] = name;
            labels->children.push_back(std::move(entry));
        }
        element->children.push_back(std::move(labels));
    }
    return element.release();
}

Acoustic* AcousticEnvironment::clone() const {
    AcousticPtrVector copies;
    for (const AcousticPtr& component : components) {
        // Each component is cloned too, so the copy does not share its models with this one; the
        // counted pointer takes the new object over.
        copies.append() = AcousticPtr(component->clone());
    }
    return new AcousticEnvironment(copies, label, customLabels, channelLabels);
}

AcousticPtr AcousticEnvironment::getComponent(std::uint32_t index) const {
    if (index >= components.getLength()) {
        throw slib::BadParameterException("An acoustic item index is out of range.");
    }
    return components[index];
}

std::string AcousticEnvironment::getName() const { return label; }

std::string AcousticEnvironment::getChannelName(std::uint32_t channel) const {
    if (channel >= channelLabels.getLength()) {
        throw slib::BadParameterException("An acoustic channel index is out of range.");
    }
    return channelLabels[channel];
}

std::uint32_t AcousticEnvironment::getChannelCount() const { return channelLabels.getLength(); }

void AcousticEnvironment::getItemPoints(std::uint32_t item, PointVector& out) const {
    if (item >= components.getLength()) {
        throw slib::BadParameterException("An acoustic item index is out of range.");
    }
    // An item here is a whole component, so all its points are returned.
    components[item]->getAllPoints(out);
}

void AcousticEnvironment::getAllPoints(PointVector& out) const {
    // Emptied first because the loop appends; scratch is refilled by each component.
    out.resize(0);
    PointVector scratch;
    for (const AcousticPtr& component : components) {
        component->getAllPoints(scratch);
        out.append(scratch);
    }
}

void AcousticEnvironment::evaluate(double x, double y, double z, double d,
                                   ComplexVector& out) const {
    // Components with 2 and 3 channels fill positions 0 to 1 and 2 to 4 of five.
    out.resize(getChannelCount());
    ComplexVector scratch;
    std::uint32_t pos = 0;
    for (const AcousticPtr& component : components) {
        component->evaluate(x, y, z, d, scratch);
        pos = copyAt(scratch, out, pos);
    }
}

void AcousticEnvironment::evaluateWithGradient(double x, double y, double z, double d,
                                               ComplexVector& value, ComplexVector& gradX,
                                               ComplexVector& gradY, ComplexVector& gradZ) const {
    const std::uint32_t n = getChannelCount();
    value.resize(n);
    gradX.resize(n);
    gradY.resize(n);
    gradZ.resize(n);
    ComplexVector v, gx, gy, gz;
    std::uint32_t pos = 0;
    for (const AcousticPtr& component : components) {
        // Asking the component, rather than differencing evaluate here, lets a component with its
        // own gradient method use it.
        component->evaluateWithGradient(x, y, z, d, v, gx, gy, gz);
        // These three copies use the old pos; the value copy comes last because it moves pos on to
        // the next component.
        copyAt(gx, gradX, pos);
        copyAt(gy, gradY, pos);
        copyAt(gz, gradZ, pos);
        pos = copyAt(v, value, pos);
    }
}

AcousticEnvironment* readAcousticEnvironment(AcousticFactory& factory,
                                             const slib::SXMLNode& element) {
    element.checkLabel("AcousticEnvironment");
    const auto labelAttribute = element.attributes.find("Label");
    std::string label =
        labelAttribute == element.attributes.end() ? kDefaultLabel : labelAttribute->second;
    AcousticPtrVector components;
    StringVector channelLabels;
    for (const auto& child : element.children) {
        // Not a component: it is handled after the loop, when the number of channels is known,
        // wherever it stands among the children.
        if (child->label == "Labels") {
            continue;
        }
        const AcousticPtr component(factory.create(*child));
        components.append() = component;
        const std::uint32_t count = component->getChannelCount();
        for (std::uint32_t j = 0; j < count; ++j) {
            channelLabels.append() = component->getChannelName(j);
        }
    }
    bool customLabels = false;
    if (element.hasChild("Labels")) {
        const slib::SXMLNode& labels = element.getUniqueChild("Labels");
        // The number of entries must match the channels, since the loop below indexes the children
        // by channel.
        labels.checkChildCount(static_cast<std::int32_t>(channelLabels.getLength()));
        for (std::uint32_t i = 0; i < channelLabels.getLength(); ++i) {
            const slib::SXMLNode& entry = *labels.children[i];
            entry.checkLabel("Label");
            channelLabels[i] = entry.getAttribute("Text");
        }
        // Remembered so that writeXml puts the labels back.
        customLabels = true;
    }
    return new AcousticEnvironment(components, std::move(label), customLabels, channelLabels);
}

}  // namespace vell3::aspace
