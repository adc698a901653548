/*
 * Starts detached threads and sets the name and priority of the calling thread. createThread hands
 * entry and argument to threadMain in a heap block. Priorities become nice offsets from the
 * process's value, with real-time scheduling as an opt-in for the time-critical one. Failures of
 * thread creation and priority changes are left in the calling thread's last error.
 */
#include "platform/win32/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/win32/last_error.h"

namespace platform::win32 {

namespace {

struct StartBlock {
    ThreadEntry entry;
    void* argument;
};

// Takes ownership of the block. It is copied and freed before entry runs, so nothing leaks even if
// entry never returns.
void* threadMain(void* raw) {
    StartBlock block = *static_cast<StartBlock*>(raw);
    delete static_cast<StartBlock*>(raw);
    block.entry(block.argument);
    return nullptr;
}

std::atomic<std::int32_t> g_creationFailure{0};

bool realtimeRequested() noexcept {
    const char* value = std::getenv("QUENVARIS_REALTIME");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool setNice(int nice) noexcept {
    const auto tid = static_cast<id_t>(currentThreadId());
    if (setpriority(PRIO_PROCESS, tid, nice) == 0)
        return true;
    setLastError(errno);
    return false;
}

// The lowest nice value an unprivileged thread may take (RLIMIT_NICE), or the
// thread's own when the limit allows nothing lower.
int lowestAllowedNice(int current) noexcept {
    // RLIMIT_NICE is stored as 20 minus the nice value: a limit of 25 allows nice -5, while 0
    // gives 20, which is above any current value, so current is returned.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NICE, &limit) != 0)
        return current;
    if (limit.rlim_cur == RLIM_INFINITY)
        return -20;
    const int lowest = 20 - static_cast<int>(limit.rlim_cur);
    return lowest < current ? lowest : current;
}

}  // namespace

void setThreadCreationFailure(std::int32_t code) noexcept { g_creationFailure = code; }

bool createThread(ThreadEntry entry, void* argument) {
    // Loaded once, so the code tested is also the code recorded even if another thread changes the
    // setting.
    if (const std::int32_t forced = g_creationFailure.load(); forced != 0) {
        setLastError(forced);
        return false;
    }
    auto* block = new StartBlock{entry, argument};
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        if (rc == 0) {
            pthread_t thread;
            rc = pthread_create(&thread, &attr, threadMain, block);
        }
        pthread_attr_destroy(&attr);
    }
    // The pthread calls return their error code rather than setting errno. No thread took over the
    // block here, so it must be freed; after success it belongs to threadMain.
    if (rc != 0) {
        delete block;
        setLastError(rc);
        return false;
    }
    return true;
}

// This is the kernel's id, not pthread_self(), because setpriority and getpriority need it to
// address a single thread.
std::int32_t currentThreadId() noexcept { return static_cast<std::int32_t>(syscall(SYS_gettid)); }

// A null name gives an empty string. Fourteen ASCII letters followed by a two-byte character make
// 16 bytes: the cut at 15 would split that character, so length steps back to 14.
void cutThreadName(const char* name, char (&out)[16]) noexcept {
    std::size_t length = name ? std::strlen(name) : 0;
    if (length > 15) {
        length = 15;
        // Step back over UTF-8 continuation bytes so no character is split.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    if (length > 0)
        std::memcpy(out, name, length);
    out[length] = '\0';
}

void setCurrentThreadName(const char* name) noexcept {
    char cut[16];
    cutThreadName(name, cut);
    pthread_setname_np(pthread_self(), cut);
}

// A lower nice value means more processor time, hence negative offsets for raised priorities. For
// an unknown value offset is left untouched.
bool niceOffsetFor(int win32Priority, int& offset) noexcept {
    switch (win32Priority) {
    case kThreadPriorityBelowNormal:
        offset = 5;
        return true;
    case kThreadPriorityNormal:
        offset = 0;
        return true;
    case kThreadPriorityAboveNormal:
        offset = -5;
        return true;
    case kThreadPriorityHighest:
        offset = -10;
        return true;
    case kThreadPriorityTimeCritical:
        offset = -15;
        return true;
    default:
        return false;
    }
}

bool setCurrentThreadPriority(int win32Priority) noexcept {
    int offset = 0;
    if (!niceOffsetFor(win32Priority, offset)) {
        setLastError(87);  // ERROR_INVALID_PARAMETER
        return false;
    }
    // Without the opt-in, this priority takes the nice path below with offset -15. With it, a
    // refused real-time request fails outright and no nice value is tried.
    if (win32Priority == kThreadPriorityTimeCritical && realtimeRequested()) {
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        if (rc == 0)
            return true;
        setLastError(rc);
        return false;
    }
    // getpriority may legitimately return -1; errno tells a failure apart.
    errno = 0;
    const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno != 0) {
        setLastError(errno);
        return false;
    }
    // Nice values run from -20 to 19: a process at 17 with offset 5 gives 22, cut to 19.
    int target = processNice + offset;
    if (target > 19)
        target = 19;
    if (target < -20)
        target = -20;
    if (setNice(target))
        return true;
    // Only raised priorities have a milder fallback; for the others the error recorded by setNice
    // stands.
    if (offset >= 0)
        return false;
    // Raising was refused for lack of privileges: take the highest priority the
    // resource limit allows instead.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()));
    if (errno != 0) {
        setLastError(errno);
        return false;
    }
    const int lowest = lowestAllowedNice(current);
    // The larger nice value is the weaker request. With target -10 and lowest -5 the thread gets
    // -5; if that is already its value, nothing needs changing.
    const int fallback = target > lowest ? target : lowest;
    if (fallback == current)
        return true;
    return setNice(fallback);
}

}  // namespace platform::win32
