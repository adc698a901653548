#pragma once
// The one operating-system query of the layout program: whether it runs on
// the Windows NT 5 family (2000, XP, Server 2003), whose sound system lacks
// one of the 5.1 speaker settings.

#include <string>

namespace slib {

// True only on an NT kernel of major version 5. Throws BadDataException
// "Failed to determine operating system version." when the system cannot be
// asked.
bool isWindowsXPFamily();

// The decision on what uname reports: true when systemName is a Windows NT
// name ("Windows_NT" with release "5.x", or a POSIX layer's "<LAYER>_NT-5.x")
// whose major version is 5. Linux and every other system give false.
bool isWindowsXPFamilyName(const std::string& systemName, const std::string& release);

}  // namespace slib
