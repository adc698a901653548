/*
 * Converts conversions to and from XML elements, checks that they are well formed and describes
 * them in short text for error messages. Reading and writing work in layers: the tag's three
 * attributes come first, then the priority, the loss flag and an optional composite chain. The
 * chain lists the conversions that are run one after another, and its element also carries the
 * gain. Reading checks only the document's structure; whether the links join up is left to
 * Conversion::check.
 */
#include "vell3core/fl/conversion.h"

#include <memory>

#include "slib/conversions.h"
#include "slib/exceptions.h"

namespace vell3::fl {

namespace {

// Shared by "Conversion" and "Link" elements, which hold the same three attributes under different
// labels; the label check is therefore the caller's.
void readTagAttributes(const slib::SXMLNode& element, ConversionTag& tag) {
    tag.FromFormat = element.getAttribute("FromFormat");
    tag.ToFormat = element.getAttribute("ToFormat");
    tag.Method = element.getAttribute("Method");
}

void writeTagAttributes(const ConversionTag& tag, slib::SXMLNode& element) {
    element.attributes["FromFormat"] = tag.FromFormat;
    element.attributes["ToFormat"] = tag.ToFormat;
    element.attributes["Method"] = tag.Method;
}

}  // namespace

std::string priorityName(Priority priority) {
    switch (priority) {
    case Private:
        return "Private";
    case Normal:
        return "Normal";
    case High:
        return "High";
    case Low:
    // A value outside the enumeration is also written as Low, matching what parsePriority makes of
    // unknown text.
    default:
        return "Low";
    }
}

Priority parsePriority(const std::string& text) {
    if (text == "High") {
        return High;
    }
    if (text == "Normal") {
        return Normal;
    }
    if (text == "Private") {
        return Private;
    }
    // Anything else gives Low, including "Low" itself, an empty string and names in another case
    // such as "high". No text is rejected.
    return Low;
}

void ConversionTag::read(const slib::SXMLNode& element, ConversionTag& tag) {
    element.checkLabel("Conversion");
    readTagAttributes(element, tag);
}

slib::SXMLNode* ConversionTag::write(const ConversionTag& tag) {
    auto element = std::make_unique<slib::SXMLNode>();
    element->label = "Conversion";
    writeTagAttributes(tag, *element);
    return element.release();
}

void Conversion::read(const slib::SXMLNode& element, Conversion& conversion) {
    ConversionTag::read(element, conversion);
    conversion.Priority = parsePriority(element.getAttribute("Priority"));
    conversion.InformationLoss = slib::parseBool(element.getAttribute("InformationLoss"));
    // Clears links left from an earlier use of the object, since the loop below only appends.
    conversion.CompositeChain.resize(0);
    if (!element.hasChild("CompositeChain")) {
        // Without a chain the Gain field is not assigned and keeps its earlier value; write
        // likewise emits a gain only together with a chain.
        return;
    }
    const slib::SXMLNode& chain = element.getUniqueChild("CompositeChain");
    for (const auto& child : chain.children) {
        child->checkLabel("Link");
        ConversionTag& link = conversion.CompositeChain.append();
        readTagAttributes(*child, link);
    }
    // An element without links is refused because an empty chain in memory means that the
    // conversion is not composite.
    if (chain.children.empty()) {
        throw slib::BadDataException("Empty composite chain.");
    }
    conversion.Gain = slib::parseDouble(chain.getAttribute("Gain"));
}

slib::SXMLNode* Conversion::write(const Conversion& conversion) {
    // Starts from the tag's element, already labelled "Conversion", and adds to it; the smart
    // pointer frees it if a later step throws.
    std::unique_ptr<slib::SXMLNode> element(ConversionTag::write(conversion));
    element->attributes["Priority"] = priorityName(conversion.Priority);
    element->attributes["InformationLoss"] = conversion.InformationLoss ? "True" : "False";
    if (conversion.CompositeChain.getLength() != 0) {
        auto chain = std::make_unique<slib::SXMLNode>();
        chain->label = "CompositeChain";
        chain->attributes["Gain"] = slib::toString<double>(conversion.Gain);
        for (const ConversionTag& link : conversion.CompositeChain) {
            auto linkElement = std::make_unique<slib::SXMLNode>();
            linkElement->label = "Link";
            writeTagAttributes(link, *linkElement);
            chain->children.push_back(std::move(linkElement));
        }
        element->children.push_back(std::move(chain));
    }
    return element.release();
}

void Conversion::check(const Conversion& conversion) {
    if (conversion.FromFormat.empty() || conversion.ToFormat.empty()) {
        throw slib::BadDataException("A conversion has a blank format.");
    }
    if (conversion.Method.empty()) {
        throw slib::BadDataException("A conversion has a blank method.");
    }
    const ConversionTagVector& chain = conversion.CompositeChain;
    if (chain.getLength() == 0) {
        return;
    }
    // The ends must match the conversion and each link must start where the one before it ended.
    // For A to C, the links A->B and B->C pass, while A->B and D->C fail at i = 1. A single link
    // skips the loop, so the test of the ends decides alone.
    bool linked = chain[0].FromFormat == conversion.FromFormat &&
                  chain.back().ToFormat == conversion.ToFormat;
    for (std::uint32_t i = 1; linked && i < chain.getLength(); ++i) {
        linked = chain[i].FromFormat == chain[i - 1].ToFormat;
    }
    if (!linked) {
        throw slib::BadDataException("A format composite chain does not link up properly.");
    }
}

std::string Conversion::describe(const Conversion& conversion) {
    // A high-priority lossy conversion from A to B by method M reads "A->B(M,high,lossy)".
    std::string text = conversion.FromFormat + "->" + conversion.ToFormat + "(" + conversion.Method;
    switch (conversion.Priority) {
    case Private:
        text += ",private";
        break;
    case Low:
        text += ",low";
        break;
    case High:
        text += ",high";
        break;
    // Normal priority adds no word, so an ordinary conversion reads just "A->B(M)".
    default:
        break;
    }
    if (conversion.InformationLoss) {
        text += ",lossy";
    }
    if (conversion.CompositeChain.getLength() != 0) {
        text += ",composite";
    }
    return text + ")";
}

}  // namespace vell3::fl
