#pragma once
// The one way to obtain a format librarian: the factory picks the librarian
// class from the library file's extension, and the stack builder wraps it in
// the processing librarian, which generates missing transforms and, unless
// the library is read-only, stores them.
//
// Read-only versus writable: the stack builder takes readOnly (the
// configuration's IsReadOnly as it is); the factory takes writable. The one
// conversion between them is libraryWritable() below, so that callers never
// flip the flag by hand.

#include <string>

#include "slib/log.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/format_librarian.h"
#include "vell3core/fl/processing_format_librarian.h"

namespace vell3::fl {

// The resampler's transition width, as a fraction of the target rate, with
// which the stack generates missing transforms.
inline constexpr double kStackTransitionRatio = 0.025;

// writable = not readOnly.
constexpr bool libraryWritable(bool readOnly) noexcept { return !readOnly; }

// A new librarian for path, owned by the caller, chosen by the extension
// (any case): "dfl" a plain directory-based librarian and "afl" a scrambled
// one (no cache, saving pending changes on destruction when writable); "pfl"
// a packed librarian with its cache in the library's folder (writable is not
// used). Any other extension throws slib::BadParameterException "Unable to
// prepare Format Librarian.". The librarians' own failures pass through.
// acousticFactory and log (not owned) must outlive the librarian.
FormatLibrarian* createFormatLibrarian(const std::string& path,
                                       aspace::AcousticFactory* acousticFactory, slib::Log* log,
                                       bool writable);

// A new processing librarian over createFormatLibrarian(path, ...,
// libraryWritable(readOnly)), owned by the caller. Unless readOnly it gets the
// library as its registrar and saves the library after every transform it
// stores. Deleting it deletes the library librarian (which saves pending
// changes when writable).
ProcessingFormatLibrarian* createLibrarianStack(const std::string& path,
                                                aspace::AcousticFactory* acousticFactory,
                                                slib::Log* log, bool readOnly);

}  // namespace vell3::fl
