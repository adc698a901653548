#pragma once
// A format librarian that holds its library in memory as the library's tag
// and three tables: formats, methods, and conversions of type
// ConversionRecord (a Conversion with the librarian's own transform
// entries in a map `Transforms` from sample rate to entry). It answers the
// reads that depend on the tables alone; transform statuses and loads, and
// every change, are the subclass's.
//
// Locking: `mutex` (recursive) guards the tag and the tables. Every read
// here takes it for its whole run, except that findConversion releases it
// before naming the formats and the method of a missing conversion through
// the virtual reads. The protected look-ups take no lock: call them with the
// mutex held.

#include <cstdint>
#include <string>

#include "math/generic_vector.h"
#include "slib/exceptions.h"
#include "slib/mutex.h"
#include "slib/sxml.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/format_registrar.h"

namespace vell3::fl {

// Refuses an index at or beyond a table's count: slib::BadParameterException
// "A <table> index (<index>) is out of range (<count> in the library).".
void checkTableIndex(std::uint32_t index, std::uint32_t count, const char* table);

// Position of the first format whose KELDAFormat is id, or -1.
std::int64_t searchKELDAFormat(const FormatVector& formats, std::uint32_t id);

// Position of the first record whose Tag is tag, or -1.
template <typename Record>
std::int64_t searchByTag(const hcml::GenericVector<Record>& table, const std::string& tag) {
    for (std::uint32_t i = 0; i < table.getLength(); ++i) {
        if (table[i].Tag == tag) {
            return i;
        }
    }
    return -1;
}

template <typename ConversionRecord>
class TableFormatLibrarian : public FormatRegistrar {
public:
    using ConversionVector = hcml::GenericVector<ConversionRecord>;

    std::string getTag() override;
    std::uint32_t getFormatCount() override;
    void getFormat(std::uint32_t index, Format& out) override;
    std::uint32_t findFormat(const std::string& tag) override;
    std::uint32_t findKELDAFormat(std::uint32_t id) override;
    bool hasFormat(const std::string& tag) override;
    bool hasKELDAFormat(std::uint32_t id) override;
    std::uint32_t getMethodCount() override;
    void getMethod(std::uint32_t index, Method& out) override;
    std::uint32_t findMethod(const std::string& tag) override;
    bool hasMethod(const std::string& tag) override;
    std::uint32_t getConversionCount() override;
    void getConversion(std::uint32_t index, Conversion& out) override;
    std::uint32_t findConversion(const ConversionTag& tag) override;
    bool hasConversion(const ConversionTag& tag) override;
    void getSampleRates(std::uint32_t conversion, SampleRateVector& out) override;

protected:
    TableFormatLibrarian() = default;

    // Replaces the tag and the tables from a document whose root has the
    // label rootLabel and an optional "Tag" attribute, its children being
    // "Format", "Method" and "Conversion" elements (ConversionRecord::read).
    // Any other child: slib::BadXMLException "Unidentified format librarian
    // configuration data was found ('<label>').". A failure leaves the tables
    // as far as they were filled, each record whole. Call with the mutex held.
    void readTables(const slib::SXMLNode& root, const char* rootLabel,
                    aspace::AcousticFactory& factory);

    // These run with the mutex held.
    const ConversionRecord& conversionAt(std::uint32_t index) const;
    std::int64_t searchConversion(const ConversionTag& tag) const;

