/*
 * Copies a whole library, read through the librarian interface, into one packed file built in
 * memory. Each transform is appended first and the offset it gets goes into the catalogue tree;
 * the finished tree is added last and only then is the file saved.
 */
#include "vell3core/fl/pak_library_writer.h"

#include <memory>

#include "slib/conversions.h"
#include "vell3core/fl/pak_file.h"

namespace vell3::fl {

namespace {

// Spelling of the catalogue's flags, which PakConversionData::read parses back.
const char* boolText(bool value) { return value ? "True" : "False"; }

}  // namespace

// The source is read by index over many separate calls, so it must not be changed or refreshed
// meanwhile.
void writePakLibrary(FormatLibrarian& source, const std::string& path, int kind) {
    PakFileWriter writer;
    slib::SXMLNode root;
    root.label = "PAK";
    const std::string tag = source.getTag();
    // An empty tag is left out altogether, so the reader finds no attribute to check.
    if (!tag.empty())
        root.attributes["Tag"] = tag;

    for (std::uint32_t i = 0; i < source.getFormatCount(); ++i) {
        Format format;
        source.getFormat(i, format);
        root.children.emplace_back(Format::write(format));
    }
    for (std::uint32_t i = 0; i < source.getMethodCount(); ++i) {
        Method method;
        source.getMethod(i, method);
        root.children.emplace_back(Method::write(method));
    }
    for (std::uint32_t i = 0; i < source.getConversionCount(); ++i) {
        Conversion conversion;
        source.getConversion(i, conversion);
        // Held by a smart pointer until it joins the tree, so that a failed load below does not
        // leak it.
        std::unique_ptr<slib::SXMLNode> element(Conversion::write(conversion));
        auto set = std::make_unique<slib::SXMLNode>();
        set->label = "TransformSet";
        SampleRateVector rates;
        source.getSampleRates(i, rates);
        for (std::uint32_t r = 0; r < rates.getLength(); ++r) {
            TransformStatus status;
            source.getTransformStatus(i, rates[r], status);
            // With base data at 44100 and a rate of 48000 still awaiting generation, only 44100
            // gets an entry.
            if (!status.Possible || status.NeedsGeneration)
                continue;  // no data to pack
            DoubleTransform transform;
            source.loadTransformDouble(i, rates[r], transform);
            const std::uint32_t offset = writer.addTransform(transform, kind);
            auto entry = std::make_unique<slib::SXMLNode>();
            entry->label = "Transform";
            entry->attributes["Possible"] = boolText(status.Possible);
            entry->attributes["Generated"] = boolText(status.Generated);
            entry->attributes["NeedsGeneration"] = boolText(status.NeedsGeneration);
            entry->attributes["SampleRate"] = slib::toString<int>(rates[r]);
            entry->attributes["CoreOffset"] = slib::toString<unsigned int>(offset);
            set->children.push_back(std::move(entry));
        }
        // Added even when it is empty, because the reader asks for exactly one "TransformSet" in
        // each conversion.
        element->children.push_back(std::move(set));
        root.children.push_back(std::move(element));
    }
    writer.finish(root.toText(slib::SXMLNode::styleIndented));
    writer.save(path);
}

}  // namespace vell3::fl
