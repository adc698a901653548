#pragma once
// The file operations of the Windows build's file layer, on POSIX: folder
// creation, existence and size queries, and the one way every component
// replaces a file's contents.
//
// Paths are byte strings handed to the C library unchanged; a '/' separates
// components. Nothing here throws: each call returns 0 or the errno value of
// the step that failed, and the callers phrase their own errors (only
// std::bad_alloc can escape the calls that build paths). Every function may be
// called from any thread.
//
// Replacing a file: the bytes go to a new temporary file in the target's
// folder, are written in full, optionally flushed to the device with fsync,
// and only then renamed over the target. A reader in any process therefore
// sees the old contents or the new ones whole, and a failure at any step
// leaves the target untouched.
//
// Whether to fsync is the caller's choice, made on purpose (see Flush):
//  - Documents and format libraries (slib's whole-file writes) are flushed.
//    They are written seldom, by a user's action or after a long computation,
//    and without the flush a power cut shortly after the rename can leave the
//    target empty on file systems that commit the rename before the data.
//  - Settings values are not. They stand in for the registry, which Windows
//    also writes back lazily; they are written often (two per line of the log
//    ring) and partly while the configuration mutex is held, which the render
//    thread takes every block, so a flush of some milliseconds per value
//    would stall the audio. The rename still keeps every value whole for
//    every reader while the machine runs.
// The folder itself is never synced: a rename lost in a crash leaves the
// previous whole file.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform::files {

// How the permission bits of a new file or folder are chosen.
enum class Access {
    // As a plain create would: files 0666, folders 0777, less the process's
    // umask. A replaced file keeps the permission bits it had.
    Shared,
    // The owner only: files 0600 (less the umask), folders exactly 0700
    // whatever the umask, since the owner needs all three.
    Private,
};

// Whether something (file or folder) exists at path. A missing entry, or a
// path that runs through a file as if it were a folder, is "does not exist";
// any other failure of the status query counts as existing.
bool exists(const std::string& path) noexcept;

// What stands at path, following links. Missing also covers a status query
// that fails, so that the caller's open reports the system's reason.
enum class EntryKind { Missing, Regular, Folder, Other };
EntryKind entryKind(const std::string& path) noexcept;

// Creates the one folder path (its parent must exist). 0 when it was made or
// a folder already stands there; ENOTDIR when something else stands there.
int createFolder(const std::string& path, Access access) noexcept;

// Creates path and every missing parent, outermost first. 0 when path is a
// folder at the end; else the errno of the first folder that could not be
// made (ENOTDIR where a file is in the way).
int createFolders(const std::string& path, Access access);

// The step of a size query or a replacement that failed.
enum class Step {
    None,   // success
    Open,   // the file could not be opened (a folder counts: EISDIR), or the
            // temporary file could not be created
    Seek,   // the end of the file could not be found
    Write,  // writing, flushing, closing or renaming failed
};

struct Outcome {
    Step failed = Step::None;
    int error = 0;  // errno of the failed step
};

// The size in bytes of the file at path, found by opening it for reading and
// seeking to its end (so it needs read permission, as reading it would).
Outcome fileSize(const std::string& path, std::int64_t& size) noexcept;

// The size in bytes of the regular file open as stream; false for anything
// else (a pipe, a device) or when it cannot be examined.
bool regularFileSize(std::FILE* stream, std::uint64_t& size) noexcept;

// Whether replaceFile flushes the new contents to the device before the
// rename (see the top).
enum class Flush {
    ToDevice,  // fsync before the rename: the new contents survive a power cut
    No,        // rename at once: whole for every reader, but not durable yet
};

// Replaces the file at path with exactly bytes, as described at the top.
// Step::Open when no temporary file could be created, Step::Write for any
// later failure; the temporary file is then removed.
Outcome replaceFile(const std::string& path, std::string_view bytes, Access access, Flush flush);

}  // namespace platform::files
