#include "slib/version.h"

namespace slib {

std::string versionToText(const Version& version) {
    // std::to_string ignores the locale: no grouping, no local digits.
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch) + version.tag;
}

const Version& productVersion() {
    static const Version* const product = new Version{2, 7, 4, "zq"};
    return *product;
}

}  // namespace slib
