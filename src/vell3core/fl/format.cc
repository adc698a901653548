/*
 * Converts a Format to and from its SXML element, and compares two of them. Attributes are handled
 * first, then the optional model and speaker set. Writing leaves out a child whose pointer is
 * null, while reading keeps the old pointer when the child is absent, so reading back what was
 * written gives the same optional parts only in a freshly constructed Format. The numeric id
 * passes through a pair of hexadecimal helpers that must stay in step.
 */
#include "vell3core/fl/format.h"

#include <locale>
#include <memory>
#include <sstream>

#include "slib/conversions.h"

namespace vell3::fl {

namespace {

// Reads a hexadecimal id from the start of text the way a hexadecimal
// stream extraction does (leading blanks skipped, the rest ignored). Text
// that does not start with a hexadecimal number that fits 32 bits leaves id
// as it was.
void readHexadecimalId(const std::string& text, std::uint32_t& id) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    // Extraction goes into a local because a failed one may still store 0 or the maximum; "1f"
    // gives 31, while "xyz" leaves id untouched.
    unsigned int value = 0;
    in >> std::hex >> value;
    if (!in.fail()) {
        id = value;
    }
}

std::string hexadecimalText(std::uint32_t id) {
    std::ostringstream out;
    // The classic locale keeps digit grouping of a global locale out of the stored text.
    out.imbue(std::locale::classic());
    out << std::hex << id;
    return out.str();
}

}  // namespace

std::string tagFromName(const std::string& name) {
    std::string tag;
    for (const char c : name) {
        // Explicit ASCII ranges keep tags independent of the locale. Distinct names can share a
        // tag ("A-1" and "a1" both give "a1"), and a name without ASCII letters or digits gives an
        // empty one.
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            tag += c;
        } else if (c >= 'A' && c <= 'Z') {
            tag += static_cast<char>(c - 'A' + 'a');
        }
    }
    return tag;
}

void Format::read(const slib::SXMLNode& element, aspace::AcousticFactory& factory, Format& format) {
    element.checkLabel("Format");
    format.Tag = element.getAttribute("Tag");
    format.Name = element.getAttribute("Name");
    format.FormatFamily = slib::parseStandardFormat(element.getAttribute("FormatFamily"));
    format.ChannelCount =
        static_cast<std::uint32_t>(slib::parseUnsigned(element.getAttribute("ChannelCount")));
    format.IsLayout = slib::parseBool(element.getAttribute("IsLayout"));
    format.IsPreset = slib::parseBool(element.getAttribute("IsPreset"));
    const auto kelda = element.attributes.find("KELDAFormat");
    if (kelda == element.attributes.end()) {
        // Clears an id left from earlier use of the object; an attribute that is present but
        // unreadable keeps it instead.
        format.KELDAFormat = 0;
    } else {
        readHexadecimalId(kelda->second, format.KELDAFormat);
    }
    if (element.hasChild("Acoustic")) {
        const slib::SXMLNode& acoustic = element.getUniqueChild("Acoustic");
        // Must come before children[0], which needs an existing child.
        acoustic.checkChildCount(1);
        format.Acoustic = aspace::AcousticPtr(factory.create(*acoustic.children[0]));
    }
    if (element.hasChild("SpeakerSet")) {
        const slib::SXMLNode& setElement = element.getUniqueChild("SpeakerSet");
        // Filling a new set leaves the one shared with copies of this format unchanged, and a
        // failed read never reaches the field.
        SpeakerSetPtr set(new spk::SpeakerSet());
        set->read(setElement, true);
        format.SpeakerSet = set;
    }
}

slib::SXMLNode* Format::write(const Format& format) {
    // Owned here until release(), so a throw while building frees the partial element.
    auto element = std::make_unique<slib::SXMLNode>();
    element->label = "Format";
    element->attributes["Tag"] = format.Tag;
    element->attributes["Name"] = format.Name;
    element->attributes["FormatFamily"] = slib::standardFormatName(format.FormatFamily);
    element->attributes["ChannelCount"] = slib::toString<unsigned int>(format.ChannelCount);
    element->attributes["IsLayout"] = format.IsLayout ? "True" : "False";
    element->attributes["IsPreset"] = format.IsPreset ? "True" : "False";
    if (format.KELDAFormat != 0) {
        element->attributes["KELDAFormat"] = hexadecimalText(format.KELDAFormat);
    }
    if (format.Acoustic) {
        auto acoustic = std::make_unique<slib::SXMLNode>();
        acoustic->label = "Acoustic";
        acoustic->children.emplace_back(format.Acoustic->writeXml());
        element->children.push_back(std::move(acoustic));
    }
    if (format.SpeakerSet) {
        element->children.emplace_back(format.SpeakerSet->write());
    }
    return element.release();
}

bool Format::operator==(const Format& other) const {
    if (Tag != other.Tag || Name != other.Name || FormatFamily != other.FormatFamily) {
        return false;
    }
    // Equal presence is settled first, so the checks below can test one side and dereference both.
    if (Acoustic.isNull() != other.Acoustic.isNull() ||
        SpeakerSet.isNull() != other.SpeakerSet.isNull()) {
        return false;
    }
    if (ChannelCount != other.ChannelCount || IsLayout != other.IsLayout ||
        IsPreset != other.IsPreset) {
        return false;
    }
    if (Acoustic && aspace::compactText(*Acoustic) != aspace::compactText(*other.Acoustic)) {
        return false;
    }
    if (SpeakerSet && !(*SpeakerSet == *other.SpeakerSet)) {
        return false;
    }
    return true;
}

}  // namespace vell3::fl
