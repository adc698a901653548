/*
 * Checks the message texts and the class relations of the slib exceptions. OutOfMemoryException
 * stands apart: it is caught as std::bad_alloc and not as slib::Exception, which the other classes
 * tried here derive from. The operating system classes read errno or the last error value during
 * construction, so those tests set the value first and clear it at the end to keep it from
 * reaching later tests.
 */
#include "slib/exceptions.h"

#include <cerrno>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/last_error.h"

namespace {

TEST(Exceptions, UnreachableCodeMessageNamesLineAndFileExactly) {
    slib::IntegrityFailureException e("src/x/y.cc", 48);
    EXPECT_STREQ(e.what(),
                 "There was an assertion failure on line 48 of file 'src/x/y.cc'. "
                 "The assertion was: Line should never be reached.");
}

TEST(Exceptions, OutOfMemoryReadsTheSameHoweverCaught) {
    try {
        throw slib::OutOfMemoryException();
    } catch (const slib::OutOfMemoryException& e) {
        EXPECT_STREQ(e.what(), "Out of memory.");
    }
    // Thrown anew for each handler, so that what() is called through three different static types;
    // the text must not depend on which one is used.
    try {
        throw slib::OutOfMemoryException();
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "Out of memory.");
    }
    try {
        throw slib::OutOfMemoryException();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Out of memory.");
    }
}

TEST(Exceptions, OutOfMemoryIsNotAnSlibException) {
    bool caughtBySlib = false;
    try {
        // An exception that the inner handler does not match moves on to the outer one, which
        // keeps it from failing the test and leaves the flag false.
        try {
            throw slib::OutOfMemoryException();
        } catch (const slib::Exception&) {
            caughtBySlib = true;
        }
    } catch (const std::bad_alloc&) {
    }
    EXPECT_FALSE(caughtBySlib);
}

// Taking the exception by value with its own type matters: throw uses the static type of its
// operand, so a base reference would be thrown as the base class.
template <class E>
bool caughtAsSlibException(E e) {
    try {
        throw e;
    } catch (const slib::Exception&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST(Exceptions, SlibExceptionCatchesTheWholeFamily) {
    EXPECT_TRUE(caughtAsSlibException(slib::Exception()));
    EXPECT_TRUE(caughtAsSlibException(slib::StringException("a")));
    EXPECT_TRUE(caughtAsSlibException(slib::BadDataException("a")));
    EXPECT_TRUE(caughtAsSlibException(slib::BadXMLException("a")));
    EXPECT_TRUE(caughtAsSlibException(slib::BadParameterException("a")));
    EXPECT_TRUE(caughtAsSlibException(slib::BadStateException("a")));
    EXPECT_TRUE(caughtAsSlibException(slib::IntegrityFailureException("a")));
    EXPECT_TRUE(caughtAsSlibException(slib::OperatingSystemErrnoException("a")));
    EXPECT_TRUE(caughtAsSlibException(slib::OperatingSystemGetLastErrorException("a")));
    EXPECT_TRUE(caughtAsSlibException(slib::ParseException()));
}

TEST(Exceptions, BadXmlIsBadData) {
    try {
        throw slib::BadXMLException("x");
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(e.what(), "x");
    }
}

TEST(Exceptions, ErrnoIsAppendedOnlyWhenSetAndLeftAlone) {
    errno = 0;
    // With errno at zero nothing is appended, not even empty brackets.
    EXPECT_STREQ(slib::OperatingSystemErrnoException("Failed.").what(), "Failed.");
    errno = ENOENT;
    slib::OperatingSystemErrnoException e(std::string("Failed to open 'a'."));
    EXPECT_STREQ(e.what(), "Failed to open 'a'. [No such file or directory]");
    // Building the message must not disturb errno, since a handler may still want to read it.
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
}

TEST(Exceptions, LastErrorIsAppendedAsSignedDecimalOnlyWhenSet) {
    platform::win32::setLastError(0);
    EXPECT_STREQ(
        slib::OperatingSystemGetLastErrorException("A thread could not be created.").what(),
        "A thread could not be created.");
    platform::win32::setLastError(11);
    EXPECT_STREQ(
        slib::OperatingSystemGetLastErrorException("A thread could not be created.").what(),
        "A thread could not be created. [Error 11]");
    // A negative value shows that the number is printed as signed; as unsigned 32 bits it would
    // read 4294967291.
    platform::win32::setLastError(-5);
    EXPECT_STREQ(slib::OperatingSystemGetLastErrorException("X").what(), "X [Error -5]");
    platform::win32::setLastError(0);
}

TEST(Exceptions, CopyKeepsTextAfterSourceIsGone) {
    auto source = std::make_unique<slib::BadParameterException>("Unknown name 'q'.");
    slib::BadParameterException copy(*source);
    // Destroys the source first, so a copy that merely shared its text without owning it would now
    // point to freed memory.
    source.reset();
    EXPECT_STREQ(copy.what(), "Unknown name 'q'.");
}

TEST(Exceptions, PlainExceptionHasTheStandardText) {
    // The text of std::exception is up to the standard library, so it is asked for here instead of
    // being written out.
    EXPECT_STREQ(slib::Exception().what(), std::exception().what());
    EXPECT_STREQ(slib::ParseException().what(), std::exception().what());
}

TEST(Exceptions, UnreachableMacroUsesThisFileAndLine) {
    // The macro reports the line it stands on, which is two below this one. Adding or removing a
    // line in between breaks the test.
    const int line = __LINE__ + 2;
    try {
        SLIB_UNREACHABLE();
        ADD_FAILURE() << "SLIB_UNREACHABLE() did not throw";
    } catch (const slib::IntegrityFailureException& e) {
        EXPECT_EQ(std::string(e.what()), "There was an assertion failure on line " +
                                             std::to_string(line) + " of file '" + __FILE__ +
                                             "'. The assertion was: Line should never be reached.");
    }
}

}  // namespace
