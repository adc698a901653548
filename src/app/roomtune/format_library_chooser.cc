/*
 * Finds the format library the program works with and keeps the stored library path in step.
 * chooseFormatLibrary first tries the stored path, then two fixed names beneath the working
 * directory, and only if neither gives a library asks the user for a file. Load failures on the
 * way are logged and collected in one string, which ends up in the final exception. The path is
 * written only when the working-directory library stands in for an unusable or absent stored one,
 * or when the user picked a file that opened.
 */
#include "app/roomtune/format_library_chooser.h"

#include <algorithm>
#include <filesystem>
#include <locale>
#include <system_error>

#include <wx/defs.h>

#include "gui/dialogs.h"
#include "slib/exceptions.h"
#include "slib/files.h"
#include "slib/registry_store.h"
#include "vell3core/fl/librarian_factory.h"

namespace roomtune {

namespace {

using vell3::fl::FormatLibrarianPtr;
using vellgui::DialogAnswer;
using vellgui::DialogRequest;
using vellgui::showDialog;

constexpr const char* kAflValue = "/Formats/AFL";
constexpr const char* kUflValue = "/Formats/UFL";
// The working directory is read into a buffer of this many characters; a
// longer one counts as unreadable.
constexpr std::size_t kDirectoryBufferChars = 10000;

slib::RegistryStore settings() { return slib::RegistryStore("Corvane", 1); }

FormatLibrarianPtr openLibrary(const std::string& path, vell3::aspace::AcousticFactory& factory,
                               slib::Log& log) {
    return FormatLibrarianPtr(vell3::fl::createFormatLibrarian(path, &factory, &log, true));
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The working directory with a trailing separator, reduced to its directory
// part; false when it cannot be read.
bool workingDirectory(std::string& directory) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error)
        return false;
    std::string text = current.string();
    // A text of 10000 characters already fails, so 9999 is the longest accepted.
    if (text.empty() || text.size() >= kDirectoryBufferChars)
        return false;
    // Without the final separator getDirectory would take the last folder for a file name and drop
    // it.
    if (!isSeparator(text.back()))
        text += '/';
    directory = slib::getDirectory(text);
    return true;
}

// Logs an error line and adds it to the final message.
void noteFailure(slib::Log& log, std::string& errors, const std::string& line) {
    log.log(line, true);
    errors += " " + line;
}

}  // namespace

// A non-empty AFL value wins; UFL is consulted only when AFL is empty or absent.
std::string readFormatLibraryPath() {
    const slib::RegistryStore store = settings();
    const std::string afl = store.read(kAflValue, "");
    return afl.empty() ? store.read(kUflValue, "") : afl;
}

void writeFormatLibraryPath(const std::string& path) {
    const slib::RegistryStore store = settings();
    // The value that readFormatLibraryPath would pick is the one to write. Storing under UFL while
    // AFL holds a path would have no effect on the next read.
    const char* value = store.read(kAflValue, "").empty() ? kUflValue : kAflValue;
    if (!store.write(value, path))
        throw slib::BadStateException("Failed to store the format library path.");
}

bool samePath(const std::string& a, const std::string& b) {
    const std::locale& classic = std::locale::classic();
    // Up to and including the terminating zero of the shorter one, so that a
    // longer path never equals its prefix.
    const std::size_t n = std::min(a.size(), b.size()) + 1;
    // "ufl" and "ufl2" give n = 4, and index 3 compares the zero with '2', so they differ. "UFL/x"
    // and "ufl\x" are equal, since case and the kind of separator are ignored.
    for (std::size_t i = 0; i < n; ++i) {
        const char x = i < a.size() ? a[i] : '\0';
        const char y = i < b.size() ? b[i] : '\0';
        if (x == y || (isSeparator(x) && isSeparator(y)))
            continue;
        if (std::toupper(x, classic) != std::toupper(y, classic))
            return false;
    }
    return true;
}

FormatLibrarianPtr chooseFormatLibrary(vell3::aspace::AcousticFactory& factory, slib::Log& log) {
    std::string errors;

    std::string configuredPath = readFormatLibraryPath();
    FormatLibrarianPtr configured;
    if (!configuredPath.empty()) {
        try {
            configured = openLibrary(configuredPath, factory, log);
        } catch (const std::exception& e) {
            noteFailure(log, errors,
                        std::string("Error while loading configured format library: ") + e.what());
            // Cleared so that the path is empty whenever no configured library is open.
            configuredPath.clear();
        }
    }

    std::string applicationPath;
    FormatLibrarianPtr application;
    std::string directory;
    if (workingDirectory(directory)) {
        // The first candidate that opens ends the search; one that exists but fails to load is
        // noted, and the next is tried.
        for (const char* candidate : {"ufl/formatlibrary.pfl", "afl/library.afl"}) {
            const std::string path = directory + candidate;
            if (!slib::fileExists(path))
                continue;
            try {
                application = openLibrary(path, factory, log);
                applicationPath = path;
                break;
            } catch (const slib::StringException& e) {
                noteFailure(
                    log, errors,
                    std::string("Error while loading application format library: ") + e.what());
            }
        }
    }

    if (application && !configured) {
        // Nothing usable was stored, so the path found here is. A failed write throws out of this
        // function, and the library is not returned.
        writeFormatLibraryPath(applicationPath);
        log.log("Changed format library to " + applicationPath + ".", false);
        return application;
    }
    if (application && configured) {
        // Two spellings of one file: keep the driver's. Different files: this
        // run uses the application's, and the driver keeps its own.
        return samePath(configuredPath, applicationPath) ? configured : application;
    }
    if (configured)
        return configured;

    DialogRequest request;
    request.kind = DialogRequest::Kind::OpenFile;
    request.caption = "Please Locate Format Library";
    request.wildcard = "Format Library Files (*.afl, *.pfl)|*.afl;*.pfl";
    request.name = "filedlg";
    const DialogAnswer answer = showDialog(request);
    // A cancelled dialog or an empty path falls through to the exception below.
    if (answer.button == wxID_OK && !answer.path.empty()) {
        try {
            FormatLibrarianPtr chosen = openLibrary(answer.path, factory, log);
            // Stored only after the file has opened, so a path that fails to load is not kept.
            writeFormatLibraryPath(answer.path);
            log.log("Changed format library to " + answer.path + ".", false);
            return chosen;
        } catch (const slib::StringException& e) {
            noteFailure(
                log, errors,
                std::string("Error while loading user-selected format library: ") + e.what());
        }
    }

    throw slib::BadStateException(
        "This program needs a format library to work with but could not find one." +
        std::string(" You probably need to reinstall.") + errors);
}

}  // namespace roomtune
