#pragma once
// Which format library the layout program reads: the one the settings name
// (the driver's), an application library in the working directory, or one
// the user picks; and the two settings values that hold the library's path.
//
// Settings (key "Corvane", read with the machine-wide fallback):
// "/Formats/AFL" takes precedence; "/Formats/UFL" is used while "/Formats/AFL"
// is empty or missing. Application library candidates, relative to the
// working directory, in order: "ufl/formatlibrary.pfl", "afl/library.afl".
//
// Libraries are opened with the plain librarian factory
// (vell3::fl::createFormatLibrarian, saving pending changes on destruction):
// the program reads transforms, it never generates them.
//
// Threads: GUI thread only.

#include <string>

#include "slib/log.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/processing_format_librarian.h"

namespace roomtune {

// The value of "/Formats/AFL", or when that is empty the value of
// "/Formats/UFL"; empty when neither is set.
std::string readFormatLibraryPath();

// Replaces the value in use: "/Formats/AFL" when it is not empty, else
// "/Formats/UFL". Throws slib::BadStateException "Failed to store the format
// library path." when the value cannot be written.
void writeFormatLibraryPath(const std::string& path);

// True when the paths differ at most in letter case (classic locale) and in
// the kind of separator ('/' or '\'). No other normalisation: a relative and
// an absolute path, "..", or a doubled separator make them different.
bool samePath(const std::string& a, const std::string& b);

// The library to use, in this order: the configured one; an application
// library (which wins for this run when both open and their paths differ;
// it is recorded only when nothing configured opened); the file the user
// picks in the "Please Locate Format Library" dialog (recorded). Each
// library that fails to open adds an error line to log and to the final
// message. Throws slib::BadStateException "This program needs a format
// library to work with but could not find one. You probably need to
// reinstall." followed by those lines when none can be had. Failures other
// than slib::StringException while opening an application or chosen library
// (an allocation failure, say) pass through. factory and log must outlive
// the librarian.
vell3::fl::FormatLibrarianPtr chooseFormatLibrary(vell3::aspace::AcousticFactory& factory,
                                                  slib::Log& log);

}  // namespace roomtune
