#pragma once
// Where the render thread's processor time goes, stage by stage. Off unless a
// profile is installed: a stage scope then costs one shared atomic read and a
// branch (a thread-local read in a shared library is a call). With a profile
// installed, each stage is charged the thread's processor time spent inside
// it and outside any scope nested in it.

#include <atomic>
#include <cstdint>

namespace slib {

enum class RenderStage : int {
    Other,      // block-loop work outside the named stages (locks, write-back, foldback)
    Wait,       // waiting for room in the device buffer, waking included
    Merge,      // merging the parameter copies
    Sources,    // reading, filtering and encoding the playing sources
    Buses,      // clearing the field, layout buses and the listener gain
    Effects,    // the auxiliary effect slots
    Decode,     // the decoding transform and the feeds
    Limiter,    // peak limiting
    PipeWrite,  // conversion and copy into the device buffer
};
constexpr int kRenderStageCount = 9;

// "wait", "merge", ...: the stage's name for reports.
const char* renderStageName(RenderStage stage) noexcept;

class StageProfile {
public:
    struct Totals {
        std::int64_t cpuNs[kRenderStageCount] = {};
        std::uint64_t entries[kRenderStageCount] = {};
        std::uint64_t blocks = 0;
    };

    // The profile the render thread charges from its next block loop on, or
    // null to stop profiling. The caller keeps it alive while installed.
    static void install(StageProfile* profile) noexcept;
    static StageProfile* installed() noexcept;

    // Makes the calling thread charge `profile` (null: stop charging). Time
    // since the last charge goes to the stage the thread is in.
    static void attachThisThread(StageProfile* profile) noexcept;

    // Counts one block of the render loop.
    void countBlock() noexcept { blocks_.fetch_add(1, std::memory_order_relaxed); }

    // Totals so far; may be read from any thread.
    Totals read() const noexcept;

    void charge(RenderStage stage, std::int64_t cpuNs, bool entered) noexcept;

private:
    std::atomic<std::int64_t> cpuNs_[kRenderStageCount] = {};
    std::atomic<std::uint64_t> entries_[kRenderStageCount] = {};
    std::atomic<std::uint64_t> blocks_{0};
};

namespace detail {
// Threads with a profile attached, in the whole process.
extern std::atomic<int> g_profiledThreads;
bool threadHasProfile() noexcept;
// True when the calling thread has a profile attached.
inline bool threadIsProfiled() noexcept {
    return g_profiledThreads.load(std::memory_order_relaxed) != 0 && threadHasProfile();
}
RenderStage enterStage(RenderStage stage) noexcept;
void leaveStage(RenderStage previous) noexcept;
}  // namespace detail

// Charges the time of its lifetime to `stage` on a thread with a profile
// attached; nests.
class StageScope {
public:
    explicit StageScope(RenderStage stage) noexcept {
        if (detail::threadIsProfiled()) {
            active_ = true;
            previous_ = detail::enterStage(stage);
        }
    }
    ~StageScope() {
        if (active_) {
            detail::leaveStage(previous_);
        }
    }
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;

private:
    bool active_ = false;
    RenderStage previous_ = RenderStage::Other;
};

}  // namespace slib
