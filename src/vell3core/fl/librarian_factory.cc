/*
 * Builds format librarians from a library path. createFormatLibrarian picks the class by the file
 * extension alone, and createLibrarianStack wraps its result in a processing librarian. The
 * stack's readOnly flag decides both whether the library is requested as writable and whether the
 * wrapper gets a registrar to store through.
 */
#include "vell3core/fl/librarian_factory.h"

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/files.h"
#include "vell3core/fl/directory_based_format_librarian.h"
#include "vell3core/fl/pak_format_librarian.h"

namespace vell3::fl {

FormatLibrarian* createFormatLibrarian(const std::string& path,
                                       aspace::AcousticFactory* acousticFactory, slib::Log* log,
                                       bool writable) {
    std::string directory;
    std::string baseName;
    std::string extension;
    slib::splitPath(path, directory, baseName, extension);
    // Upper-casing first lets "dfl", "Dfl" and "DFL" match the same test.
    extension = slib::toUpperCase(extension);
    if (extension == "DFL")
        return new DirectoryBasedFormatLibrarian(path, std::string(), acousticFactory, writable,
                                                 false);
    if (extension == "AFL")
        return new DirectoryBasedFormatLibrarian(path, std::string(), acousticFactory, writable,
                                                 true);
    if (extension == "PFL")
        return new PAKFormatLibrarian(path, slib::getDirectory(path), true, acousticFactory, log);
    throw slib::BadParameterException("Unable to prepare Format Librarian.");
}

ProcessingFormatLibrarian* createLibrarianStack(const std::string& path,
                                                aspace::AcousticFactory* acousticFactory,
                                                slib::Log* log, bool readOnly) {
    const FormatLibrarianPtr base(
        createFormatLibrarian(path, acousticFactory, log, libraryWritable(readOnly)));
    // With readOnly set, registrar stays as default-constructed and the last constructor argument
    // is false; otherwise registrar refers to the same librarian as base.
    FormatRegistrarPtr registrar;
    if (!readOnly)
        registrar = slib::dynamicCast<FormatRegistrar>(base);
    return new ProcessingFormatLibrarian(base, registrar, kStackTransitionRatio, log, !readOnly);
}

}  // namespace vell3::fl
