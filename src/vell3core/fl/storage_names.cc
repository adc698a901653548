/*
 * Tests a name byte by byte against explicit character ranges, so the answer does not depend on
 * the locale, and turns a refusal into an exception that quotes both the name and its role.
 */
#include "vell3core/fl/storage_names.h"

#include "slib/exceptions.h"

namespace vell3::fl {

bool isSafeStorageName(const std::string& name) noexcept {
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '-')
            return false;
    }
    return true;
}

void checkStorageName(const std::string& name, const char* what) {
    if (!isSafeStorageName(name))
        throw slib::BadDataException(
            std::string("The ") + what + " '" + name +
            "' cannot name a file: only letters, digits, '_' and '-' are allowed.");
}

}  // namespace vell3::fl
