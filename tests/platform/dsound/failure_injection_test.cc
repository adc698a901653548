// ctest-label: threads
#include "platform/dsound/failure_injection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ds = platform::dsound;

// Calls are counted separately for each entry point, so the failure set on Lock leaves Unlock
// returning kOk.
TEST(FailureInjection, OnceAtTheNthCallOrFromItOn) {
    ds::clearInjectedFailures();
    ds::injectFailure(ds::Call::Lock, ds::kErrBufferLost, 3);
    std::vector<ds::Result> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(ds::takeInjectedResult(ds::Call::Lock));
    // Without the repeat argument an injection fires once and is spent: the third call gets the
    // code, and calls four and five return 0 again.
    EXPECT_EQ(got, (std::vector<ds::Result>{0, 0, ds::kErrBufferLost, 0, 0}));
    EXPECT_EQ(ds::takeInjectedResult(ds::Call::Unlock), ds::kOk);

    ds::injectFailure(ds::Call::Play, ds::kErrGeneric, 2, true);
    got.clear();
    for (int i = 0; i < 4; ++i)
        got.push_back(ds::takeInjectedResult(ds::Call::Play));
    // With repeat set, the code comes back from call 2 onward until the injection is replaced or
    // cleared.
    EXPECT_EQ(got, (std::vector<ds::Result>{0, ds::kErrGeneric, ds::kErrGeneric, ds::kErrGeneric}));
    // A new injection restarts the count.
    ds::injectFailure(ds::Call::Play, ds::kErrNoDriver, 1);
    EXPECT_EQ(ds::takeInjectedResult(ds::Call::Play), ds::kErrNoDriver);
    EXPECT_EQ(ds::takeInjectedResult(ds::Call::Play), ds::kOk);
    ds::clearInjectedFailures();
    EXPECT_STREQ(ds::callName(ds::Call::GetCurrentPosition), "GetCurrentPosition");
    EXPECT_EQ(ds::callName(ds::Call::Count_), nullptr);
}

TEST(FailureInjection, CountsCallsFromEveryThread) {
    ds::clearInjectedFailures();
    // Four threads make 500 calls each, 2000 in all, so the 1000th call is reached whatever the
    // interleaving. With one shared count exactly one thread sees the code; separate counts per
    // thread would stop at 500 and give no hit.
    ds::injectFailure(ds::Call::GetCurrentPosition, ds::kErrBufferLost, 1000);
    std::atomic<int> hits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (ds::takeInjectedResult(ds::Call::GetCurrentPosition) != ds::kOk)
                    ++hits;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(hits.load(), 1);
    ds::clearInjectedFailures();
}
