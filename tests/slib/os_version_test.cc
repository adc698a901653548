/*
 * Checks which system name and release pairs count as the Windows XP family, and that the machine
 * running the tests doesn't.
 */
#include "slib/os_version.h"

#include <gtest/gtest.h>

namespace {

TEST(IsWindowsXPFamily, ByWhatTheSystemReports) {
    // For "Windows_NT" the release decides; for names like "CYGWIN_NT-5.1" the version inside the
    // name does. Major version 5 must be followed by a dot, so "51.0" and "5x" fail.
    struct Case {
        const char* system;
        const char* release;
        bool expected;
    } const cases[] = {
        {"Linux", "5.10.0", false},  // a Linux 5 kernel is no Windows
        {"Linux", "6.1.0", false},
        {"Windows_NT", "5.1", true},
        {"Windows_NT", "5.2", true},
        {"Windows_NT", "6.0", false},
        {"Windows_NT", "10.0", false},
        {"Windows_NT", "51.0", false},
        {"CYGWIN_NT-5.1", "1.7.35", true},
        {"CYGWIN_NT-5.0", "1.5.25", true},
        {"MINGW32_NT-6.1", "1.0.18", false},
        {"MSYS_NT-10.0-19045", "3.4.7", false},
        {"CYGWIN_NT-5x", "1.7", false},
        {"_NT-5.1", "", false},
        {"Darwin", "5.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slib::isWindowsXPFamilyName(c.system, c.release), c.expected)
            << c.system << " " << c.release;
}

TEST(IsWindowsXPFamily, ThisMachineIsNot) { EXPECT_FALSE(slib::isWindowsXPFamily()); }

}  // namespace
