#pragma once
// Stand-ins for the Win32 thread calls: creating a detached thread, naming the
// calling thread, and mapping Win32 thread priorities onto Linux scheduling.
//
// Priorities: Linux has no per-thread priority classes, so the Win32 values
// map onto nice values of the calling thread, relative to the process's own
// nice value. Raising a thread above the process needs privileges; without
// them the thread gets the highest priority it may take (often the process's
// own). THREAD_PRIORITY_TIME_CRITICAL uses real-time scheduling (SCHED_FIFO)
// only when the environment variable QUENVARIS_REALTIME is "1"; real-time
// threads that spin can starve the whole machine, so it is never the default.

#include <cstdint>

namespace platform::win32 {

inline constexpr int kThreadPriorityBelowNormal = -1;
inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityAboveNormal = 1;
inline constexpr int kThreadPriorityHighest = 2;
inline constexpr int kThreadPriorityTimeCritical = 15;

using ThreadEntry = void (*)(void* argument);

// Starts entry(argument) on a new detached thread with the default stack size.
// On failure records the error code as the last error and returns false.
bool createThread(ThreadEntry entry, void* argument);

// Makes every later createThread fail with `code` (0 restores normal
// creation). Lets tests reach the paths that handle a refused thread; the
// setting is process-wide.
void setThreadCreationFailure(std::int32_t code) noexcept;

// The kernel's identifier of the calling thread (its /proc/self/task entry).
std::int32_t currentThreadId() noexcept;

// Names the calling thread. The kernel keeps at most 15 bytes; a longer name is
// cut there (never inside a UTF-8 sequence).
void setCurrentThreadName(const char* name) noexcept;

// The name setCurrentThreadName keeps for a given name.
void cutThreadName(const char* name, char (&out)[16]) noexcept;

// Sets the calling thread's priority to one of the kThreadPriority values.
// Returns false (with the last error recorded) when the value is unknown or the
// system refused the change; the thread keeps its previous priority then.
bool setCurrentThreadPriority(int win32Priority) noexcept;

// The nice value, relative to the process's, that a Win32 priority asks for.
// Returns false for values without a mapping.
bool niceOffsetFor(int win32Priority, int& offset) noexcept;

}  // namespace platform::win32
