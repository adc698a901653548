#include "platform/dsound/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform::dsound {

namespace {
std::atomic<std::int64_t> g_virtualNs{0};
std::atomic<int> g_virtualUsers{0};
std::atomic<int> g_realPlayers{0};
}  // namespace

std::int64_t monotonicNanoseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t virtualNanoseconds() noexcept { return g_virtualNs.load(std::memory_order_acquire); }

std::int64_t clockNanoseconds(ClockKind clock) noexcept {
    return clock == ClockKind::Virtual ? virtualNanoseconds() : monotonicNanoseconds();
}

void waitMilliseconds(std::uint32_t ms) noexcept {
    bool virtualInUse = g_virtualUsers.load(std::memory_order_acquire) > 0;
    if (virtualInUse)
        g_virtualNs.fetch_add(std::int64_t(ms) * 1000000, std::memory_order_acq_rel);
    if (virtualInUse && g_realPlayers.load(std::memory_order_acquire) == 0)
        return;
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void addVirtualClockUser(int delta) noexcept {
    g_virtualUsers.fetch_add(delta, std::memory_order_acq_rel);
}

void addRealTimePlayer(int delta) noexcept {
    g_realPlayers.fetch_add(delta, std::memory_order_acq_rel);
}

std::uint64_t framesInNanoseconds(std::int64_t ns, std::uint32_t rate) noexcept {
    if (ns <= 0)
        return 0;
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(ns) * rate / 1000000000u);
}

}  // namespace platform::dsound
