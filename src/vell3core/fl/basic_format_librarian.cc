/*
 * Keeps the library's tag, formats, methods and conversions in memory and turns them into an XML
 * document and back. Table changes look up an entry, replace or append it under the mutex, and set
 * the modified flag last, so a change that throws leaves the flag as it was. Transforms take two
 * steps: the conversion's set maps a whole-Hz rate to a status and a storage key, and the key goes
 * to the subclass's storage operations, which hold the actual data. Base entries and generated
 * entries share one set, and changing a base entry discards the generated ones. Formats, methods
 * and the conversion must exist before a transform can be stored.
 */
#include "vell3core/fl/basic_format_librarian.h"

#include <memory>

#include "slib/conversions.h"
#include "slib/exceptions.h"

namespace vell3::fl {

namespace {

// The whole-Hz key of a transform's rate (rounded half up). The rate has
// passed the transform validation, so it is finite and above 0.
int rateKey(double sampleRate) {
    // Adding 0.5 and truncating in the cast rounds to the nearest whole number: 44099.6 becomes
    // 44100.1 and gives key 44100, while 44100.5 becomes 44101.
    const double rounded = sampleRate + 0.5;
    // The limit is 2^31, one more than the largest 32-bit int. Converting a double beyond the
    // range of int is undefined behaviour, so this test has to come before the cast.
    if (!(rounded < 2147483648.0)) {
        throw slib::BadDataException("The sample rate of a transform (" +
                                     slib::toString<double>(sampleRate) + " Hz) is out of range.");
    }
    return static_cast<int>(rounded);
}

}  // namespace

// The base-class read checks the element's label and fills the conversion part of data; the
// transform set then comes from the same element.
void BasicConversionData::read(const slib::SXMLNode& element, BasicConversionData& data) {
    Conversion::read(element, data);
    readTransformSet(element, data.Transforms);
}

slib::SXMLNode* BasicConversionData::write(const BasicConversionData& data) {
    // Owning the element here frees it if writing the transform set throws; release() hands it to
    // the caller only once it is complete.
    std::unique_ptr<slib::SXMLNode> element(Conversion::write(data));
    element->children.emplace_back(writeTransformSet(data.Transforms));
    return element.release();
}

BasicFormatLibrarian::BasicFormatLibrarian() = default;

BasicFormatLibrarian::~BasicFormatLibrarian() = default;

// ---------------------------------------------------------------- document

void BasicFormatLibrarian::readXml(const slib::SXMLNode& root, aspace::AcousticFactory& factory) {
    slib::MutexLock lock(mutex);
    readTables(root, "FormatLibrary", factory);
}

slib::SXMLNode* BasicFormatLibrarian::writeXml() {
    slib::MutexLock lock(mutex);
    auto root = std::make_unique<slib::SXMLNode>();
    root->label = "FormatLibrary";
    // An empty tag is left out of the document altogether, not written as an empty attribute.
    if (!tag.empty()) {
        root->attributes["Tag"] = tag;
    }
    // Each write returns a new node that the children list takes over, so releasing the root at
    // the end passes the whole tree to the caller.
    for (const Format& format : formats) {
        root->children.emplace_back(Format::write(format));
    }
    for (const Method& method : methods) {
        root->children.emplace_back(Method::write(method));
    }
    for (const ConversionData& data : conversions) {
        root->children.emplace_back(ConversionData::write(data));
    }
    return root.release();
}

// ------------------------------------------------------------------- reads

void BasicFormatLibrarian::getTransformStatus(std::uint32_t conversion, int rate,
                                              TransformStatus& out) {
    slib::MutexLock lock(mutex);
    const ConversionData& data = conversionAt(conversion);
    // Rates match exactly on the whole-Hz key, with no search for a near one: a set holding only
    // 48000 has no entry for 47999.
    const auto entry = data.Transforms.find(rate);
    if (entry == data.Transforms.end()) {
        // Only Possible is defined for a missing entry.
        out.Possible = false;
        return;
    }
    // An entry is a status plus a storage key; only the status part reaches the caller, and the
    // key stays internal.
    out = TransformStatus::validate(entry->second);
}

void BasicFormatLibrarian::loadTransformFloat(std::uint32_t conversion, int rate,
                                              FloatTransform& out) {
    slib::MutexLock lock(mutex);
    const ConversionData& data = conversionAt(conversion);
    // In contrast to getTransformStatus, a missing rate is an error here, because there is no data
    // to hand back. Callers can ask for the status first to avoid the exception.
    const auto entry = data.Transforms.find(rate);
    if (entry == data.Transforms.end()) {
        throw slib::BadDataException("A transform was not present in a format library.");
    }
    loadStoredTransformFloat(entry->second.StorageKey, out);
}

void BasicFormatLibrarian::loadTransformDouble(std::uint32_t conversion, int rate,
                                               DoubleTransform& out) {
    slib::MutexLock lock(mutex);
    const ConversionData& data = conversionAt(conversion);
    const auto entry = data.Transforms.find(rate);
    if (entry == data.Transforms.end()) {
        throw slib::BadDataException("A transform was not present in a format library.");
    }
    // Same path as the float version; only the storage operation, and with it the precision of the
    // result, differs.
    loadStoredTransformDouble(entry->second.StorageKey, out);
}

// ----------------------------------------------------------------- changes

void BasicFormatLibrarian::setTag(std::string newTag) {
    slib::MutexLock lock(mutex);
    tag = std::move(newTag);
    modified = true;
}

void BasicFormatLibrarian::setFormat(const Format& format) {
    slib::MutexLock lock(mutex);
    // The search gives a negative number when no format has this tag. The signed 64-bit type holds
    // that as well as every unsigned 32-bit index, so the cast below is valid once i >= 0.
    const std::int64_t i = searchByTag(formats, format.Tag);
    if (i >= 0) {
        // Replacing in place keeps the format's index and those of the others; a new format goes
        // to the end, which also leaves existing indices alone.
        formats[static_cast<std::uint32_t>(i)] = format;
    } else {
        formats.append() = format;
    }
    modified = true;
}

void BasicFormatLibrarian::removeFormat(const std::string& formatTag) {
    slib::MutexLock lock(mutex);
    const std::int64_t i = searchByTag(formats, formatTag);
    if (i < 0) {
        throw slib::BadDataException("Format '" + formatTag + "' was not found.");
    }
    // Removal shifts the later formats, so indices obtained earlier no longer name the same
    // entries. Conversions refer to formats by tag and are not examined here.
    formats.removeAt(static_cast<std::uint32_t>(i));
    modified = true;
}

void BasicFormatLibrarian::setMethod(const Method& method) {
    slib::MutexLock lock(mutex);
    const std::int64_t i = searchByTag(methods, method.Tag);
    if (i >= 0) {
        methods[static_cast<std::uint32_t>(i)] = method;
    } else {
        // append() adds an element and returns a reference to it, which the assignment then fills.
        methods.append() = method;
    }
    modified = true;
}

void BasicFormatLibrarian::removeMethod(const std::string& methodTag) {
    slib::MutexLock lock(mutex);
    const std::int64_t i = searchByTag(methods, methodTag);
    if (i < 0) {
        throw slib::BadDataException("Method '" + methodTag + "' was not found.");
    }
    // Conversions that name this method stay in their table; storeTransform looks the method up
    // again before it accepts data for them.
    methods.removeAt(static_cast<std::uint32_t>(i));
    modified = true;
}

void BasicFormatLibrarian::setConversion(const Conversion& conversion) {
    Conversion::check(conversion);
    // These three calls are made for their existence check alone, so the indices they return are
    // dropped.
    findFormat(conversion.FromFormat);
    findFormat(conversion.ToFormat);
    findMethod(conversion.Method);

    slib::MutexLock lock(mutex);
    const std::int64_t i = searchConversion(conversion);
    if (i >= 0) {
        ConversionData& data = conversions[static_cast<std::uint32_t>(i)];
        // Without this test a conversion holding base data could be given a composite chain, a
        // combination that storeTransform refuses to create.
        if (!data.Transforms.empty()) {
            throw slib::BadDataException("A conversion ('" + Conversion::describe(conversion) +
                                         "') cannot be overwritten as it still has associated "
                                         "transforms.");
        }
        // The cast limits the assignment to the conversion's own fields, since the argument has no
        // transform set to copy.
        static_cast<Conversion&>(data) = conversion;
    } else {
        // A new conversion starts with an empty transform set, to be filled by storeTransform.
        ConversionData data;
        static_cast<Conversion&>(data) = conversion;
        conversions.append() = data;
    }
    modified = true;
}

void BasicFormatLibrarian::removeConversion(const ConversionTag& conversionTag) {
    slib::MutexLock lock(mutex);
    const std::int64_t i = searchConversion(conversionTag);
    if (i < 0) {
        throw slib::BadDataException("A conversion was not found.");
    }
    const ConversionData& data = conversions[static_cast<std::uint32_t>(i)];
    // The table entry holds the only storage keys this class keeps, so dropping it with transforms
    // left would orphan their stored data. Callers erase each rate first.
    if (!data.Transforms.empty()) {
        throw slib::BadDataException("A conversion ('" + data.FromFormat + "->" + data.ToFormat +
                                     "(" + data.Method +
                                     ")') cannot be deleted as it still has associated "
                                     "transforms.");
    }
    conversions.removeAt(static_cast<std::uint32_t>(i));
    modified = true;
}

void BasicFormatLibrarian::storeTransform(const ConversionTag& conversionTag,
                                          const TransformStatus& status,
                                          const DoubleTransform& transform) {
    // Called for its exception on an invalid status; the returned status is not needed.
    TransformStatus::validate(status);

    // Rows stand for input channels and columns for output channels: converting a 4-channel format
    // to a 2-channel one takes a 4 by 2 filter matrix.
    const std::uint32_t rows = transform.filters.getRows();
    const std::uint32_t columns = transform.filters.getCols();
    Format from;
    getFormat(findFormat(conversionTag.FromFormat), from);
    if (from.ChannelCount != rows) {
        throw slib::BadDataException(
            "There was a mismatch between the number of rows submitted in the transform (" +
            slib::toString<unsigned int>(rows) +
            ") and the number of channels in the input format (" +
            slib::toString<unsigned int>(from.ChannelCount) + ").");
    }
    Format to;
    getFormat(findFormat(conversionTag.ToFormat), to);
    if (to.ChannelCount != columns) {
        throw slib::BadDataException(
            "There was a mismatch between the number of columns submitted in the transform (" +
            slib::toString<unsigned int>(columns) +
            ") and the number of channels in the output format (" +
            slib::toString<unsigned int>(to.ChannelCount) + ").");
    }
    findMethod(conversionTag.Method);
    // Validated first: the rate must be finite and positive before it is
    // rounded to its key.
    transform.validate();
    // The key drops the fraction of the rate, so transforms at 47999.8 and 48000.2 Hz both land on
    // 48000 and the later one replaces the earlier.
    const int rate = rateKey(transform.sampleRate);
    if (!status.Possible) {
        throw slib::BadDataException("Storage of impossible transforms is not supported.");
    }

    slib::MutexLock lock(mutex);
    ConversionData& data = requireConversion(conversionTag);
    if (data.CompositeChain.getLength() != 0 && !status.Generated) {
        throw slib::BadDataException(
            "Only generated data can be stored for a composite conversion.");
    }
    TransformSet& set = data.Transforms;
    const auto previous = set.find(rate);
    if (previous != set.end()) {
        // The other three pairings go on: base over base, base over generated, and generated over
        // generated.
        if (status.Generated && !previous->second.Generated) {
            // Replacing base data drops every generated entry, so the new
            // generated entry would go with it and nothing would be left at
            // this rate.
            throw slib::BadParameterException(
                "Generated data cannot replace the base data of a conversion ('" +
                Conversion::describe(data) + "') at " + slib::toString<int>(rate) + " Hz.");
        }
        eraseStoredTransform(previous->second.StorageKey);
    }
    std::string key = storeTransformData(conversionTag, transform);
    // The subscript creates the entry for a new rate and reuses the one being replaced otherwise;
    // both its status and its key are then overwritten.
    TransformEntry& entry = set[rate];
    static_cast<TransformStatus&>(entry) = status;
    entry.StorageKey = std::move(key);
    // The purge runs after the new entry has its status. That entry is marked as not generated, so
    // it survives, as do base entries at other rates. Storing base data at 48000 beside generated
    // data at 44100 and 96000 leaves only 48000.
    if (!status.Generated) {
        purgeGenerated(set);
    }
    modified = true;
}

void BasicFormatLibrarian::eraseTransform(const ConversionTag& conversionTag, int rate) {
    slib::MutexLock lock(mutex);
    ConversionData& data = requireConversion(conversionTag);
    TransformSet& set = data.Transforms;
    const auto entry = set.find(rate);
    if (entry == set.end()) {
        throw slib::BadDataException(
            "The expected sample rate was not found for a particular conversion (while looking "
            "for '" +
            Conversion::describe(data) + "').");
    }
    // Both values are copied out first because erasing the entry invalidates the iterator and
    // destroys the key string it refers to.
    const bool wasBase = !entry->second.Generated;
    const std::string key = entry->second.StorageKey;
    set.erase(entry);
    eraseStoredTransform(key);
    // Erasing a generated entry affects no other rate.
    if (wasBase) {
        purgeGenerated(set);
    }
    modified = true;
}

// ----------------------------------------------------------------- helpers

BasicFormatLibrarian::ConversionData& BasicFormatLibrarian::requireConversion(
    const ConversionTag& conversionTag) {
    // The reference returned points into the conversions table, so it is good only while the mutex
    // is held and the table is not resized.
    const std::int64_t i = searchConversion(conversionTag);
    if (i < 0) {
        throw slib::BadDataException("A conversion was not found.");
    }
    return conversions[static_cast<std::uint32_t>(i)];
}

void BasicFormatLibrarian::purgeGenerated(TransformSet& set) {
    for (auto entry = set.begin(); entry != set.end();) {
        if (entry->second.Generated) {
            eraseStoredTransform(entry->second.StorageKey);
            // erase returns the iterator after the removed entry, so the loop advances by itself
            // only when it keeps an entry. The stored data goes first, while the key can still be
            // read.
            entry = set.erase(entry);
        } else {
            ++entry;
        }
    }
}

}  // namespace vell3::fl
