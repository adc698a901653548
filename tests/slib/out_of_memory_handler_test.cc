/*
 * Checks the handler for failed allocations, called directly and through operator new: it writes
 * one line to stderr and throws OutOfMemoryException with the text "bad allocation", which differs
 * from that exception's default text.
 */
#include "slib/out_of_memory_handler.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "slib/exceptions.h"

namespace {

TEST(OutOfMemoryHandler, WritesTheLineAndThrows) {
    testing::internal::CaptureStderr();
    try {
        slib::outOfMemoryHandler(123);
        // Reached only if the handler returns, which it must not do.
        ADD_FAILURE() << "returned";
    } catch (const slib::OutOfMemoryException& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The program has attempted to allocate too much memory.\n");
}

TEST(OutOfMemoryHandler, InstalledForOperatorNew) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator reports a huge request itself";
#endif
    // The new-handler is global to the process, so the old one is kept here and put back before
    // the checks.
    std::new_handler previous = std::get_new_handler();
    slib::installOutOfMemoryHandler();
    testing::internal::CaptureStderr();
    bool caught = false;
    try {
        // More than any allocator can give; the handler runs instead of a
        // plain std::bad_alloc.
        std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
        // When the request can't be met, operator new calls the installed handler, whose exception
        // passes straight out to the catch below.
        void* p = ::operator new(huge);
        ::operator delete(p);
    } catch (const slib::OutOfMemoryException& e) {
        caught = std::string(e.what()) == "bad allocation";
    } catch (const std::bad_alloc&) {
    }
    const std::string err = testing::internal::GetCapturedStderr();
    std::set_new_handler(previous);
    EXPECT_TRUE(caught);
    EXPECT_EQ(err, "The program has attempted to allocate too much memory.\n");
}

TEST(OutOfMemoryException, DefaultTextStays) {
    EXPECT_STREQ(slib::OutOfMemoryException().what(), "Out of memory.");
}

}  // namespace
