/*
 * Lets chosen calls of the layer report a preset result instead of doing their work. An injection
 * is stored per call kind; takeInjectedResult counts the calls of that kind and decides whether
 * this one is to fail. The slots and their counters are guarded by one mutex, with an atomic flag
 * in front so that the usual case, nothing injected, takes no lock.
 */
#include "platform/dsound/failure_injection.h"

#include <atomic>
#include <mutex>

namespace platform::dsound {

namespace {

// nth counts from 1, and calls counts from the moment the injection was set.
struct Injection {
    bool active = false;
    Result code = kOk;
    std::uint32_t nth = 1;
    bool repeat = false;
    std::uint64_t calls = 0;
};

std::mutex& injectionMutex() {
    static std::mutex* m = new std::mutex;  // never destroyed: used by late threads
    return *m;
}

// Indexed by the value of Call and accessed under the mutex.
Injection g_injections[static_cast<int>(Call::Count_)];
// Whether any injection is active: the device layer asks on every call,
// cursor reads included, and without one there is nothing to count.
std::atomic<bool> g_anyActive{false};

}  // namespace

// Names are found by enumerator value, so their order must follow Call; the assertion checks only
// the count. A value outside the range gives null.
const char* callName(Call call) noexcept {
    static const char* const names[] = {"Enumerate",
                                        "CreateDevice",
                                        "SetCooperativeLevel",
                                        "GetCaps",
                                        "GetSpeakerConfig",
                                        "SetSpeakerConfig",
                                        "CreateSoundBuffer",
                                        "GetCurrentPosition",
                                        "Lock",
                                        "Unlock",
                                        "Play",
                                        "Stop"};
    static_assert(sizeof names / sizeof names[0] == static_cast<int>(Call::Count_));
    int i = static_cast<int>(call);
    return i >= 0 && i < static_cast<int>(Call::Count_) ? names[i] : nullptr;
}

// Replaces an earlier injection for the same call and restarts its count. An nth of 0 is taken as
// 1, since the count is never 0 when it is compared.
void injectFailure(Call call, Result code, std::uint32_t nth, bool repeat) {
    int i = static_cast<int>(call);
    if (i < 0 || i >= static_cast<int>(Call::Count_))
        return;
    std::lock_guard<std::mutex> lock(injectionMutex());
    g_injections[i] = Injection{true, code, nth == 0 ? 1 : nth, repeat, 0};
    g_anyActive.store(true, std::memory_order_release);
}

void clearInjectedFailures() noexcept {
    std::lock_guard<std::mutex> lock(injectionMutex());
    for (Injection& in : g_injections)
        in = Injection{};
    g_anyActive.store(false, std::memory_order_release);
}

Result takeInjectedResult(Call call) noexcept {
    int i = static_cast<int>(call);
    if (i < 0 || i >= static_cast<int>(Call::Count_))
        return kOk;
    // A call that reads the flag just before an injection is set passes uncounted.
    if (!g_anyActive.load(std::memory_order_acquire))
        return kOk;
    std::lock_guard<std::mutex> lock(injectionMutex());
    Injection& in = g_injections[i];
    if (!in.active)
        return kOk;
    // With nth 3 the first two calls give kOk and the third gives the code; the fourth gives kOk
    // again unless repeat is set. A spent injection keeps counting until it is replaced or
    // cleared.
    ++in.calls;
    if (in.calls == in.nth || (in.repeat && in.calls > in.nth))
        return in.code;
    return kOk;
}

}  // namespace platform::dsound
