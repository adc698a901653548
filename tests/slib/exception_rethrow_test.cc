/*
 * Checks that rethrowWithMessage throws an exception of the same slib class as the one it is
 * given, but with a new message. The cases go through rethrowAndCatch, which stores the class and
 * text of what came out in an Outcome. Two classes append a system error text when they are
 * constructed, so their tests also check that this text is not added a second time and that the
 * current error value survives the call.
 */
#include "slib/exception_rethrow.h"

#include <cerrno>
#include <functional>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "platform/win32/last_error.h"

namespace {

// Runs rethrowWithMessage and returns what came out, so each case can look at
// the class and the message of the new exception.
struct Outcome {
    // Stays null if nothing was thrown or if the exception was no StringException, so the tests
    // assert on it before dereferencing it.
    const std::type_info* type = nullptr;
    std::string message;
};

Outcome rethrowAndCatch(const slib::StringException& original, const std::string& message) {
    try {
        slib::rethrowWithMessage(original, message);
    } catch (const slib::StringException& e) {
        // typeid on a reference to a polymorphic class gives the actual class of the object. The
        // type_info lives until the program ends, so its address may outlast the exception, while
        // the text is copied.
        return {&typeid(e), e.what()};
    } catch (...) {
    }
    return {};
}

TEST(ExceptionRethrow, KeepsTheClassAndReplacesTheMessage) {
    struct Case {
        const char* name;
        std::function<void()> throwOriginal;
    };
    const Case cases[] = {
        {"StringException", [] { throw slib::StringException("old"); }},
        {"BadDataException", [] { throw slib::BadDataException("old"); }},
        {"BadXMLException", [] { throw slib::BadXMLException("old"); }},
        {"BadParameterException", [] { throw slib::BadParameterException("old"); }},
        {"BadStateException", [] { throw slib::BadStateException("old"); }},
        {"IntegrityFailureException", [] { throw slib::IntegrityFailureException("old"); }},
        {"OperatingSystemBaseException", [] { throw slib::OperatingSystemBaseException("old"); }},
    };
    // The original is caught by its base class, so rethrowWithMessage has to find the real class
    // at run time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.throwOriginal();
        } catch (const slib::StringException& original) {
            const Outcome out = rethrowAndCatch(original, "new message");
            ASSERT_NE(out.type, nullptr);
            EXPECT_EQ(*out.type, typeid(original));
            EXPECT_EQ(out.message, "new message");
        }
    }
}

TEST(ExceptionRethrow, ErrnoTextIsNotAppendedAgainAndErrnoIsKept) {
    // Set before the construction, since the constructor reads errno to build its text.
    errno = ENOENT;
    const slib::OperatingSystemErrnoException original("open");
    const std::string withText = original.what();
    // Without an appended text the rest of the test would prove nothing.
    ASSERT_NE(withText, "open");

    // A value other than ENOENT, so a second appended text would differ from the first, and the
    // check after the call shows that the current value is kept and not the original one.
    errno = EACCES;
    const Outcome out = rethrowAndCatch(original, withText + " [more]");
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    ASSERT_NE(out.type, nullptr);
    EXPECT_EQ(*out.type, typeid(slib::OperatingSystemErrnoException));
    EXPECT_EQ(out.message, withText + " [more]");
}

TEST(ExceptionRethrow, LastErrorTextIsNotAppendedAgainAndLastErrorIsKept) {
    platform::win32::setLastError(5);
    const slib::OperatingSystemGetLastErrorException original("call");
    ASSERT_STREQ(original.what(), "call [Error 5]");

    // The new message already ends with the error text, so appending again would give "[Error 5]
    // [Error 5]".
    const Outcome out = rethrowAndCatch(original, "ctx: call [Error 5]");
    EXPECT_EQ(platform::win32::getLastError(), 5);
    platform::win32::setLastError(0);
    ASSERT_NE(out.type, nullptr);
    EXPECT_EQ(*out.type, typeid(slib::OperatingSystemGetLastErrorException));
    EXPECT_EQ(out.message, "ctx: call [Error 5]");
}

// A class from outside slib comes out as the slib class it derives from.
class OwnStateException : public slib::BadStateException {
public:
    using BadStateException::BadStateException;
};

TEST(ExceptionRethrow, AForeignSubclassComesOutAsItsSlibBase) {
    const Outcome out = rethrowAndCatch(OwnStateException("old"), "new");
    ASSERT_NE(out.type, nullptr);
    // The closest slib base is expected, not the more general StringException.
    EXPECT_EQ(*out.type, typeid(slib::BadStateException));
    EXPECT_EQ(out.message, "new");
}

}  // namespace
