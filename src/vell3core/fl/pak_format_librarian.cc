/*
 * Serves a packed library file read-only and keeps transforms generated at run time in a separate
 * folder of cache files. refresh decodes the catalogue into the tables, takes the MD5 of its text
 * and derives the cache folder from the library tag; status queries and loads then look in the
 * catalogue first and in the cache second. The digest is part of each cache file's name, so
 * refresh has to run before a cache name means anything, and the constructor runs it. Table
 * access, loads and cache writes share one mutex, which is locked again inside calls that already
 * hold it.
 */
#include "vell3core/fl/pak_format_librarian.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/files.h"
#include "slib/md5.h"
#include "vell3core/fl/pak_file.h"
#include "vell3core/fl/storage_names.h"
#include "vell3core/fl/transform_file_saving.h"
#include "vell3core/fl/transform_fit.h"
#include "vell3core/strans/transform_files.h"

namespace vell3::fl {

namespace {

const char* const kNotUpdatable = "This format library cannot be updated in this way.";

void throwBadlyDefined() {
    throw slib::BadStateException(
        "A transform status was badly defined: a transform that is not to be generated apparently needs "
        "generation.");
}

}  // namespace

// Fills data from one conversion element, replacing any transforms it held before. Entries are
// keyed by sample rate, so for two children with rate 48000 the second one's status and offset
// remain.
void PakConversionData::read(const slib::SXMLNode& element, PakConversionData& data) {
    Conversion::read(element, data);
    const slib::SXMLNode& set = element.getUniqueChild("TransformSet");
    data.Transforms.clear();
    for (const auto& child : set.children) {
        child->checkLabel("Transform");
        PakTransformEntry entry;
        entry.Possible = slib::parseBool(child->getAttribute("Possible"));
        entry.Generated = slib::parseBool(child->getAttribute("Generated"));
        entry.NeedsGeneration = slib::parseBool(child->getAttribute("NeedsGeneration"));
        const auto rate = static_cast<int>(slib::parseInt(child->getAttribute("SampleRate")));
        // The position is kept as a signed 32-bit value with its bits unchanged; loadTransform
        // turns it back to unsigned before seeking.
        entry.CoreOffset = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(slib::parseInt(child->getAttribute("CoreOffset"))));
        data.Transforms[rate] = entry;
    }
}

// The directory is normalised while the members are initialised, because the folder creation below
// and refresh both append to it directly. A library that cannot be read makes construction fail,
// whereas a cache folder that cannot be made does not.
PAKFormatLibrarian::PAKFormatLibrarian(std::string path, std::string cacheDirectory, bool useCache,
                                       aspace::AcousticFactory* acousticFactory, slib::Log* log)
    : acousticFactory(acousticFactory),
      log(log),
      pakPath(std::move(path)),
      cacheEnabled(useCache),
      cacheDirectory(normaliseCacheDirectory(cacheDirectory)) {
    // Checked before refresh, which dereferences the factory.
    if (acousticFactory == nullptr)
        throw slib::BadParameterException("A format librarian needs an acoustic factory.");
    if (cacheEnabled) {
        try {
            // The qualified name is the normalised member; the plain name would be the
            // constructor's parameter.
            slib::createDirectories(this->cacheDirectory);
        } catch (const std::exception& e) {
            logCacheDirectoryFailure(e);
        }
    }
    refresh();
}

PAKFormatLibrarian::~PAKFormatLibrarian() = default;

// Makes the directory ready for a name to be appended: "cache" becomes "cache/", and "cache/" is
// kept.
std::string PAKFormatLibrarian::normaliseCacheDirectory(const std::string& directory) {
    // A slash added to an empty text would turn the current directory into the root of the file
    // system.
    if (directory.empty())
        return directory;
    // On Windows "C:" means the current directory of that drive, while "C:/" would mean its root.
    if (directory.size() == 2 && directory[1] == ':')
        return directory;
    const char last = directory.back();
    if (last == '/' || last == '\\')
        return directory;
    return directory + "/";
}

void PAKFormatLibrarian::logCacheDirectoryFailure(const std::exception& e) {
    if (log)
        log->log(
            "Failed to create cache directory '" + cacheDirectory +
                "'. This is not normally critical, but may result in slower start-up times than are usual. "
                "The error was: " +
                e.what(),
            true);
}

