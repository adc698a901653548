#pragma once
// A format library packed into one read-only ".pfl" file (pak_file.h): a
// scrambled catalogue of formats, methods and conversions with the byte
// position of every transform, and the transforms themselves. The file is
// never written. Transforms generated at run time go to a cache of their own:
// one ".pft" transform file per conversion and rate under
// cacheDirectory + tag + ".cache/", named by the MD5 of the catalogue's
// digest, the conversion and the rate, so a changed library never picks up
// stale cache files. The tag becomes a folder name, so it must be a plain
// name (storage_names.h) while the cache is on.
//
// Locking: one mutex per librarian (TableFormatLibrarian's) guards the tables
// and serialises loads; getTag takes it too, since refresh may replace the
// tag.

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>

#include "slib/log.h"
#include "slib/sxml.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/table_format_librarian.h"

namespace vell3::fl {

// A catalogue entry: the status and the byte position of the transform.
struct PakTransformEntry : TransformStatus {
    std::int32_t CoreOffset = 0;  // used as an unsigned position in the file
};

// A conversion of the catalogue with its entries.
class PakConversionData : public Conversion {
public:
    // Conversion::read, then the one "TransformSet" child whose "Transform"
    // children give "Possible", "Generated", "NeedsGeneration", "SampleRate"
    // and "CoreOffset" (decimal, or hexadecimal after "0x"); a later rate
    // replaces an earlier one.
    static void read(const slib::SXMLNode& element, PakConversionData& data);

    std::map<int, PakTransformEntry> Transforms;
};

class PAKFormatLibrarian : public TableFormatLibrarian<PakConversionData> {
public:
    using ConversionData = PakConversionData;

    // Reads the catalogue (refresh). With useCache the cache folders are
    // made; failing to make them is logged (log may be null), not thrown.
    // acousticFactory (not owned) must outlive the librarian.
    PAKFormatLibrarian(std::string path, std::string cacheDirectory, bool useCache,
                       aspace::AcousticFactory* acousticFactory, slib::Log* log);
    ~PAKFormatLibrarian() override;

    // "" stays ""; a bare drive ("C:") and a text ending in '/' or '\' stay
    // as they are; anything else gets "/" appended.
    static std::string normaliseCacheDirectory(const std::string& directory);

    void refresh() override;
    // The reads of the tables are TableFormatLibrarian's.
    // The catalogue's status; else, with the cache on, Possible and Generated
    // when the rate's cache file exists; else Possible false.
    void getTransformStatus(std::uint32_t conversion, int rate, TransformStatus& out) override;
    // From the library file at the entry's offset, else from the cache file.
    // Nothing at all: slib::BadDataException "Unable to source conversion
    // '<description>' from PAK.". A transform whose shape or rate does not
    // fit its conversion is refused (transform_fit.h).
    void loadTransformFloat(std::uint32_t conversion, int rate, FloatTransform& out) override;
    void loadTransformDouble(std::uint32_t conversion, int rate, DoubleTransform& out) override;

    // All refused: slib::BadStateException "This format library cannot be
    // updated in this way.".
    void setTag(std::string tag) override;
    void setFormat(const Format& format) override;
    void removeFormat(const std::string& tag) override;
    void setMethod(const Method& method) override;
    void removeMethod(const std::string& tag) override;
    void setConversion(const Conversion& conversion) override;
    void removeConversion(const ConversionTag& tag) override;
    // Writes the transform to its cache file (refused with the cache off).
    void storeTransform(const ConversionTag& tag, const TransformStatus& status,
                        const DoubleTransform& transform) override;
    // Deletes the cache file of that rate, if any (refused with the cache off).
    void eraseTransform(const ConversionTag& tag, int rate) override;
    // Always false; save does nothing.
    bool hasPendingChanges() override;
    void save() override;

    // The cache file of a conversion at a rate.
    std::string cacheFileName(const ConversionTag& tag, int rate);

private:
    std::unique_ptr<std::istream> openStream();
    template <typename T>
    void loadTransform(std::uint32_t conversion, int rate, strans::TimeDomainTransform<T, 1>& out);
    void logCacheDirectoryFailure(const std::exception& e);

    aspace::AcousticFactory* acousticFactory;
    slib::Log* log;
    std::string pakPath;
    std::string contentId;
    bool cacheEnabled;
    std::string cacheDirectory;
    std::string libraryCacheDirectory;
    // The mutex, tag and tables are TableFormatLibrarian's.
};

}  // namespace vell3::fl
