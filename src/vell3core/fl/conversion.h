#pragma once
// Conversions of a format library: the key of a conversion (from-format,
// to-format, method), and the conversion itself with its priority, loss flag
// and composite chain, with the "Conversion" element that holds them.
// Plain values: one thread at a time.

#include <cstdint>
#include <string>

#include "math/generic_vector.h"
#include "slib/sxml.h"

namespace vell3::fl {

// How strongly a conversion is preferred; the numbers are stored in files.
enum Priority : std::int32_t {
    Private = 0,
    Low = 1,
    Normal = 2,
    High = 3,
};

// "Private", "Low", "Normal" or "High" (other values give "Low").
std::string priorityName(Priority priority);
// "High", "Normal" and "Private" exactly; any other text is Low.
Priority parsePriority(const std::string& text);

class ConversionTag {
public:
    // Reads "FromFormat", "ToFormat" and "Method" of a "Conversion" element.
    static void read(const slib::SXMLNode& element, ConversionTag& tag);
    // A new "Conversion" element with the three attributes, owned by the
    // caller.
    static slib::SXMLNode* write(const ConversionTag& tag);

    // Byte-wise equality of all three strings.
    bool operator==(const ConversionTag& other) const {
        return FromFormat == other.FromFormat && ToFormat == other.ToFormat &&
               Method == other.Method;
    }
    bool operator!=(const ConversionTag& other) const { return !(*this == other); }

    std::string FromFormat;  // tag of the input format
    std::string ToFormat;    // tag of the output format
    std::string Method;      // tag of the method
};

using ConversionTagVector = hcml::GenericVector<ConversionTag>;

class Conversion : public ConversionTag {
public:
    // Fills conversion from a "Conversion" element: the tag, "Priority",
    // "InformationLoss", then the chain from an optional "CompositeChain"
    // ("Link" children, at least one, then "Gain"). Without a chain element
    // the chain is empty and Gain is left alone. Other children are ignored.
    static void read(const slib::SXMLNode& element, Conversion& conversion);
    // A new "Conversion" element (without transform set), owned by the caller.
    static slib::SXMLNode* write(const Conversion& conversion);

    // Throws slib::BadDataException for a blank format tag, a blank method
    // tag, or a chain whose links do not lead from FromFormat to ToFormat.
    static void check(const Conversion& conversion);

    // One line for messages, e.g. "fsa1->stereo(basic,high,lossy,composite)".
    static std::string describe(const Conversion& conversion);

    fl::Priority Priority = Normal;
    bool InformationLoss = false;
    // Empty for a simple conversion; otherwise the links whose transforms,
    // applied in order, make this conversion.
    ConversionTagVector CompositeChain;
    // Scale of the chained result; used only with a chain.
    double Gain = 1.0;
};

}  // namespace vell3::fl
