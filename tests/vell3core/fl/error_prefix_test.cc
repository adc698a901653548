/*
 * Checks that prefixErrorMessage throws with the prefix ahead of the original text and keeps the
 * exception's class. The helper deduces that class from its argument, so each call names the class
 * and the text to expect.
 */
#include "vell3core/fl/error_prefix.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vell3::fl {
namespace {

template <typename E>
void expectPrefixedAs(const E& original, const std::string& expected) {
    try {
        prefixErrorMessage("Context: ", original);
    } catch (const E& e) {
        // A handler for E also takes classes derived from E, so this branch rules out a wider
        // class, not a narrower one.
        EXPECT_EQ(std::string(e.what()), expected);
        return;
    } catch (...) {
        ADD_FAILURE() << "wrong class";
        return;
    }
    ADD_FAILURE() << "nothing thrown";
}

TEST(ErrorPrefix, KeepsTheClassAndPutsThePrefixFirst) {
    expectPrefixedAs(slib::BadStateException("Incompatible."), "Context: Incompatible.");
    expectPrefixedAs(slib::BadXMLException("Bad label."), "Context: Bad label.");
    expectPrefixedAs(slib::BadDataException("Bad."), "Context: Bad.");
    expectPrefixedAs(slib::BadParameterException("Param."), "Context: Param.");
    expectPrefixedAs(slib::StringException("Plain."), "Context: Plain.");
}

TEST(ErrorPrefix, OperatingSystemTextIsNotAppendedTwice) {
    errno = ENOENT;
    const slib::OperatingSystemErrnoException original("Failed to open file 'x'.");
    const std::string once = original.what();
    // Setting errno again means a second append of the system text would show up as a mismatch.
    errno = ENOENT;
    expectPrefixedAs(original, "Context: " + once);
}

TEST(ErrorPrefix, ABadXmlFailureIsStillCaughtAsBadData) {
    EXPECT_THROW(prefixErrorMessage("p", slib::BadXMLException("x")), slib::BadDataException);
}

}  // namespace
}  // namespace vell3::fl
