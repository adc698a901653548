// ctest-label: threads
#include "math/performance_test.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

using hcml::performance::TestPowerThread;

TEST(PerformanceTest, RatingIsTheProductCountOverTheReference) {
    // The rating is linear in the count, with 2160 products giving exactly 1.
    EXPECT_EQ(hcml::performance::ratingFromProductCount(2160.0), 1.0);
    EXPECT_EQ(hcml::performance::ratingFromProductCount(4320.0), 2.0);
    EXPECT_EQ(hcml::performance::ratingFromProductCount(0.0), 0.0);
}

TEST(PerformanceTest, ThreadCountsProductsForItsDuration) {
    TestPowerThread thread(0.1);
    EXPECT_EQ(thread.getName(), "PerformanceTest");
    EXPECT_EQ(thread.getPriorityClass(), 4u);
    const auto start = std::chrono::steady_clock::now();
    thread.start();
    thread.join();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only a lower bound is checked, since scheduling can stretch the run but must not cut it
    // short.
    EXPECT_GE(elapsed, 0.1);
    EXPECT_GT(thread.getProductCount(), 0.0);
}

TEST(PerformanceTest, MeasuredRatingIsPositiveAndTakesASecond) {
    const auto start = std::chrono::steady_clock::now();
    const double rating = hcml::performance::computePerformanceRating();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 1.0);
    EXPECT_GT(rating, 0.0);
    // The figure depends on the machine, so it is recorded in the test report and not compared
    // with anything.
    RecordProperty("rating", std::to_string(rating));
}

double fixedRating() { return 3.25; }

TEST(PerformanceTest, AnInstalledRatingSourceReplacesTheMeasurement) {
    // The call returns the source it replaces; null means that none was installed before.
    EXPECT_EQ(hcml::performance::setRatingSource(fixedRating), nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hcml::performance::computePerformanceRating(), 3.25);
    // Half a second is well below the one second a real measurement takes, so passing shows that
    // none was run.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
    // Puts the initial state back, so that other tests in the same process measure again.
    EXPECT_EQ(hcml::performance::setRatingSource(nullptr), fixedRating);
}

}  // namespace
