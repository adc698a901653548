/*
 * Checks which strings may serve as file names in a storage folder: isSafeStorageName gives the
 * verdict, and checkStorageName turns a refusal into a BadDataException that quotes the name.
 */
#include "vell3core/fl/storage_names.h"

#include <gtest/gtest.h>

#include "slib/exceptions.h"

namespace vell3::fl {
namespace {

TEST(StorageNames, LettersDigitsUnderscoreAndDashAreSafe) {
    for (const char* name :
         {"", "fsa1_stereo_basic_48000", "MFSA-1", "0123456789ABCDEF0123456789ABCDEF"})
        EXPECT_TRUE(isSafeStorageName(name)) << name;
}

TEST(StorageNames, AnythingThatCouldLeaveTheFolderIsRefused) {
    for (const char* name : {"../x", "..", ".", ".hidden", "a/b", "a\\b", "C:x", "a b", "a.gtrn",
                             "\xc3\xa9t\xc3\xa9", "x\n"}) {
        EXPECT_FALSE(isSafeStorageName(name)) << name;
        try {
            // Reaching ADD_FAILURE means the check returned normally, so a name that gets through
            // fails the test.
            checkStorageName(name, "storage key");
            ADD_FAILURE() << name;
        } catch (const slib::BadDataException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("The storage key '") + name +
                          "' cannot name a file: only letters, digits, '_' and '-' are allowed.");
        }
    }
}

TEST(StorageNames, ANulByteInsideANameIsRefused) {
    // The explicit length 5 keeps the bytes after the NUL; built from the literal alone, the
    // string would be just "ab".
    EXPECT_FALSE(isSafeStorageName(std::string("ab\0cd", 5)));
}

}  // namespace
}  // namespace vell3::fl
