#pragma once
// Where the configuration document lives: the settings-store value
// "/Speakers/Configuration" of the application key "Corvane", the user's
// settings only, holding the compact one-line text of Configuration::write.
// Shared by the driver and the layout program; nothing is cached, so each
// sees the other's writes at its next read.
//
// Any thread; each access takes slib::registryStoreMutex, nothing else.

#include <string>

namespace vell3 {

// The value path of the configuration document.
inline constexpr const char* configurationValuePath = "/Speakers/Configuration";

// The most a configuration document may hold. Real ones take a few kilobytes;
// anything near this is no configuration, and parsing it would cost memory
// and time on every change check.
inline constexpr long long kMaxConfigurationBytes = 2LL * 1024 * 1024;

// The stored document text. Throws slib::BadDataException "It appears that
// speakers have not yet been set up." when the value is absent or empty, and
// passes on the settings store's exception for a value that cannot be read,
// including one larger than kMaxConfigurationBytes (refused unread).
std::string readConfigurationXml();

// Stores the document text; returns false when it could not be stored (the
// old value is then left as it was).
bool writeConfigurationXml(const std::string& text);

}  // namespace vell3
