#pragma once
// An advisory lock between processes (and between threads holding their own
// FileLock), the stand-in for LockFileEx on a lock file: the kernel drops it
// when the holder closes the file or dies, so a crashed process never leaves
// a library locked.
//
// The lock file is created when missing and is never deleted (deleting it
// would let two holders lock two different files of the same name).

#include <chrono>
#include <string>

namespace platform::win32 {

class FileLock {
public:
    // Takes an exclusive lock on the file at path, waiting up to timeout for
    // another holder to let go. Check held(): a lock that could not be taken
    // (the file cannot be created, or the wait ran out) leaves errno set
    // (EWOULDBLOCK for the timeout).
    FileLock(const std::string& path, std::chrono::milliseconds timeout);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace platform::win32
