/*
 * Splits each thread's CPU time among render stages and adds it to a profile that several threads
 * can share. A thread attaches a profile first; each stage change then charges the time since the
 * previous change to the stage being left. The position in the stages is thread-local, so only the
 * totals need atomics.
 */
#include "slib/stage_profile.h"

#include "platform/cpu/thread_clock.h"

namespace slib {

namespace {
// The release store and acquire load let a thread that picks up the pointer see the profile's
// earlier initialisation.
std::atomic<StageProfile*> g_installed{nullptr};

// Indexed by the numeric value of RenderStage, so the order must match the enumeration.
constexpr const char* kNames[kRenderStageCount] = {
    "other", "wait", "merge", "sources", "buses", "effects", "decode", "limiter", "pipe write"};
}  // namespace

namespace detail {

std::atomic<int> g_profiledThreads{0};

namespace {
struct StageThreadState {
    StageProfile* profile = nullptr;
    RenderStage current = RenderStage::Other;
    std::int64_t lastCpuNs = 0;
};
thread_local StageThreadState t_stageState;
}  // namespace

bool threadHasProfile() noexcept { return t_stageState.profile != nullptr; }

// Needs an attached profile, as the pointer is not checked. Time is exclusive: entering B from A
// at 150 ns, with A entered at 100, charges A 50; leaving B at 180 charges B 30 and resumes A.
RenderStage enterStage(RenderStage stage) noexcept {
    StageThreadState& s = t_stageState;
    const std::int64_t now = platform::cpu::threadCpuNanoseconds();
    s.profile->charge(s.current, now - s.lastCpuNs, false);
    s.profile->charge(stage, 0, true);
    const RenderStage previous = s.current;
    s.current = stage;
    s.lastCpuNs = now;
    return previous;
}

// The argument must be what the matching enterStage returned. Going back to the outer stage adds
// no entry to its count.
void leaveStage(RenderStage previous) noexcept {
    StageThreadState& s = t_stageState;
    const std::int64_t now = platform::cpu::threadCpuNanoseconds();
    s.profile->charge(s.current, now - s.lastCpuNs, false);
    s.current = previous;
    s.lastCpuNs = now;
}

}  // namespace detail

const char* renderStageName(RenderStage stage) noexcept {
    const int i = static_cast<int>(stage);
    return i >= 0 && i < kRenderStageCount ? kNames[i] : "?";
}

void StageProfile::install(StageProfile* profile) noexcept {
    g_installed.store(profile, std::memory_order_release);
}

StageProfile* StageProfile::installed() noexcept {
    return g_installed.load(std::memory_order_acquire);
}

void StageProfile::attachThisThread(StageProfile* profile) noexcept {
    detail::StageThreadState& s = detail::t_stageState;
    const std::int64_t now = platform::cpu::threadCpuNanoseconds();
    // Settles the open interval with the old profile before switching.
    if (s.profile != nullptr) {
        s.profile->charge(s.current, now - s.lastCpuNs, false);
    }
    // Attaching adds 1, detaching subtracts 1, replacing adds 0; a thread that ends without
    // detaching stays counted.
    detail::g_profiledThreads.fetch_add(
        (profile != nullptr ? 1 : 0) - (s.profile != nullptr ? 1 : 0), std::memory_order_relaxed);
    s.profile = profile;
    s.current = RenderStage::Other;
    s.lastCpuNs = now;
}

void StageProfile::charge(RenderStage stage, std::int64_t cpuNs, bool entered) noexcept {
    const int i = static_cast<int>(stage);
    if (i < 0 || i >= kRenderStageCount) {
        return;
    }
    if (cpuNs > 0) {
        cpuNs_[i].fetch_add(cpuNs, std::memory_order_relaxed);
    }
    if (entered) {
        entries_[i].fetch_add(1, std::memory_order_relaxed);
    }
}

// Counters are loaded one by one, so totals read while threads run may not match each other, and
// they lack each thread's still open interval.
StageProfile::Totals StageProfile::read() const noexcept {
    Totals t;
    for (int i = 0; i < kRenderStageCount; ++i) {
        t.cpuNs[i] = cpuNs_[i].load(std::memory_order_relaxed);
        t.entries[i] = entries_[i].load(std::memory_order_relaxed);
    }
    t.blocks = blocks_.load(std::memory_order_relaxed);
    return t;
}

}  // namespace slib
