#pragma once
// Version records and their text form. The exported version query and the
// renderer string ("Quenvaris v" + versionToText(productVersion())) are built
// from the product version.

#include <cstdint>
#include <string>

namespace slib {

struct Version {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    std::string tag;  // build tag, printed right after the numbers
};

// "major.minor.patch" in decimal followed directly by the tag: {2,7,4,"zq"}
// gives "2.7.4zq".
std::string versionToText(const Version& version);

// The product version. Built on first use and never destroyed, so it may be
// read from any static initialiser or destructor, in any order.
const Version& productVersion();

}  // namespace slib
