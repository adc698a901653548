#pragma once
// The state of one conversion at one sample rate, and the transform set of a
// conversion: one entry per rate with its status and the key under which the
// storing librarian keeps the data. Plain values: one thread at a time.

#include <map>
#include <string>

#include "slib/sxml.h"

namespace vell3::fl {

class TransformStatus {
public:
    // Throws slib::BadStateException for the one invalid combination
    // (possible, not generated, needs generation); else returns status.
    static const TransformStatus& validate(const TransformStatus& status);

    bool operator==(const TransformStatus& other) const = default;

    bool Possible = false;         // a transform can be supplied at the rate
    bool Generated = false;        // made by the processing librarian, not base data
    bool NeedsGeneration = false;  // not present yet; generate before use
};

class TransformEntry : public TransformStatus {
public:
    bool operator==(const TransformEntry& other) const = default;

    std::string StorageKey;  // where the storing librarian keeps the data
};

// Sample rate (Hz) to entry, iterated in ascending rate.
using TransformSet = std::map<int, TransformEntry>;

// Replaces set from the one "TransformSet" child of a "Conversion" element:
// each "Transform" child ("Possible", "Generated", "NeedsGeneration",
// "SampleRate", "StorageKey") sets the entry of its rate, a later one
// replacing an earlier one. Throws at the first problem.
void readTransformSet(const slib::SXMLNode& conversionElement, TransformSet& set);

// A new "TransformSet" element with one "Transform" per entry in ascending
// rate, owned by the caller.
slib::SXMLNode* writeTransformSet(const TransformSet& set);

}  // namespace vell3::fl
