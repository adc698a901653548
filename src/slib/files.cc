/*
 * Carries out file operations through the platform layer and C streams and turns their failures
 * into exceptions. Error codes travel through errno: a code that arrives as a return value is
 * stored there just before fail() constructs the exception that reads it. The whole-file reads
 * refuse irregular entries first and collect the bytes in a local buffer, while both writers share
 * one replacement routine. MemoryStreamBuffer is independent of all this and works on three
 * pointers that its user sets.
 */
#include "slib/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/files/file_system.h"
#include "slib/exceptions.h"

namespace slib {

namespace {

// Callers must have errno set, or cleared to 0 for a message without a system text, before they
// come here.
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

// Replaces the file at path with data in the platform's safe way (see
// platform/files/file_system.h): any failure leaves the target as it was.
void replaceFile(const std::string& path, const std::string& data, const char* createFailure) {
    const platform::files::Outcome outcome = platform::files::replaceFile(
        path, data, platform::files::Access::Shared, platform::files::Flush::ToDevice);
    if (outcome.failed == platform::files::Step::None)
        return;
    // The platform layer returns its error as a value, while the exception takes it from errno.
    errno = outcome.error;
    fail(outcome.failed == platform::files::Step::Open ? createFailure : "Failed to write to file",
         path);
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
        // Tested before the append, so out never grows past the limit. The sum is the size the
        // text would have with this block.
        if (out.size() + n > kMaxReadBytes) {
            errno = EFBIG;
            return false;
        }
        out.append(buffer, n);
        // A short block means end of file or an error, and ferror tells which. A file of exactly
        // 65536 bytes fills the first block and ends with a second read of 0 bytes.
        if (n < sizeof buffer)
            return !std::ferror(file);
    }
}

}  // namespace

// One pass records where the name starts and where the last dot is. The outputs must not be the
// same string as path, which is still read after directory is assigned.
void splitPath(const std::string& path, std::string& directory, std::string& baseName,
               std::string& extension) {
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
    // A dot in a folder name lies before nameStart and does not count: "C:\a.b\name" has its dot
    // at 4 and its name at 7, so the extension is empty. "name." also gives an empty extension,
    // with base name "name".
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
    // Also ends the recursion: a single relative name has an empty directory part, and "/" is
    // trimmed to nothing.
    if (trimmed.empty() || fileExists(trimmed))
        return;
    // Parents come first, as a folder can only be made inside an existing one. For "a/b/c/" with
    // only "a" present, the calls go down to "a", then "a/b" and "a/b/c" are created on the way
    // back.
    createDirectories(getDirectory(trimmed));
    if (const int error = platform::files::createFolder(trimmed, platform::files::Access::Shared)) {
        errno = error;
        fail("Failed to create directory", trimmed);
    }
}

bool fileExists(const std::string& path) { return platform::files::exists(path); }

void checkRegularFile(const std::string& path) {
    const platform::files::EntryKind kind = platform::files::entryKind(path);
    if (kind == platform::files::EntryKind::Missing || kind == platform::files::EntryKind::Regular)
        return;
    if (kind == platform::files::EntryKind::Folder) {
        errno = EISDIR;
        fail("Failed to open file", path);
    }
    // With errno at 0 the exception adds no bracketed system text, which would describe some
    // earlier failure.
    errno = 0;
    throw OperatingSystemErrnoException("Failed to open file '" + path +
                                        "'. It is not a regular file.");
}

std::int64_t getFileSize(const std::string& path) {
    checkRegularFile(path);
    std::int64_t size = 0;
    const platform::files::Outcome outcome = platform::files::fileSize(path, size);
    if (outcome.failed != platform::files::Step::None) {
        errno = outcome.error;
        fail(outcome.failed == platform::files::Step::Open ? "Failed to open file"
                                                           : "Failed to jump to end of file",
             path);
    }
    return size;
}

// A failure of the size checks leaves contents as it was; a later failure to open or read leaves
// it empty.
void readWholeFile(const std::string& path, std::string& contents) {
    const std::int64_t size = getFileSize(path);
    if (static_cast<std::uint64_t>(size) > kMaxReadBytes) {
        errno = EFBIG;
        fail("Failed to read file", path);
    }
    std::string buffer(static_cast<std::size_t>(size), '\0');
    contents.clear();
    // A file that shrank after its size was taken gives a short read without a stream error;
    // clearing errno keeps an older code out of that message.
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
    std::uint64_t size = 0;
    // Asks about the opened stream, not the path. readAll applies the same limit again to the
    // bytes it really gets, so a file that grows meanwhile is still refused.
    if (platform::files::regularFileSize(file, size) && size > kMaxReadBytes) {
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

    // Searched before the conversion below, because dropping CR bytes would shift the offset
    // reported.
    const std::size_t nul = raw.find('\0');
    if (nul != std::string::npos) {
        throw BadDataException("Failed to read file '" + path +
                               "': a text file cannot hold the NUL byte at offset " +
                               std::to_string(nul) + ".");
    }

    // Text mode: CR LF arrives as LF.
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Only a CR directly before an LF is dropped: CR CR LF becomes CR LF, and a lone or final
        // CR stays.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        text += raw[i];
    }
    return text;
}

// Differs from writeWholeFile only in the message given when the file cannot be opened.
void writeTextFile(const std::string& path, const std::string& text) {
    replaceFile(path, text, "Failed to write to file");
}

MemoryStreamBuffer::~MemoryStreamBuffer() = default;

MemoryStreamBuffer::int_type MemoryStreamBuffer::pbackfail(int_type c) {
    if (current == nullptr || current <= begin)
        return traits_type::eof();
    // Bytes are compared and returned as unsigned char, so that 0xFF comes back as 255 and is not
    // mistaken for end-of-file.
    const unsigned char previous = static_cast<unsigned char>(current[-1]);
    if (!traits_type::eq_int_type(c, traits_type::eof()) &&
        static_cast<unsigned char>(c) != previous)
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

// Needed besides underflow: the base class version would advance the get area, which this class
// never sets, instead of current.
MemoryStreamBuffer::int_type MemoryStreamBuffer::uflow() {
    if (current == end)
        return traits_type::eof();
    return static_cast<unsigned char>(*current++);
}

MemoryStreamBuffer::pos_type MemoryStreamBuffer::seekoff(off_type offset,
                                                         std::ios_base::seekdir direction,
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
    // Tested before adding, so base + offset cannot overflow. With size 10 and the cursor at 4,
    // offset 7 is refused here because 4 > 3, and offset -5 because -5 < -4.
    if ((offset > 0 && base > size - offset) || (offset < 0 && offset < -base))
        return refused;
    const off_type target = base + offset;
    // Offset 6 in that example passes the test above but reaches 10, the end, and is refused here.
    // In an empty block every target is refused, and a position query with the cursor at the end
    // also gives -1.
    if (target < 0 || target >= size)
        return refused;
    current = begin + target;
    return pos_type(target);
}

MemoryStreamBuffer::pos_type MemoryStreamBuffer::seekpos(pos_type position,
                                                         std::ios_base::openmode mode) {
    return seekoff(off_type(position), std::ios_base::beg, mode);
}

}  // namespace slib
