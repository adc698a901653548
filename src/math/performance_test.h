#pragma once
// The processor performance rating from which the engine chooses its quality
// settings: the number of 50 x 50 single-precision matrix products one thread
// completes in one second, divided by the reference count 2160.

#include "slib/thread.h"

namespace hcml::performance {

// The reference number of products per second: a machine that completes this
// many rates 1.0.
inline constexpr double referenceProductsPerSecond = 2160.0;

// The measuring thread, named "PerformanceTest", time-critical (priority
// class 4). Its body allocates a 50 x 50 float matrix of 2.0, squares it with
// hcml::multiply and frees it, again and again, until `seconds` of monotonic
// time have passed, then stores the number of products completed. It ends by
// itself; an allocation failure ends it early, with a line on stderr.
class TestPowerThread : public slib::Thread {
public:
    explicit TestPowerThread(double seconds = 1.0);
    ~TestPowerThread() override;  // joins

    // Products completed; valid once the thread has been joined.
    double getProductCount() const noexcept { return productCount; }

protected:
    void run() override;

private:
    double seconds;
    double productCount = 0.0;
};

// The rating of a product count: count / 2160.
double ratingFromProductCount(double count) noexcept;

// Measures the rating: starts a TestPowerThread, sleeps one second, joins it
// and returns its count / 2160. Blocks the caller for at least one second.
// While a rating source is installed (setRatingSource) returns what it gives
// instead, without measuring.
// Throws slib::OperatingSystemGetLastErrorException when the thread cannot
// start.
double computePerformanceRating();

// A replacement for the measurement, for tests of the callers (quality
// autoselection) that must not spend a second or depend on the machine.
using RatingSource = double (*)();

// Installs a rating source (null restores the measurement) and returns the
// previous one. Any thread may call it.
RatingSource setRatingSource(RatingSource source) noexcept;

}  // namespace hcml::performance
