/*
 * Checks that rethrowWithSuffix throws an exception of the same class as the original with the
 * suffix added, so handlers that select by class keep working. Exceptions that append operating
 * system text when built must not gain it twice, and the thread's error codes must come out
 * unchanged.
 */
#include "vell3core/strans/exception_context.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/win32/last_error.h"

namespace vell3::strans {
namespace {

template <typename E>
void expectRethrownAs(const slib::StringException& original, const std::string& message) {
    try {
        rethrowWithSuffix(original, " [ctx]");
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
        // Catching E would also accept a class derived from it, so the exact type is compared too.
        EXPECT_EQ(typeid(e), typeid(original));
        return;
    } catch (...) {
    }
    ADD_FAILURE() << "wrong class for " << message;
}

TEST(ExceptionContextTest, KeepsTheClassAndAppendsTheSuffix) {
    expectRethrownAs<slib::BadDataException>(slib::BadDataException("a"), "a [ctx]");
    expectRethrownAs<slib::BadXMLException>(slib::BadXMLException("b"), "b [ctx]");
    expectRethrownAs<slib::BadParameterException>(slib::BadParameterException("c"), "c [ctx]");
    expectRethrownAs<slib::BadStateException>(slib::BadStateException("d"), "d [ctx]");
    expectRethrownAs<slib::IntegrityFailureException>(slib::IntegrityFailureException("e"),
                                                      "e [ctx]");
    expectRethrownAs<slib::StringException>(slib::StringException("f"), "f [ctx]");
}

TEST(ExceptionContextTest, OperatingSystemTextIsNotAppendedTwice) {
    // errno has to be set before the exception is built, because the text is taken from it then.
    errno = ENOENT;
    const slib::OperatingSystemErrnoException withText("open");
    const std::string first = withText.what();
    // Without added text the check for doubling would prove nothing.
    ASSERT_NE(first, "open");
    // A different code from the original's, so both a fresh lookup and a changed errno would show.
    errno = EACCES;
    expectRethrownAs<slib::OperatingSystemErrnoException>(withText, first + " [ctx]");
    EXPECT_EQ(errno, EACCES);
    errno = 0;

    platform::win32::setLastError(5);
    const slib::OperatingSystemGetLastErrorException lastError("call");
    expectRethrownAs<slib::OperatingSystemGetLastErrorException>(lastError, "call [Error 5] [ctx]");
    EXPECT_EQ(platform::win32::getLastError(), 5);
    platform::win32::setLastError(0);
}

}  // namespace
}  // namespace vell3::strans
