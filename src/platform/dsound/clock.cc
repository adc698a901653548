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
    // Whole seconds and the rest apart, so that no product passes 64 bits
    // (the rest times any 32-bit rate stays below 2^62) and no 128-bit
    // division runs on every cursor read; the same value as
    // floor(ns * rate / 10^9).
    const std::uint64_t seconds = static_cast<std::uint64_t>(ns) / 1000000000u;
    const std::uint64_t rest = static_cast<std::uint64_t>(ns) % 1000000000u;
    return seconds * rate + rest * rate / 1000000000u;
}

}  // namespace platform::dsound