// Opens the library anew for each caller, so no read position is carried from one load to the
// next, and the file is closed when the caller drops the stream. Binary mode matters: newline
// translation would alter the data and make stored offsets point to the wrong bytes.
std::unique_ptr<std::istream> PAKFormatLibrarian::openStream() {
    slib::checkRegularFile(pakPath);
    auto stream =
        std::make_unique<std::ifstream>(pakPath, std::ios_base::in | std::ios_base::binary);
    // Keeps number parsing independent of the global locale, which could otherwise expect a
    // decimal comma in a text-form transform.
    stream->imbue(std::locale::classic());
    if (!stream->is_open())
        throw slib::OperatingSystemErrnoException("Failed to open format library file '" + pakPath +
                                                  "'.");
    return stream;
}

// Reading, parsing and the tag check work on local values, so a failure in any of them leaves the
// tables of the previous refresh in use. The lock is held throughout, so other threads do not see
// half-replaced tables.
void PAKFormatLibrarian::refresh() {
    slib::MutexLock lock(mutex);
    // Cleared so that an error raised below does not report a code left over from an earlier call.
    errno = 0;
    std::string text;
    {
        const std::unique_ptr<std::istream> stream = openStream();
        text = readPakCatalogueText(*stream,
                                    "Failed to read from format library file '" + pakPath + "'.");
    }
    const std::string newContentId = slib::md5HexOf(text);
    const slib::SXMLNode document(text);
    // The tag names the cache folder: refuse one that could lead elsewhere
    // before anything changes.
    if (cacheEnabled) {
        const auto rootTag = document.attributes.find("Tag");
        if (rootTag != document.attributes.end())
            checkStorageName(rootTag->second, "library tag");
    }
    contentId = newContentId;
    readTables(document, "PAK", *acousticFactory);
    if (cacheEnabled) {
        // Must follow readTables, which supplies the tag. With directory "cache/" and tag "Demo"
        // the folder is "cache/Demo.cache/".
        libraryCacheDirectory = cacheDirectory + tag + ".cache/";
        try {
            slib::createDirectories(libraryCacheDirectory);
        } catch (const std::exception& e) {
            logCacheDirectoryFailure(e);
        }
    }
}

// Hashing the joined text gives a name of fixed length, whatever characters the tags contain. The
// status query, loads and cache writes call this with the mutex already held, so the mutex must
// let its owner lock it again.
std::string PAKFormatLibrarian::cacheFileName(const ConversionTag& conversionTag, int rate) {
    slib::MutexLock lock(mutex);
    return libraryCacheDirectory +
           slib::md5HexOf(contentId + "_" + conversionTag.FromFormat + "_" +
                          conversionTag.ToFormat + "_" + conversionTag.Method + "_" +
                          slib::toString<int>(rate)) +
           ".pft";
}

// A catalogue entry decides the answer whatever its flags say, and the cache is asked only for
// rates the catalogue lacks. loadTransform uses the same order, so a status and the load after it
// refer to the same source.
void PAKFormatLibrarian::getTransformStatus(std::uint32_t conversion, int rate,
                                            TransformStatus& out) {
    slib::MutexLock lock(mutex);
    const ConversionData& data = conversionAt(conversion);
    const auto entry = data.Transforms.find(rate);
    if (entry != data.Transforms.end()) {
        // Copies only the status part of the entry; the file offset stays inside this class.
        out = static_cast<const TransformStatus&>(entry->second);
        TransformStatus::validate(out);
        return;
    }
    if (cacheEnabled && slib::fileExists(cacheFileName(data, rate))) {
        out.Possible = true;
        out.Generated = true;
        out.NeedsGeneration = false;
        return;
    }
    // The other two flags keep whatever the caller had in them, so they mean nothing when Possible
    // is false.
    out.Possible = false;
}

