// ctest-label: threads
// Render threads of several contexts may load the same table for the first
// time at once; they must share one generated table.

#include "vell3core/src/sinc_table.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using vell3::src::Approach;

TEST(SincTableThreads, FirstLoadsAtOnceShareOneTable) {
    constexpr int kThreads = 6;
    std::vector<const float*> seen(kThreads, nullptr);
    std::vector<float> checksum(kThreads, 0.0f);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen, &checksum] {
            vell3::src::VELL3SincTable table;
            table.setApproach(t % 2 == 0 ? Approach::SincHigh : Approach::SincMedium);
            table.setApproach(Approach::SincHigh);
            seen[t] = table.coefficients;
            const float* row = vell3::src::sincRow(table, 127, 300);
            for (int k = 0; k < 16; ++k) {
                checksum[t] += row[k];
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(checksum[t], checksum[0]);
    }
    EXPECT_NEAR(checksum[0], 1.0f, 1e-6f);
}

}  // namespace
