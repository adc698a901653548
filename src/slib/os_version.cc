/*
 * Decides whether the system is a Windows NT kernel of major version 5 by parsing the name and
 * release that the platform layer reports. The decision is kept apart from the query, so it can be
 * run on given strings.
 */
#include "slib/os_version.h"

#include "platform/cpu/cpu_info.h"
#include "slib/exceptions.h"

namespace slib {

namespace {

// The major version at the start of text: digits up to a '.' or the end.
bool majorVersionIsFive(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 || (digits < text.size() && text[digits] != '.'))
        return false;
    // The whole digit run is compared, so "5.1" and "5" match but "50.1" does not.
    return text.substr(0, digits) == "5";
}

}  // namespace

bool isWindowsXPFamilyName(const std::string& systemName, const std::string& release) {
    if (systemName == "Windows_NT")
        return majorVersionIsFive(release);
    const std::size_t nt = systemName.find("_NT-");
    // A layer name must precede the marker: "X_NT-5.1" has it at 1, and the version is read from
    // index 5.
    if (nt == std::string::npos || nt == 0)
        return false;
    return majorVersionIsFive(systemName.substr(nt + 4));
}

bool isWindowsXPFamily() {
    std::string systemName;
    std::string release;
    if (!platform::cpu::osIdentity(systemName, release))
        throw BadDataException("Failed to determine operating system version.");
    return isWindowsXPFamilyName(systemName, release);
}

}  // namespace slib