// Shared body of the float and double loads. The mutex covers the lookup and the file read, and is
// released before the final check. If that check throws, out has already been overwritten and must
// not be used.
template <typename T>
void PAKFormatLibrarian::loadTransform(std::uint32_t conversion, int rate,
                                       strans::TimeDomainTransform<T, 1>& out) {
    {
        slib::MutexLock lock(mutex);
        const ConversionData& data = conversionAt(conversion);
        const auto entry = data.Transforms.find(rate);
        if (entry != data.Transforms.end()) {
            errno = 0;
            const std::unique_ptr<std::istream> stream = openStream();
            // Going through the unsigned type first keeps positions above 2 GiB valid: a stored
            // -1294967296 seeks to 3000000000 instead of a negative position.
            stream->seekg(
                static_cast<std::streamoff>(static_cast<std::uint32_t>(entry->second.CoreOffset)),
                std::ios_base::beg);
            strans::readTransform(*stream, out);
        } else {
            const std::string unavailable =
                "Unable to source conversion '" + Conversion::describe(data) + "' from PAK.";
            if (!cacheEnabled)
                throw slib::BadDataException(unavailable);
            try {
                // An operating system error, such as a missing cache file, becomes the "Unable to
                // source" error. Other failures, such as those caused by bad contents, pass
                // through unchanged.
                strans::loadTransformFile(cacheFileName(data, rate), out);
            } catch (const slib::OperatingSystemBaseException&) {
                throw slib::BadDataException(unavailable);
            }
        }
    }
    // The file may come from anywhere: its transform must fit its conversion.
    checkTransformFitsConversion(*this, conversion, rate, out);
}

void PAKFormatLibrarian::loadTransformFloat(std::uint32_t conversion, int rate,
                                            FloatTransform& out) {
    loadTransform(conversion, rate, out);
}

void PAKFormatLibrarian::loadTransformDouble(std::uint32_t conversion, int rate,
                                             DoubleTransform& out) {
    loadTransform(conversion, rate, out);
}

// The catalogue has no write path, so this and the setters and removers below throw whether or not
// the cache is on.
void PAKFormatLibrarian::setTag(std::string) { throw slib::BadStateException(kNotUpdatable); }
void PAKFormatLibrarian::setFormat(const Format&) { throw slib::BadStateException(kNotUpdatable); }
void PAKFormatLibrarian::removeFormat(const std::string&) {
    throw slib::BadStateException(kNotUpdatable);
}
void PAKFormatLibrarian::setMethod(const Method&) { throw slib::BadStateException(kNotUpdatable); }
void PAKFormatLibrarian::removeMethod(const std::string&) {
    throw slib::BadStateException(kNotUpdatable);
}
void PAKFormatLibrarian::setConversion(const Conversion&) {
    throw slib::BadStateException(kNotUpdatable);
}
void PAKFormatLibrarian::removeConversion(const ConversionTag&) {
    throw slib::BadStateException(kNotUpdatable);
}

// The rate comes from the transform itself, rounded to a whole number, and becomes part of the
// file name. Samples are stored in 32-bit form, so a double transform read back from the cache has
// only single precision.
void PAKFormatLibrarian::storeTransform(const ConversionTag& conversionTag,
                                        const TransformStatus& status,
                                        const DoubleTransform& transform) {
    // With the cache off libraryCacheDirectory is empty, and the file would land in the working
    // directory.
    if (!cacheEnabled)
        throw slib::BadStateException(kNotUpdatable);
    // Base data cannot be waiting for generation, so this combination is refused before anything
    // is written. The status itself is not stored: getTransformStatus reports an existing cache
    // file as generated and current.
    if (status.Possible && !status.Generated && status.NeedsGeneration)
        throwBadlyDefined();
    transform.validate();
    const int rate = roundedRate(transform.sampleRate);
    slib::MutexLock lock(mutex);
    saveTransformFileSafely(cacheFileName(conversionTag, rate), transform, strans::Binary32);
}

void PAKFormatLibrarian::eraseTransform(const ConversionTag& conversionTag, int rate) {
    if (!cacheEnabled)
        throw slib::BadStateException(kNotUpdatable);
    slib::MutexLock lock(mutex);
    // The result is ignored, so erasing a rate that has no cache file is not an error.
    std::remove(cacheFileName(conversionTag, rate).c_str());
}

// Cache files are written or removed at once by storeTransform and eraseTransform, so nothing
// waits for save.
bool PAKFormatLibrarian::hasPendingChanges() { return false; }
void PAKFormatLibrarian::save() {}

}  // namespace vell3::fl