    slib::Mutex mutex;  // guards the tag and the tables
    std::string tag;    // the library's tag ("" when none)
    FormatVector formats;
    MethodVector methods;
    ConversionVector conversions;
};

// ------------------------------------------------------------------ reads

template <typename ConversionRecord>
std::string TableFormatLibrarian<ConversionRecord>::getTag() {
    slib::MutexLock lock(mutex);  // a reload may replace the tag meanwhile
    return tag;
}

template <typename ConversionRecord>
std::uint32_t TableFormatLibrarian<ConversionRecord>::getFormatCount() {
    slib::MutexLock lock(mutex);
    return formats.getLength();
}

template <typename ConversionRecord>
void TableFormatLibrarian<ConversionRecord>::getFormat(std::uint32_t index, Format& out) {
    slib::MutexLock lock(mutex);
    checkTableIndex(index, formats.getLength(), "format");
    out = formats[index];
}

template <typename ConversionRecord>
std::uint32_t TableFormatLibrarian<ConversionRecord>::findFormat(const std::string& formatTag) {
    slib::MutexLock lock(mutex);
    const std::int64_t i = searchByTag(formats, formatTag);
    if (i < 0) {
        throw slib::BadDataException("Format tag '" + formatTag + "' is unknown.");
    }
    return static_cast<std::uint32_t>(i);
}

template <typename ConversionRecord>
std::uint32_t TableFormatLibrarian<ConversionRecord>::findKELDAFormat(std::uint32_t id) {
    slib::MutexLock lock(mutex);
    const std::int64_t i = searchKELDAFormat(formats, id);
    if (i < 0) {
        throw slib::BadDataException("KELDA format ID unknown.");
    }
    return static_cast<std::uint32_t>(i);
}

template <typename ConversionRecord>
bool TableFormatLibrarian<ConversionRecord>::hasFormat(const std::string& formatTag) {
    slib::MutexLock lock(mutex);
    return searchByTag(formats, formatTag) >= 0;
}

template <typename ConversionRecord>
bool TableFormatLibrarian<ConversionRecord>::hasKELDAFormat(std::uint32_t id) {
    slib::MutexLock lock(mutex);
    return searchKELDAFormat(formats, id) >= 0;
}

template <typename ConversionRecord>
std::uint32_t TableFormatLibrarian<ConversionRecord>::getMethodCount() {
    slib::MutexLock lock(mutex);
    return methods.getLength();
}

template <typename ConversionRecord>
void TableFormatLibrarian<ConversionRecord>::getMethod(std::uint32_t index, Method& out) {
    slib::MutexLock lock(mutex);
    checkTableIndex(index, methods.getLength(), "method");
    out = methods[index];
}

template <typename ConversionRecord>
std::uint32_t TableFormatLibrarian<ConversionRecord>::findMethod(const std::string& methodTag) {
    slib::MutexLock lock(mutex);
    const std::int64_t i = searchByTag(methods, methodTag);
    if (i < 0) {
        throw slib::BadDataException("Method tag '" + methodTag + "' is unknown.");
    }
    return static_cast<std::uint32_t>(i);
}

template <typename ConversionRecord>
bool TableFormatLibrarian<ConversionRecord>::hasMethod(const std::string& methodTag) {
    slib::MutexLock lock(mutex);
    return searchByTag(methods, methodTag) >= 0;
}

template <typename ConversionRecord>
std::uint32_t TableFormatLibrarian<ConversionRecord>::getConversionCount() {
    slib::MutexLock lock(mutex);
    return conversions.getLength();
}

template <typename ConversionRecord>
void TableFormatLibrarian<ConversionRecord>::getConversion(std::uint32_t index, Conversion& out) {
    slib::MutexLock lock(mutex);
    out = static_cast<const Conversion&>(conversionAt(index));
}

template <typename ConversionRecord>
std::uint32_t TableFormatLibrarian<ConversionRecord>::findConversion(
    const ConversionTag& conversionTag) {
    {
        slib::MutexLock lock(mutex);
        const std::int64_t i = searchConversion(conversionTag);
        if (i >= 0) {
            return static_cast<std::uint32_t>(i);
        }
    }
    // Name the formats and the method by their display names; a tag that the
    // library lacks fails with its own lookup message instead.
    Format from;
    getFormat(findFormat(conversionTag.FromFormat), from);
    Format to;
    getFormat(findFormat(conversionTag.ToFormat), to);
    Method method;
    getMethod(findMethod(conversionTag.Method), method);
    throw slib::BadDataException("No conversion was available from '" + from.Name + "' to '" +
                                 to.Name + "' by '" + method.Name + "'.");
}

template <typename ConversionRecord>
bool TableFormatLibrarian<ConversionRecord>::hasConversion(const ConversionTag& conversionTag) {
    slib::MutexLock lock(mutex);
    return searchConversion(conversionTag) >= 0;
}

template <typename ConversionRecord>
void TableFormatLibrarian<ConversionRecord>::getSampleRates(std::uint32_t conversion,
                                                            SampleRateVector& out) {
    slib::MutexLock lock(mutex);
    const ConversionRecord& data = conversionAt(conversion);
    out.resize(0);
    for (const auto& entry : data.Transforms) {
        out.append() = entry.first;
    }
}

// --------------------------------------------------------------- document

template <typename ConversionRecord>
void TableFormatLibrarian<ConversionRecord>::readTables(const slib::SXMLNode& root,
                                                        const char* rootLabel,
                                                        aspace::AcousticFactory& factory) {
    root.checkLabel(rootLabel);
    const auto tagAttribute = root.attributes.find("Tag");
    tag = tagAttribute == root.attributes.end() ? std::string() : tagAttribute->second;
    formats.resize(0);
    methods.resize(0);
    conversions.resize(0);
    // Each record is read whole before it joins its table.
    for (const auto& child : root.children) {
        if (child->label == "Format") {
            Format format;
            Format::read(*child, factory, format);
            formats.append() = format;
        } else if (child->label == "Method") {
            Method method;
            Method::read(*child, method);
            methods.append() = method;
        } else if (child->label == "Conversion") {
            ConversionRecord data;
            ConversionRecord::read(*child, data);
            conversions.append() = data;
        } else {
            throw slib::BadXMLException(
                "Unidentified format librarian configuration data was found ('" + child->label +
                "').");
        }
    }
}

// ---------------------------------------------------------------- helpers

template <typename ConversionRecord>
const ConversionRecord& TableFormatLibrarian<ConversionRecord>::conversionAt(
    std::uint32_t index) const {
    checkTableIndex(index, conversions.getLength(), "conversion");
    return conversions[index];
}

template <typename ConversionRecord>
std::int64_t TableFormatLibrarian<ConversionRecord>::searchConversion(
    const ConversionTag& conversionTag) const {
    for (std::uint32_t i = 0; i < conversions.getLength(); ++i) {
        if (static_cast<const ConversionTag&>(conversions[i]) == conversionTag) {
            return i;
        }
    }
    return -1;
}

}  // namespace vell3::fl
