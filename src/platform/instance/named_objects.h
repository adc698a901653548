#pragma once
// Stand-ins for the two named Win32 kernel objects that keep the layout
// program to one instance: a named mutex and a named shared-memory block.
//
// Both live as files in the object folder: $XDG_RUNTIME_DIR when it is set
// to an absolute path, else /tmp/quenvaris-<uid>, created with mode 0700 and
// used only when it is a real folder owned by this user with no access for
// others. An object's file name is its kernel name with every byte but
// A-Z a-z 0-9 '_' '-' written as %XX, plus ".mutex" or ".mapping", so any
// name stays inside the folder.
//
// Named mutex: a lock file held with flock. The kernel drops the lock when
// its holder dies, so a crashed owner never locks the others out (what
// Windows reports as an abandoned mutex, which its waiters also acquire). No
// POSIX named semaphore is used: it would outlive a crash.
//
// Shared memory: a file mapped MAP_SHARED. Every open handle holds a shared
// flock on the file; a mapping "already exists" when another handle holds
// one, and the first handle resets the file to the requested size of zero
// bytes. As on Windows, the block lives as long as any handle to it, and a
// crash of every holder frees the name. Creation must be serialised by a
// named mutex (the single-instance guard holds its own).
//
// Failures return false and record errno as the thread's last error
// (platform/win32/last_error.h). Threads: a NamedMutex may be locked from
// several threads (a thread that owns it may take it again, as often as it
// releases it); a SharedMemoryHandle is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform::instance {

// The object folder (see above), created when missing; false when it cannot
// be made or is not safe to use.
bool objectFolder(std::string& folder);

// The file name (without folder) of an object: the encoded kernel name and
// the suffix.
std::string objectFileName(const std::string& kernelName, const char* suffix);

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates or opens the mutex of that kernel name, not owned.
    bool open(const std::string& kernelName);
    bool isOpen() const noexcept { return fd_ >= 0; }

    // Waits without a time limit until the calling thread owns the mutex.
    bool lock();
    // Releases one level of ownership; the caller owns the mutex.
    bool unlock();

private:
    int fd_ = -1;
    std::recursive_mutex threads_;  // orders the threads of this process
    std::uint32_t depth_ = 0;       // ownership levels of the owning thread
};

class SharedMemoryHandle {
public:
    SharedMemoryHandle() = default;
    ~SharedMemoryHandle();
    SharedMemoryHandle(const SharedMemoryHandle&) = delete;
    SharedMemoryHandle& operator=(const SharedMemoryHandle&) = delete;

    // Creates the block of that kernel name and size, or opens the existing
    // one (alreadyExisted true; its size and contents are kept).
    bool create(const std::string& kernelName, std::size_t size, bool& alreadyExisted);
    bool isOpen() const noexcept { return fd_ >= 0; }
    // Closes the handle; the block ends with its last handle.
    void close() noexcept;

    // Maps the whole block read/write; null on failure. Unmap with unmapView.
    void* mapView();
    // Writes the view's changes through (every process sees them at once
    // anyway; this is the flush that the Windows code asks for).
    bool flushView(void* view);
    void unmapView(void* view) noexcept;
    std::size_t size() const noexcept { return size_; }

private:
    int fd_ = -1;
    std::size_t size_ = 0;
};

}  // namespace platform::instance
