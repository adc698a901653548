/*
 * Checks where log lines end up. slib::Log writes each line plus a newline to stdout or, when the
 * second argument is true, to stderr; NullLog writes to neither stream; ErrorLog forwards to the
 * log it was given, and only error lines.
 */
#include "slib/log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/recording_log.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(Log, InformationGoesToStdoutAndErrorsToStderr) {
    slib::Log log;
    CaptureStdout();
    CaptureStderr();
    log.log("x", false);
    log.log("bad thing", true);
    EXPECT_EQ(GetCapturedStdout(), "x\n");
    EXPECT_EQ(GetCapturedStderr(), "bad thing\n");
}

TEST(Log, NullLogDiscards) {
    slib::NullLog log;
    CaptureStdout();
    CaptureStderr();
    log.log("info", false);
    log.log("error", true);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(GetCapturedStderr(), "");
}

using qvtest::RecordingLog;

TEST(Log, ErrorLogPassesOnlyErrorsUnchanged) {
    RecordingLog target;
    slib::ErrorLog errors(&target);
    slib::Log& asBase = errors;
    // Calling through the base reference shows that the filter also holds for callers that know
    // only slib::Log.
    asBase.log("just info", false);
    asBase.log("E: broken", true);
    ASSERT_EQ(target.lines.size(), 1u);
    EXPECT_EQ(target.lines[0].first, "E: broken");
    EXPECT_TRUE(target.lines[0].second);
}

}  // namespace
