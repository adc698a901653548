#include "slib/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "slib/exceptions.h"

namespace slib {

namespace {

[[noreturn]] void fail(const char* what, const std::string& path) {
    throw OperatingSystemErrnoException(std::string(what) + " '" + path + "'.");
}

// Closes a C stream without letting fclose change the errno that describes
// the failure being reported.
void closeKeepingErrno(std::FILE* file) {
    const int saved = errno;
    std::fclose(file);
    errno = saved;
}

void closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A name for the temporary file beside path, unique within the machine at
// this moment (process id plus a per-process count).
std::string temporaryNameBeside(const std::string& path) {
    static std::atomic<std::uint64_t> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + ".qvtmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Replaces the file at path with data: written to a temporary file in the
// same folder, flushed to the device, then renamed over the target. Any
// failure removes the temporary file and leaves the target as it was.
void replaceFile(const std::string& path, const std::string& data, const char* createFailure) {
    const char* writeFailure = "Failed to write to file";
    errno = 0;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryNameBeside(path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        fail(createFailure, path);

    // A replaced file keeps its permissions, as it would when truncated.
    struct stat previous;
    if (::stat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode))
        ::fchmod(fd, previous.st_mode & 07777);

    const bool written = writeAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    if (!written) {
        closeKeepingErrno(fd);
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail(writeFailure, path);
    }
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail(writeFailure, path);
    }
}

// The largest file the whole-file reads take: a size that fits an unsigned
// 32-bit count.
constexpr std::uint64_t kMaxReadBytes = 0xFFFFFFFFull;

// Reads every byte of an open stream. False, with errno set, on a read error
// or when the stream holds more than kMaxReadBytes.
bool readAll(std::FILE* file, std::string& out) {
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (out.size() + n > kMaxReadBytes) {
            errno = EFBIG;
            return false;
        }
        out.append(buffer, n);
        if (n < sizeof buffer)
            return !std::ferror(file);
    }
}

}  // namespace

void splitPath(const std::string& path, std::string& directory, std::string& baseName, std::string& extension) {
    std::size_t nameStart = 0;
    std::size_t lastDot = std::string::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '/' || c == '\\' || (c == ':' && i == 1))
            nameStart = i + 1;
        else if (c == '.')
            lastDot = i;
    }
    directory = path.substr(0, nameStart);
    if (lastDot != std::string::npos && lastDot > nameStart) {
        baseName = path.substr(nameStart, lastDot - nameStart);
        extension = path.substr(lastDot + 1);
    } else {
        baseName = path.substr(nameStart);
        extension.clear();
    }
}

std::string getDirectory(const std::string& path) {
    std::string directory, baseName, extension;
    splitPath(path, directory, baseName, extension);
    return directory;
}

void createDirectories(const std::string& path) {
    std::string trimmed = path;
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    if (trimmed.empty() || fileExists(trimmed))
        return;
    createDirectories(getDirectory(trimmed));
    errno = 0;
    if (::mkdir(trimmed.c_str(), 0777) != 0 && errno != EEXIST)
        fail("Failed to create directory", trimmed);
}

bool fileExists(const std::string& path) {
    errno = 0;
    struct stat status;
    if (::stat(path.c_str(), &status) == 0)
        return true;
    // A path that runs through a regular file cannot exist either.
    return errno != ENOENT && errno != ENOTDIR;
}

void checkRegularFile(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return;
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        fail("Failed to open file", path);
    }
    errno = 0;
    throw OperatingSystemErrnoException("Failed to open file '" + path + "'. It is not a regular file.");
}

std::int64_t getFileSize(const std::string& path) {
    checkRegularFile(path);
    errno = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("Failed to open file", path);
    // A directory opens here, but its "size" is meaningless and can be huge:
    // refuse it as the open of a file would.
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        fail("Failed to open file", path);
    }
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        closeKeepingErrno(fd);
        fail("Failed to jump to end of file", path);
    }
    ::close(fd);
    return static_cast<std::int64_t>(end);
}

void readWholeFile(const std::string& path, std::string& contents) {
    const std::int64_t size = getFileSize(path);
    if (static_cast<std::uint64_t>(size) > kMaxReadBytes) {
        errno = EFBIG;
        fail("Failed to read file", path);
    }
    std::string buffer(static_cast<std::size_t>(size), '\0');
    contents.clear();
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        fail("Failed to open file", path);
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    if (got != buffer.size() || std::ferror(file)) {
        closeKeepingErrno(file);
        fail("Failed to read file", path);
    }
    std::fclose(file);
    contents = std::move(buffer);
}

void writeWholeFile(const std::string& path, const std::string& contents) {
    replaceFile(path, contents, "Failed to create file");
}

std::string readTextFile(const std::string& path) {
    checkRegularFile(path);
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        fail("Failed to open file", path);
    // A file beyond the range of the whole-file reads is refused before a
    // buffer of its size is built.
    struct stat status;
    if (::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) > kMaxReadBytes) {
        closeKeepingErrno(file);
        errno = EFBIG;
        fail("Failed to read file", path);
    }
    std::string raw;
    if (!readAll(file, raw)) {
        closeKeepingErrno(file);
        fail("Failed to read file", path);
    }
    std::fclose(file);

    const std::size_t nul = raw.find('\0');
    if (nul != std::string::npos) {
        throw BadDataException("Failed to read file '" + path + "': a text file cannot hold the NUL byte at offset " +
                               std::to_string(nul) + ".");
    }

    // Text mode: CR LF arrives as LF.
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        text += raw[i];
    }
    return text;
}

void writeTextFile(const std::string& path, const std::string& text) {
    replaceFile(path, text, "Failed to write to file");
}

MemoryStreamBuffer::~MemoryStreamBuffer() = default;

MemoryStreamBuffer::int_type MemoryStreamBuffer::pbackfail(int_type c) {
    if (current == nullptr || current <= begin)
        return traits_type::eof();
    const unsigned char previous = static_cast<unsigned char>(current[-1]);
    if (!traits_type::eq_int_type(c, traits_type::eof()) && static_cast<unsigned char>(c) != previous)
        return traits_type::eof();
    --current;
    return previous;
}

std::streamsize MemoryStreamBuffer::showmanyc() { return end - current; }

MemoryStreamBuffer::int_type MemoryStreamBuffer::underflow() {
    if (current == end)
        return traits_type::eof();
    return static_cast<unsigned char>(*current);
}

MemoryStreamBuffer::int_type MemoryStreamBuffer::uflow() {
    if (current == end)
        return traits_type::eof();
    return static_cast<unsigned char>(*current++);
}

MemoryStreamBuffer::pos_type MemoryStreamBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                         std::ios_base::openmode mode) {
    const pos_type refused = pos_type(off_type(-1));
    if ((mode & (std::ios_base::in | std::ios_base::out)) == std::ios_base::out)
        return refused;
    // Work in offsets from begin, so that no pointer outside the block is
    // ever formed.
    const off_type size = end - begin;
    off_type base = 0;
    if (direction == std::ios_base::cur)
        base = current - begin;
    else if (direction == std::ios_base::end)
        base = size;
    else if (direction != std::ios_base::beg)
        return refused;
    if ((offset > 0 && base > size - offset) || (offset < 0 && offset < -base))
        return refused;
    const off_type target = base + offset;
    if (target < 0 || target >= size)
        return refused;
    current = begin + target;
    return pos_type(target);
}

MemoryStreamBuffer::pos_type MemoryStreamBuffer::seekpos(pos_type position, std::ios_base::openmode mode) {
    return seekoff(off_type(position), std::ios_base::beg, mode);
}

}  // namespace slib
