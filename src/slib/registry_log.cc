#include "slib/registry_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/local_time.h"
#include "slib/registry_store.h"

namespace slib {

namespace {

constexpr const char* kIndexPath = "/Log/Index";

// How long a line waits for the ring without seeing another line go in. The
// ring is held only for three small value accesses, so a second with no new
// line means the holder hangs; the line is then written unguarded rather than
// stalling the caller (the render thread among them) any longer.
constexpr std::chrono::milliseconds kRingLockTimeout(1000);

// How long a line waits for the ring at most, even while other loggers keep
// taking it before this one (a slow disk and a busy peer can do that for more
// than a second): past this the line is written unguarded.
constexpr std::chrono::milliseconds kRingLockPatience(5000);

// The index as stored, or "" when it cannot be read: only compared, to see
// whether lines went in.
std::string storedIndex(const RegistryStore& store) {
    try {
        return store.read(kIndexPath, "");
    } catch (const std::exception&) {
        return "";
    }
}

// Takes the ring's key lock. Each wait lasts kRingLockTimeout; a wait that
// ends without the lock is renewed when the index moved meanwhile (the holder
// is alive and writing, this logger merely lost the races for the lock), up
// to kRingLockPatience in all. The returned lock may be unlocked.
std::unique_ptr<platform::settings::KeyLock> lockRing(const RegistryStore& store) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point giveUp = Clock::now() + kRingLockPatience;
    // Nearly always the ring is free: one try, and no index read to watch.
    auto first = store.lockKey(kIndexPath, std::chrono::milliseconds(0));
    if (first->locked())
        return first;
    std::string seen = storedIndex(store);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
        auto lock = store.lockKey(kIndexPath,
                                  std::clamp(left, std::chrono::milliseconds(0), kRingLockTimeout));
        if (lock->locked() || Clock::now() >= giveUp)
            return lock;
        std::string current = storedIndex(store);
        if (current == seen)
            return lock;
        seen = std::move(current);
    }
}

// When the index cannot be stored (a folder or an unwritable file in its
// place), the ring would take every line into the same slot. This process
// then counts the slots itself, for all its logs, and says so once.
struct IndexFallback {
    std::mutex mutex;
    std::string ring;         // which ring (settings root and key) it is about
    bool active = false;      // the last index write failed
    bool reported = false;    // the failure has been logged
    std::uint32_t index = 0;  // the slot of this process's newest line
};

IndexFallback& indexFallback() {
    static IndexFallback* const fallback = new IndexFallback();
    return *fallback;
}

}  // namespace

RegistryLog::RegistryLog(std::string appKey, std::string sourceName)
    : appKey(std::move(appKey)), linePrefix(" " + sourceName + ": "), errorCount(0) {}

RegistryLog::~RegistryLog() = default;

std::string formatLogTimeStamp(const TimeStamp& time) {
    const std::tm local = toLocalTime(time.seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(time.microseconds / 10000));
    return text;
}

std::string logSlotPath(std::uint32_t slot) {
    char text[32];
    std::snprintf(text, sizeof text, "/Log/%03u", slot);
    return text;
}

void RegistryLog::log(const std::string& message, bool isError) {
    try {
        const std::string stamp = formatLogTimeStamp(TimeStamp::now());
        std::string line = (isError ? "E" : "I") + stamp + linePrefix + message;

        MutexLock lock(mutex);
        if (isError) {
            if (errorCount > kMaxErrorLines)
                return;
            if (errorCount == kMaxErrorLines)
                line = "E" + stamp + linePrefix + "[Suppressing further errors.]";
            ++errorCount;
        }

        const RegistryStore store(appKey, 0);
        // Held across the index's read-modify-write and the line, so that a
        // logger in another process never takes the same slot.
        const auto ringLock = lockRing(store);

        // An index that cannot be read or parsed restarts the ring at slot 1
        // and is repaired by the write below: a log call must not fail.
        std::uint32_t index = 0;
        try {
            index = static_cast<std::uint32_t>(parseUnsigned(store.read(kIndexPath, "0")));
        } catch (const std::exception&) {
            index = 0;
        }
        IndexFallback& fallback = indexFallback();
        std::lock_guard<std::mutex> fallbackLock(fallback.mutex);
        const std::string ring = platform::settings::userRoot() + "/" + appKey;
        if (fallback.ring != ring) {
            fallback.ring = ring;
            fallback.active = false;
            fallback.reported = false;
        }
        if (fallback.active)
            index = fallback.index;  // what is stored is not the ring's state
        index %= kSlotCount;
        const std::uint32_t next = (index + 1) % kSlotCount;
        // The index first, as readers of the ring expect; a reader polling
        // between the two writes sees the slot's previous line for a moment.
        fallback.active = !store.write(kIndexPath, toString<unsigned int>(next));
        fallback.index = next;
        store.write(logSlotPath(next), line);
        if (fallback.active && !fallback.reported) {
            fallback.reported = true;
            fallback.index = (next + 1) % kSlotCount;
            store.write(logSlotPath(fallback.index),
                        "E" + stamp + linePrefix + "The log index '" + kIndexPath +
                            "' cannot be stored; this process numbers its log lines itself.");
        }
    } catch (...) {
        // Nothing may leave a log call; the line is lost.
    }
}

void RegistryLog::clear() {
    const RegistryStore store(appKey, 0);
    if (!store.write(kIndexPath, "0"))
        throw BadStateException("Failed to clear the log.");
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (!store.write(logSlotPath(slot), ""))
            throw BadStateException("Failed to clear the log.");
    }
}

}  // namespace slib
