// ctest-label: threads
#include "pipe/directsound/adaptive_direct_sound_framework.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipe/directsound/direct_sound_exception.h"
#include "pipe/pipe_test_support.h"
#include "support/messages.h"

namespace {

using qvtest::messageOf;

namespace ds = platform::dsound;
using audiopipe::directsound::AdaptiveDirectSoundFramework;
using audiopipe::directsound::DirectSoundException;

// Gives each test a table of two null devices on a virtual clock. A framework that enumerates it
// counts three, because the primary sound driver comes ahead of the table's entries.
class DirectSoundFrameworkTest : public pipetest::DeviceLayerFixture {
protected:
    void SetUp() override {
        DeviceLayerFixture::SetUp();
        pipetest::setDeviceTable(
            "type=null; name=Main out; clock=virtual\n"
            "type=null; name=Second (USB); clock=virtual\n");
    }
    slib::NullLog log_;
};

// Reports two devices, then fails, on its first enumeration; three devices on
// every later one.
class FailingOnceFramework : public AdaptiveDirectSoundFramework {
public:
    using AdaptiveDirectSoundFramework::AdaptiveDirectSoundFramework;
    // Counts enumerations begun, the failed one included; public so that a test can check that no
    // extra one ran.
    int runs = 0;

protected:
    // The error comes back only after two devices have gone to the callback, so the caller is left
    // holding a partial list. Device 0 has a null GUID, as DirectSound reports its primary driver.
    // The others share g, which changes on each pass, so the pointer is good only during the
    // callback.
    ds::Result enumerate(ds::EnumerateCallback callback, void* context) override {
        const bool first = runs++ == 0;
        ds::DeviceGuid g{};
        for (int i = 0; i < (first ? 2 : 3); ++i) {
            g.bytes[0] = static_cast<std::uint8_t>(i);
            if (!callback(i == 0 ? nullptr : &g, ("Device " + std::to_string(i)).c_str(), "null",
                          context))
                break;
        }
        return first ? ds::kErrGeneric : ds::kOk;
    }
};

}  // namespace

TEST_F(DirectSoundFrameworkTest, NamesAndIdentifier) {
    AdaptiveDirectSoundFramework f(&log_);
    EXPECT_EQ(f.getIdentifier(), "DirectSound");
    EXPECT_EQ(f.getName(), "Microsoft DirectSound");
    EXPECT_TRUE(f.getReservedFlag());
}

TEST_F(DirectSoundFrameworkTest, OneInstancePerProcessAtATime) {
    {
        AdaptiveDirectSoundFramework first(&log_);
        EXPECT_EQ(messageOf([&] { AdaptiveDirectSoundFramework second(&log_); }),
                  "The AdaptiveDirectSound framework may only be instantiated once.");
        // A second refused attempt shows that the first refusal did not release the claim held by
        // the live instance.
        EXPECT_THROW(AdaptiveDirectSoundFramework second(&log_), DirectSoundException);
        EXPECT_EQ(first.getDeviceCount(), 3);  // the first still works
    }
    // The inner scope has destroyed the first instance, which frees the claim for a new one.
    AdaptiveDirectSoundFramework again(&log_);
    EXPECT_EQ(again.getDeviceCount(), 3);
}

TEST_F(DirectSoundFrameworkTest, EnumeratesPrimaryFirstWithPositionsAndNames) {
    AdaptiveDirectSoundFramework f(&log_);
    ASSERT_EQ(f.getDeviceCount(), 3);
    const char* names[] = {"Primary Sound Driver", "Main out", "Second (USB)"};
    // Identifiers are the names without spaces and parentheses, so "Second (USB)" becomes
    // "SecondUSB".
    const char* ids[] = {"PrimarySoundDriver", "Mainout", "SecondUSB"};
    for (int i = 0; i < 3; ++i) {
        audiopipe::DevicePtr d = f.getDevice(i);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->getIndex(), i);
        EXPECT_EQ(d->getName(), names[i]);
        EXPECT_EQ(d->getIdentifier(), ids[i]);
    }
    EXPECT_TRUE(f.getDevice(1) == f.getDevice(1));  // shared, not copied
    EXPECT_THROW(f.getDevice(3), slib::BadParameterException);
    EXPECT_THROW(f.getDevice(-1), slib::BadParameterException);
}

