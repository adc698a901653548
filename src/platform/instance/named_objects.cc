/*
 * Builds a cross-process mutex and a shared memory block out of flock on files in a per-user
 * folder. Both go through openObjectFile, which finds the folder, encodes the name and yields a
 * descriptor; the lock on that descriptor then stands for ownership of the mutex or for a live
 * handle to the block. Errors pass through fail, whose false result callers return directly. A
 * view must be unmapped before its handle is closed, because close() zeroes the size_ that
 * unmapping needs.
 */
#include "platform/instance/named_objects.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/last_error.h"

namespace platform::instance {

namespace {

// Longest encoded name accepted; keeps every file name below NAME_MAX.
constexpr std::size_t kMaxEncodedName = 200;

// A zero code is recorded as EIO, so a failure never leaves an error value that reads as success.
bool fail(int code) {
    win32::setLastError(code != 0 ? code : EIO);
    return false;
}

// A folder this user owns, with no access for anyone else, and no symbolic
// link: another user could otherwise prepare or watch the objects.
bool isPrivateFolder(const std::string& folder) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool openObjectFile(const std::string& kernelName, const char* suffix, int& fd) {
    std::string folder;
    if (!objectFolder(folder))
        return false;
    const std::string name = objectFileName(kernelName, suffix);
    // The limit applies to the encoded name with its suffix, 216 bytes in all. Each escaped byte
    // takes three: 70 of them plus ".mutex" make 216 and pass, 71 make 219 and are refused.
    if (name.size() > kMaxEncodedName + 16)
        return fail(ENAMETOOLONG);
    // Without O_EXCL an existing file is simply opened, which is how processes meet on one object.
    // O_CLOEXEC keeps the descriptor, and with it the lock, from living on in a program started by
    // exec.
    fd = ::open((folder + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd >= 0 || fail(errno);
}

// flock, retried when a signal interrupts the wait.
int lockFile(int fd, int operation) {
    int r;
    do {
        r = flock(fd, operation);
    } while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

bool objectFolder(std::string& folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        folder = runtime;
        // The runtime folder is the user's own by definition; it need not be
        // 0700 when a test or a session manager made it.
        struct stat st;
        if (stat(folder.c_str(), &st) != 0)
            return fail(errno);
        return (S_ISDIR(st.st_mode) && st.st_uid == geteuid()) || fail(EACCES);
    }
    folder = "/tmp/quenvaris-" + std::to_string(geteuid());
    // A folder that already exists is accepted here because the check below judges it, whoever
    // made it.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(errno);
    return isPrivateFolder(folder) || fail(EACCES);
}

std::string objectFileName(const std::string& kernelName, const char* suffix) {
    std::string name;
    // The bytes are taken as unsigned so that values above 127 print as two hex digits. The
    // percent sign is escaped too, which keeps different names apart: "a\b" becomes "a%5Cb", while
    // a literal "a%5Cb" becomes "a%255Cb".
    for (const unsigned char c : kernelName) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            name += hex;
        }
    }
    return name + suffix;
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool NamedMutex::open(const std::string& kernelName) {
    if (fd_ >= 0)
        return fail(EBUSY);
    return openObjectFile(kernelName, ".mutex", fd_);
}

bool NamedMutex::lock() {
    if (fd_ < 0)
        return fail(EBADF);
    // The flock belongs to the open file that all threads share through fd_, so it cannot keep
    // them apart; threads_ does that and also guards depth_. Only the first level takes the flock,
    // and nested calls just count.
    threads_.lock();
    if (depth_ == 0 && lockFile(fd_, LOCK_EX) != 0) {
        const int code = errno;
        threads_.unlock();
        return fail(code);
    }
    ++depth_;
    return true;
}

bool NamedMutex::unlock() {
    if (fd_ < 0 || depth_ == 0)
        return fail(EPERM);
    // The flock goes before threads_, so the next thread in finds depth_ at 0 and takes the flock
    // itself. If the release fails, the caller still owns the mutex at the same depth.
    if (depth_ == 1 && lockFile(fd_, LOCK_UN) != 0)
        return fail(errno);
    --depth_;
    threads_.unlock();
    return true;
}

SharedMemoryHandle::~SharedMemoryHandle() { close(); }

void SharedMemoryHandle::close() noexcept {
    if (fd_ >= 0)
        ::close(fd_);  // drops this handle's shared lock
    fd_ = -1;
    size_ = 0;
}

bool SharedMemoryHandle::create(const std::string& kernelName, std::size_t size,
                                bool& alreadyExisted) {
    if (fd_ >= 0)
        return fail(EBUSY);
    if (size == 0)
        return fail(EINVAL);
    int fd = -1;
    if (!openObjectFile(kernelName, ".mapping", fd))
        return false;
    // Every open handle keeps a shared lock, so an exclusive one is granted only when there is no
    // other handle; the attempt doubles as the existence test.
    if (lockFile(fd, LOCK_EX | LOCK_NB) == 0) {
        // No other handle: the block is new. Start it as Windows does, all
        // zero bytes, then hold it shared like every other handle.
        alreadyExisted = false;
        // Cutting to zero first discards bytes left by earlier holders; growing the file again
        // then reads as zeros.
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0 ||
            lockFile(fd, LOCK_SH) != 0) {
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        size_ = size;
    } else if (errno == EWOULDBLOCK) {
        alreadyExisted = true;
        struct stat st;
        if (lockFile(fd, LOCK_SH) != 0 || fstat(fd, &st) != 0) {
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        // The file's own size replaces the requested one, so size() can differ from what the
        // caller asked for.
        size_ = static_cast<std::size_t>(st.st_size);
    } else {
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    fd_ = fd;
    return true;
}

void* SharedMemoryHandle::mapView() {
    if (fd_ < 0 || size_ == 0) {
        fail(EBADF);
        return nullptr;
    }
    void* view = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) {
        fail(errno);
        return nullptr;
    }
    return view;
}

bool SharedMemoryHandle::flushView(void* view) {
    return msync(view, size_, MS_SYNC) == 0 || fail(errno);
}

void SharedMemoryHandle::unmapView(void* view) noexcept {
    if (view)
        munmap(view, size_);
}

}  // namespace platform::instance
