#include "platform/files/file_system.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

namespace {

constexpr mode_t kSharedFileMode = 0666;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kSharedFolderMode = 0777;
constexpr mode_t kPrivateFolderMode = 0700;

// Closes fd, or unlinks path, without letting the call change the errno that
// describes the failure being reported.
void closeKeepingErrno(int fd) noexcept {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

void unlinkKeepingErrno(const std::string& path) noexcept {
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
}

bool writeAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A name for a temporary file beside path, unique within the machine at this
// moment (process id plus a per-process count). Its length does not depend on
// the target's name, so it fits wherever the target does.
std::string temporaryNameBeside(const std::string& path) {
    static std::atomic<std::uint64_t> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + ".qvtmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

Outcome failedAt(Step step) noexcept { return Outcome{step, errno}; }

}  // namespace

bool exists(const std::string& path) noexcept {
    errno = 0;
    struct stat status;
    if (::stat(path.c_str(), &status) == 0)
        return true;
    // A path that runs through a regular file cannot exist either.
    return errno != ENOENT && errno != ENOTDIR;
}

int createFolder(const std::string& path, Access access) noexcept {
    const bool isPrivate = access == Access::Private;
    if (::mkdir(path.c_str(), isPrivate ? kPrivateFolderMode : kSharedFolderMode) == 0) {
        // The umask may have taken bits away; the owner needs all three.
        if (isPrivate && ::chmod(path.c_str(), kPrivateFolderMode) != 0)
            return errno;
        return 0;
    }
    // Another process may have created it meanwhile.
    const int error = errno;
    struct stat status;
    if (error == EEXIST && ::stat(path.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    return error;
}

int createFolders(const std::string& path, Access access) {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int error = createFolders(path.substr(0, slash), access))
            return error;
    }
    return createFolder(path, access);
}

EntryKind entryKind(const std::string& path) noexcept {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return EntryKind::Missing;
    if (S_ISREG(status.st_mode))
        return EntryKind::Regular;
    return S_ISDIR(status.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

Outcome fileSize(const std::string& path, std::int64_t& size) noexcept {
    errno = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failedAt(Step::Open);
    // A folder opens here, but its "size" is meaningless and can be huge:
    // refuse it as the open of a file would.
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return Outcome{Step::Open, EISDIR};
    }
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        closeKeepingErrno(fd);
        return failedAt(Step::Seek);
    }
    ::close(fd);
    size = static_cast<std::int64_t>(end);
    return Outcome{};
}

bool regularFileSize(std::FILE* stream, std::uint64_t& size) noexcept {
    struct stat status;
    if (::fstat(::fileno(stream), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

Outcome replaceFile(const std::string& path, std::string_view bytes, Access access, Flush flush) {
    const bool isPrivate = access == Access::Private;
    errno = 0;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryNameBeside(path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    isPrivate ? kPrivateFileMode : kSharedFileMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failedAt(Step::Open);

    // A replaced shared file keeps its permissions, as it would when
    // truncated and rewritten.
    struct stat previous;
    if (!isPrivate && ::stat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode))
        ::fchmod(fd, previous.st_mode & 07777);

    if (!writeAll(fd, bytes) || (flush == Flush::ToDevice && ::fsync(fd) != 0)) {
        closeKeepingErrno(fd);
        unlinkKeepingErrno(temporary);
        return failedAt(Step::Write);
    }
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        unlinkKeepingErrno(temporary);
        return failedAt(Step::Write);
    }
    return Outcome{};
}

}  // namespace platform::files
