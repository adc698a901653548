/*
 * Checks the library's result codes against fixed 32-bit values, together with the text and the
 * failed() verdict for each. One table drives all three checks, so a row added there covers
 * number, wording and verdict at once. Codes outside the table must still produce a readable text.
 */
#include "platform/dsound/result.h"

#include <gtest/gtest.h>

namespace ds = platform::dsound;

// Callers map these numbers to their own messages, so they must be the ones
// DirectSound uses.
TEST(Result, CodesHaveDirectSoundNumbers) {
    struct Case {
        ds::Result code;
        std::uint32_t bits;
        const char* text;
    } cases[] = {
        {ds::kOk, 0x00000000u, "ok"},
        {ds::kErrUnsupported, 0x80004001u, "not supported"},
        {ds::kErrGeneric, 0x80004005u, "generic failure"},
        {ds::kErrNoAggregation, 0x80040110u, "aggregation not supported"},
        {ds::kErrOutOfMemory, 0x8007000Eu, "out of memory"},
        {ds::kErrInvalidParam, 0x80070057u, "invalid parameter"},
        {ds::kErrAllocated, 0x8878000Au, "device already in use"},
        {ds::kErrInvalidCall, 0x88780032u, "invalid call"},
        {ds::kErrPrioLevelNeeded, 0x88780046u, "cooperative level needed"},
        {ds::kErrBadFormat, 0x88780064u, "unsupported wave format"},
        {ds::kErrNoDriver, 0x88780078u, "no driver"},
        {ds::kErrBufferLost, 0x88780096u, "buffer lost"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(c.code), c.bits) << c.text;
        EXPECT_STREQ(ds::describeResult(c.code), c.text);
        EXPECT_EQ(ds::failed(c.code), c.bits != 0) << c.text;
    }
    // An unlisted code is printed as eight hex digits with leading zeros, so 1 reads 0x00000001.
    EXPECT_STREQ(ds::describeResult(static_cast<ds::Result>(0x88781161u)), "result 0x88781161");
    EXPECT_STREQ(ds::describeResult(1), "result 0x00000001");
    // Nonzero does not mean failed: by the HRESULT convention the top bit marks a failure, and 1
    // has it clear.
    EXPECT_FALSE(ds::failed(1));
}