TEST_F(DirectSoundFrameworkTest, EnumeratesOnlyOnce) {
    AdaptiveDirectSoundFramework f(&log_);
    ASSERT_EQ(f.getDeviceCount(), 3);
    // Both changes would show up in a second enumeration: the new table would give two devices
    // instead of three, and the injected failure would throw.
    pipetest::setDeviceTable("type=null; name=Only; clock=virtual\n");
    ds::injectFailure(ds::Call::Enumerate, ds::kErrGeneric, 1, true);
    EXPECT_EQ(f.getDeviceCount(), 3);
}

TEST_F(DirectSoundFrameworkTest, NoDevicesIsAnEnumeratedEmptyList) {
    pipetest::setDeviceTable("# no devices\n");
    AdaptiveDirectSoundFramework f(&log_);
    EXPECT_EQ(f.getDeviceCount(), 0);
    // A count of zero must not be taken for "not enumerated yet"; if it were, this call would
    // enumerate again and run into the failure.
    ds::injectFailure(ds::Call::Enumerate, ds::kErrGeneric, 1, true);
    EXPECT_EQ(f.getDeviceCount(), 0);
}

TEST_F(DirectSoundFrameworkTest, FailedEnumerationIsRetriedOnTheNextCall) {
    AdaptiveDirectSoundFramework f(&log_);
    ds::injectFailure(ds::Call::Enumerate, ds::kErrNoDriver);
    EXPECT_EQ(messageOf([&] { f.getDeviceCount(); }), "Failed to enumerate DirectSound devices.");
    // getDevice looks only at the list already built and does not enumerate by itself, so index 0
    // is out of range until getDeviceCount has succeeded.
    EXPECT_THROW(f.getDevice(0), slib::BadParameterException);
    EXPECT_EQ(f.getDeviceCount(), 3);
}

TEST_F(DirectSoundFrameworkTest, AnUnreadableDeviceTableIsNamedInTheFailure) {
    AdaptiveDirectSoundFramework f(&log_);
    // The first entry is valid, yet one bad entry fails the whole enumeration. The fault surfaces
    // in getDeviceCount, with table lines counted from 1.
    pipetest::setDeviceTable("type=null; name=A\ntype=wave; name=B\n");
    EXPECT_EQ(
        messageOf([&] { f.getDeviceCount(); }),
        "Failed to enumerate DirectSound devices. The cause: bad device table in the settings "
        "(System/Audio/Devices), line 2: bad value 'wave' for 'type'.");
}

TEST_F(DirectSoundFrameworkTest, RetryAfterAPartialFailureListsEveryDeviceOnce) {
    FailingOnceFramework f(&log_);
    EXPECT_THROW(f.getDeviceCount(), DirectSoundException);
    EXPECT_THROW(f.getDevice(0), slib::BadParameterException);  // nothing kept from the failed run
    // Had the two devices of the failed run been kept, the retry would give 2 + 3 = 5 here.
    ASSERT_EQ(f.getDeviceCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.getDevice(i)->getIndex(), i);
        EXPECT_EQ(f.getDevice(i)->getName(), "Device " + std::to_string(i));
    }
    // One failed run and one retry; the getDevice calls in between and afterwards added none.
    EXPECT_EQ(f.runs, 2);
}

TEST_F(DirectSoundFrameworkTest, DevicesOutliveTheFramework) {
    audiopipe::DevicePtr kept;
    {
        AdaptiveDirectSoundFramework f(&log_);
        ASSERT_EQ(f.getDeviceCount(), 3);
        kept = f.getDevice(2);
    }
    // The framework dropped its own reference when it was destroyed, which leaves this pointer as
    // the sole owner.
    EXPECT_EQ(kept.useCount(), 1);
    EXPECT_EQ(kept->getName(), "Second (USB)");
}

TEST_F(DirectSoundFrameworkTest, ConcurrentCallersSeeOneEnumeration) {
    auto f = std::make_unique<AdaptiveDirectSoundFramework>(&log_);
    constexpr int kThreads = 4;
    std::vector<std::vector<audiopipe::Device*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Nothing has enumerated yet, so the threads race for the first enumeration. Each writes
        // only to its own element of seen, which was sized beforehand, so the test needs no lock;
        // t is captured by value because the loop goes on changing it.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const std::int32_t n = f->getDeviceCount();
                for (std::int32_t i = 0; i < n; ++i) {
                    audiopipe::DevicePtr d = f->getDevice(i);
                    if (round == 0)
                        seen[t].push_back(d.get());
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Device addresses serve as identity: f still lives and shares ownership of its devices, so
    // equal lists mean that the threads were given the same objects, not equal copies.
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), 3u);
        EXPECT_EQ(seen[t], seen[0]);
    }
}
