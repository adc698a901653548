#include "slib/stage_profile.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/cpu/thread_clock.h"

namespace {

using slib::RenderStage;
using slib::StageProfile;
using slib::StageScope;

constexpr std::int64_t kMs = 1000000;

// Uses `ns` of this thread's processor time.
void spin(std::int64_t ns) {
    const std::int64_t end = platform::cpu::threadCpuNanoseconds() + ns;
    volatile std::uint64_t x = 0;
    while (platform::cpu::threadCpuNanoseconds() < end) {
        x = x + 1;
    }
}

std::int64_t cpu(const StageProfile::Totals& t, RenderStage s) {
    return t.cpuNs[static_cast<int>(s)];
}

std::uint64_t entries(const StageProfile::Totals& t, RenderStage s) {
    return t.entries[static_cast<int>(s)];
}

// A stage is charged only the time spent in it and not in a stage nested in
// it; time outside every stage goes to "other"; nothing is charged on a
// thread without a profile.
TEST(StageProfile, ChargesEachStageItsOwnTime) {
    StageProfile profile;
    {
        StageScope unprofiled(RenderStage::Decode);
        spin(1 * kMs);
    }
    StageProfile::attachThisThread(&profile);
    spin(2 * kMs);
    {
        StageScope decode(RenderStage::Decode);
        spin(3 * kMs);
        {
            StageScope limiter(RenderStage::Limiter);
            spin(8 * kMs);
        }
        spin(3 * kMs);
    }
    { StageScope limiter(RenderStage::Limiter); }
    StageProfile::attachThisThread(nullptr);
    {
        StageScope afterwards(RenderStage::Wait);
        spin(1 * kMs);
    }
    profile.countBlock();

    const StageProfile::Totals t = profile.read();
    // Upper bounds with room for a busy machine, below what charging the
    // nested 8 ms to the outer stage as well would give.
    EXPECT_GE(cpu(t, RenderStage::Other), 2 * kMs);
    EXPECT_LT(cpu(t, RenderStage::Other), 5 * kMs);
    EXPECT_GE(cpu(t, RenderStage::Decode), 6 * kMs);
    EXPECT_LT(cpu(t, RenderStage::Decode), 12 * kMs);
    EXPECT_GE(cpu(t, RenderStage::Limiter), 8 * kMs);
    EXPECT_LT(cpu(t, RenderStage::Limiter), 12 * kMs);
    EXPECT_EQ(cpu(t, RenderStage::Wait), 0);
    EXPECT_EQ(entries(t, RenderStage::Decode), 1u);
    EXPECT_EQ(entries(t, RenderStage::Limiter), 2u);
    EXPECT_EQ(entries(t, RenderStage::Wait), 0u);
    EXPECT_EQ(t.blocks, 1u);
}

TEST(StageProfile, InstalledProfileAndStageNames) {
    EXPECT_EQ(StageProfile::installed(), nullptr);
    StageProfile profile;
    StageProfile::install(&profile);
    EXPECT_EQ(StageProfile::installed(), &profile);
    StageProfile::install(nullptr);
    EXPECT_EQ(StageProfile::installed(), nullptr);
    EXPECT_EQ(std::string(slib::renderStageName(RenderStage::PipeWrite)), "pipe write");
    EXPECT_EQ(std::string(slib::renderStageName(RenderStage::Wait)), "wait");
    EXPECT_EQ(std::string(slib::renderStageName(static_cast<RenderStage>(99))), "?");
}

}  // namespace
