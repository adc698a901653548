#pragma once
// A foldback callback that records the events it receives, for the tests of
// foldback capture. The callback runs on the task-queue thread: read
// `events` under `eventsMutex`.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace foldbacktest {

using Event = std::pair<std::int32_t, std::int32_t>;  // (event, value)

inline std::mutex eventsMutex;
inline std::vector<Event> events;

inline void record(std::int32_t event, std::int32_t value) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.emplace_back(event, value);
}

}  // namespace foldbacktest
