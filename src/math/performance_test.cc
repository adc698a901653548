/*
 * Rates the processor by having a thread square a matrix repeatedly for a set time and dividing
 * the number of products by a reference count. The caller joins the thread before reading its
 * count, so the plain member needs no lock. An installed rating source bypasses the measurement.
 */
#include "math/performance_test.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "math/matrix_arithmetic.h"

namespace hcml::performance {

namespace {

std::atomic<RatingSource> ratingSource{nullptr};

constexpr std::uint32_t kMatrixSize = 50;
constexpr std::uint32_t kTimeCritical = 4;

}  // namespace

TestPowerThread::TestPowerThread(double seconds)
    : slib::Thread("PerformanceTest", kTimeCritical), seconds(seconds) {}

TestPowerThread::~TestPowerThread() {
    try {
        join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

void TestPowerThread::run() {
    // A monotonic clock, so that a change of the wall-clock time while the
    // test runs can neither cut it short nor make it run on.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double count = 0.0;
    try {
        // The time is checked only between products, so the last one may end after the deadline
        // and still counts.
        while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
            FloatMatrix m(kMatrixSize, kMatrixSize);
            for (float& e : m) {
                e = 2.0f;
            }
            m = multiply(m, m);
            count += 1.0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Performance test: %s\n", e.what());
    }
    productCount = count;
}

// For example, 4320 products give 2.0 and 1080 give 0.5.
double ratingFromProductCount(double count) noexcept { return count / referenceProductsPerSecond; }

double computePerformanceRating() {
    // One load serves both the test and the call, so a concurrent setRatingSource(nullptr) cannot
    // lead to a call through null.
    if (const RatingSource source = ratingSource.load()) {
        return source();
    }
    TestPowerThread thread;
    thread.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    thread.join();
    return ratingFromProductCount(thread.getProductCount());
}

RatingSource setRatingSource(RatingSource source) noexcept { return ratingSource.exchange(source); }

}  // namespace hcml::performance
