#pragma once
// Small file-system operations for the format librarians: path splitting,
// directory creation, existence and size tests, whole-file reads and writes
// in binary and text form, and a read-only stream buffer over a memory block.
//
// Paths are byte strings handed to the C library unchanged. Failures throw
// OperatingSystemErrnoException, whose message ends with the C library's text
// for errno.

#include <cstdint>
#include <streambuf>
#include <string>

namespace slib {

// Splits path into its directory (up to and including the last '/' or '\',
// or a ':' at index 1), base name and extension (after the last '.' of the
// name part, unless that dot is the name's first byte). "dir\sub/name.tar.pfl"
// gives "dir\sub/", "name.tar", "pfl". Never fails.
void splitPath(const std::string& path, std::string& directory, std::string& baseName,
               std::string& extension);

// The directory part of splitPath.
std::string getDirectory(const std::string& path);

// Creates the directory and every missing parent, outermost first. Trailing
// separators are ignored; an existing directory is accepted. Throws
// "Failed to create directory '<path>'." for the first one that cannot be
// made.
void createDirectories(const std::string& path);

// Whether something (file or directory) exists at path. A missing entry, or
// a path that runs through a file as if it were a directory, is "does not
// exist"; any other failure of the status query counts as existing.
bool fileExists(const std::string& path);

// Refuses, before anything opens it, a path that names something other
// than a regular file: a directory throws "Failed to open file '<path>'."
// (with the C library's text for EISDIR); a FIFO, device or socket, which
// could block a reader or never end, throws "Failed to open file '<path>'.
// It is not a regular file.". A missing path passes (the open reports it).
void checkRegularFile(const std::string& path);

// The size in bytes. Throws "Failed to open file '<path>'." (also for a
// directory or another entry that checkRegularFile refuses) or
// "Failed to jump to end of file '<path>'.".
std::int64_t getFileSize(const std::string& path);

// Reads the whole file, bytes unchanged. Throws the errors of getFileSize,
// "Failed to open file '<path>'." or "Failed to read file '<path>'." (also
// for a file larger than 4 GiB - 1, which is refused before anything is
// allocated).
void readWholeFile(const std::string& path, std::string& contents);

// Replaces the file with exactly these bytes. The bytes go to a temporary
// file in the same folder that is renamed over the target only once it is
// completely written and flushed, so a failure (a full disk, say) leaves the
// previous file untouched. Throws "Failed to create file '<path>'." or
// "Failed to write to file '<path>'.".
void writeWholeFile(const std::string& path, const std::string& contents);

// Reads the whole file as text: each CR LF becomes LF. Text documents hold
// no NUL byte, so one is an error (BadDataException "Failed to read file
// '<path>': a text file cannot hold the NUL byte at offset <n>.", n counted
// in the file's bytes from 0) rather than the end of the text. Throws
// "Failed to open file '<path>'." (also for what checkRegularFile refuses)
// or "Failed to read file '<path>'.".
std::string readTextFile(const std::string& path);

// Replaces the file with the text (line feeds written as they are), in the
// same safe way as writeWholeFile. Throws "Failed to write to file '<path>'."
// for every failure.
void writeTextFile(const std::string& path, const std::string& text);

// A read-only, seekable stream buffer over a memory block it does not own.
// It keeps its own cursor and never sets the base class's get area, so every
// read goes through the overrides below.
//
// Use: set begin and end to the block; before each reading pass set current
// to begin and open a fresh std::istream on the buffer. The block must stay
// alive while streams use it.
class MemoryStreamBuffer : public std::basic_streambuf<char> {
public:
    MemoryStreamBuffer() = default;
    ~MemoryStreamBuffer() override;

    // First byte of the block, one past its last byte, and the read cursor
    // (begin <= current <= end). All null for an empty block.
    const char* begin = nullptr;
    const char* end = nullptr;
    const char* current = nullptr;

protected:
    // Steps back one byte when there is one and c is end-of-file or equals it.
    int_type pbackfail(int_type c) override;
    // Bytes left.
    std::streamsize showmanyc() override;
    // The byte at the cursor without moving, or end-of-file.
    int_type underflow() override;
    // The byte at the cursor, moving on, or end-of-file.
    int_type uflow() override;
    // Moves the cursor to a target with begin <= target < end (a seek to the
    // very end is refused); refuses output-only seeks. Returns the target's
    // distance from begin, or -1 (cursor unchanged).
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;
};

}  // namespace slib
