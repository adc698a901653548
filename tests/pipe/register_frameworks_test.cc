/*
 * Checks that registerFrameworks appends one DirectSound framework, and that a second attempt
 * while the first instance lives leaves the list empty and logs the reason instead of throwing.
 */
#include "pipe/register_frameworks.h"

#include <gtest/gtest.h>

#include "pipe/pipe_test_support.h"

TEST(RegisterFrameworks, AppendsTheDirectSoundFrameworkOrLogsWhyNot) {
    qvtest::ScopedSettingsRoot root;
    pipetest::RecordingLog log;
    std::vector<audiopipe::FrameworkPtr> first;
    audiopipe::registerFrameworks(&log, first);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->getIdentifier(), "DirectSound");
    EXPECT_TRUE(log.lines.empty());

    std::vector<audiopipe::FrameworkPtr> second;
    audiopipe::registerFrameworks(&log, second);
    EXPECT_TRUE(second.empty());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first,
              "Failed to initialise the AdaptiveDirectSound framework: "
              "The AdaptiveDirectSound framework may only be instantiated once.");
    EXPECT_TRUE(log.lines[0].second);

    // Dropping the last reference destroys the instance, after which a new one may be created.
    first.clear();
    audiopipe::registerFrameworks(&log, second);
    EXPECT_EQ(second.size(), 1u);
}
