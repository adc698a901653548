#pragma once
// A conversion method of a format library (a named way of converting between
// formats) and its "Method" element. Plain value: one thread at a time.

#include <string>

#include "math/generic_vector.h"
#include "slib/sxml.h"

namespace vell3::fl {

class Method {
public:
    // Fills method from a "Method" element ("Tag", "Name", "Writeup"; children
    // are not read). Throws at the first problem, leaving it partly filled.
    static void read(const slib::SXMLNode& element, Method& method);
    // A new "Method" element, owned by the caller.
    static slib::SXMLNode* write(const Method& method);

    bool operator==(const Method& other) const = default;

    std::string Tag;      // key within a library
    std::string Name;     // display name
    std::string Writeup;  // free description
};

using MethodVector = hcml::GenericVector<Method>;

}  // namespace vell3::fl
