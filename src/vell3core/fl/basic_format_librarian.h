#pragma once
// The in-memory format library: the library's tag and its three tables
// (formats, methods, conversions with their transform sets). It answers every
// read operation, carries out every change, and reads and writes the library
// document. Where the document and the transform data live is the
// subclass's business: it loads and saves the document (refresh,
// hasPendingChanges, save) and keeps the data through the four storage
// operations.
//
// Locking: one recursive mutex per librarian guards everything. Every public
// operation takes it for its whole run. Lookups that an operation makes
// through its own virtual read operations run before it takes the mutex or
// after it has released it. The storage operations are called only with the
// mutex held and must not take it again through this class's operations.

#include <cstdint>
#include <string>

#include "math/generic_vector.h"
#include "slib/sxml.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/table_format_librarian.h"

namespace vell3::fl {

// A conversion with its transform set, and its "Conversion" element.
class BasicConversionData : public Conversion {
public:
    // Conversion::read, then the required "TransformSet" child.
    static void read(const slib::SXMLNode& element, BasicConversionData& data);
    // Conversion::write with the "TransformSet" as the last child.
    static slib::SXMLNode* write(const BasicConversionData& data);

    TransformSet Transforms;  // sample rate -> status and storage key
};

class BasicFormatLibrarian : public TableFormatLibrarian<BasicConversionData> {
public:
    using ConversionData = BasicConversionData;
    using ConversionDataVector = hcml::GenericVector<ConversionData>;

    ~BasicFormatLibrarian() override;

    // FormatLibrarian: the reads of the tables are TableFormatLibrarian's.
    // A stored invalid status throws TransformStatus::validate's exception.
    void getTransformStatus(std::uint32_t conversion, int rate, TransformStatus& out) override;
    // A rate without an entry: slib::BadDataException "A transform was not
    // present in a format library.". The status is not consulted.
    void loadTransformFloat(std::uint32_t conversion, int rate, FloatTransform& out) override;
    void loadTransformDouble(std::uint32_t conversion, int rate, DoubleTransform& out) override;

    // FormatRegistrar (refresh, hasPendingChanges and save are the
    // subclass's). Every successful change marks the library modified.
    void setTag(std::string tag) override;
    void setFormat(const Format& format) override;
    void removeFormat(const std::string& tag) override;
    void setMethod(const Method& method) override;
    void removeMethod(const std::string& tag) override;
    // Checks the conversion and that its formats and method exist; refuses
    // to overwrite a conversion that still has transforms.
    void setConversion(const Conversion& conversion) override;
    // Refused while the conversion still has transforms.
    void removeConversion(const ConversionTag& tag) override;
    // Checks the status, the transform's shape against the two formats, the
    // method, the transform itself, and that only generated data goes to a
    // composite conversion; then replaces the entry at the transform's rate
    // (rounded to whole Hz). Storing base data drops every generated entry.
    // Generated data is refused (slib::BadParameterException) at a rate that
    // holds base data, since it would be dropped together with that data.
    void storeTransform(const ConversionTag& tag, const TransformStatus& status,
                        const DoubleTransform& transform) override;
    // Erasing base data also drops every generated entry.
    void eraseTransform(const ConversionTag& tag, int rate) override;

    // Replaces the tag and tables from a "FormatLibrary" document. A failure
    // leaves the tables as far as they were filled. Leaves the modified flag
    // alone; checks neither uniqueness nor references.
    void readXml(const slib::SXMLNode& root, aspace::AcousticFactory& factory);
    // A new "FormatLibrary" document, owned by the caller.
    slib::SXMLNode* writeXml();

protected:
    BasicFormatLibrarian();

    // Storage of the transform data, called with the mutex held.
    virtual void loadStoredTransformFloat(std::string key, FloatTransform& out) = 0;
    virtual void loadStoredTransformDouble(std::string key, DoubleTransform& out) = 0;
    // Keeps the transform's data and returns the key that names it.
    virtual std::string storeTransformData(const ConversionTag& tag,
                                           const DoubleTransform& transform) = 0;
    virtual void eraseStoredTransform(std::string key) = 0;

    // The mutex, tag and tables are TableFormatLibrarian's; the mutex also
    // guards this flag. Set by every successful change; cleared by the
    // subclass when it saves or reloads.
    bool modified = false;

private:
    // These run with the mutex held.
    ConversionData& requireConversion(const ConversionTag& tag);
    // Drops every generated entry of set, erasing its stored data.
    void purgeGenerated(TransformSet& set);
};

}  // namespace vell3::fl
