#pragma once
// Small format libraries on disk for the librarian tests: a library document
// with a mono, a stereo and a quad format, one method and chosen
// conversions, and transform files beside it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "slib/files.h"
#include "vell3core/fl/library_scrambling.h"
#include "vell3core/strans/time_domain_transform.h"
#include "vell3core/strans/transform_files.h"

namespace vell3::fl::testing {

inline std::string transformElement(int rate, const std::string& key, bool generated = false,
                                    bool needsGeneration = false) {
    return "      <Transform Generated=\"" + std::string(generated ? "True" : "False") +
           "\" NeedsGeneration=\"" + (needsGeneration ? "True" : "False") +
           "\" Possible=\"True\" SampleRate=\"" + std::to_string(rate) + "\" StorageKey=\"" + key +
           "\"/>\n";
}

// A "Conversion" element; chain holds "from>to" links (method basic).
inline std::string conversionElement(const std::string& from, const std::string& to,
                                     const std::string& transforms,
                                     const std::vector<std::string>& chain = {},
                                     const std::string& gain = "1") {
    std::string text =
        "  <Conversion FromFormat=\"" + from +
        "\" InformationLoss=\"False\" Method=\"basic\" Priority=\"Normal\" ToFormat=\"" + to +
        "\">\n";
    if (!chain.empty()) {
        text += "    <CompositeChain Gain=\"" + gain + "\">\n";
        for (const std::string& link : chain) {
            const auto sep = link.find('>');
            text += "      <Link FromFormat=\"" + link.substr(0, sep) +
                    "\" Method=\"basic\" ToFormat=\"" + link.substr(sep + 1) + "\"/>\n";
        }
        text += "    </CompositeChain>\n";
    }
    return text + "    <TransformSet>\n" + transforms + "    </TransformSet>\n  </Conversion>\n";
}

inline std::string libraryDocument(const std::string& conversions, const std::string& tag = "std") {
    return "<FormatLibrary Tag=\"" + tag +
           "\">\n"
           "  <Format ChannelCount=\"1\" FormatFamily=\"Mono\" IsLayout=\"True\" IsPreset=\"False\" Name=\"Mono\" "
           "Tag=\"mono\"/>\n"
           "  <Format ChannelCount=\"2\" FormatFamily=\"Stereo\" IsLayout=\"True\" IsPreset=\"False\" "
           "Name=\"Stereo\" Tag=\"stereo\"/>\n"
           "  <Format ChannelCount=\"4\" FormatFamily=\"Quad\" IsLayout=\"True\" IsPreset=\"False\" Name=\"Quad\" "
           "Tag=\"quad\"/>\n"
           "  <Method Name=\"Basic\" Tag=\"basic\" Writeup=\"\"/>\n" +
           conversions + "</FormatLibrary>\n";
}

// rows x cols filters of `length` samples, window [0, width); filter i holds
// (i + 1) * 0.1 at tap 0 and decaying taps after it.
inline strans::TimeDomainTransform<double, 1> testTransform(double rate, std::uint32_t rows,
                                                            std::uint32_t cols,
                                                            std::uint32_t length = 16,
                                                            std::uint32_t width = 8) {
    strans::TimeDomainTransform<double, 1> t;
    t.sampleRate = rate;
    t.start = 0;
    t.width = width;
    t.filters.resize(rows, cols);
    for (std::uint32_t i = 0; i < rows * cols; ++i) {
        t.filters[i].resize(length);
        for (std::uint32_t k = 0; k < length; ++k)
            t.filters[i][k] = k < width ? (i + 1) * 0.1 / (1.0 + k) : 0.0;
    }
    return t;
}

// Writes a scrambled library file ("AFL1" + scrambled text).
inline void writeScrambledLibrary(const std::string& path, std::string text) {
    scrambleLibraryText(text);
    slib::writeWholeFile(path, "AFL1" + text);
}

// Every entry below root (relative path -> file size, -1 for a folder), for
// checking that nothing was created or removed outside a folder.
inline std::map<std::string, std::int64_t> scanTree(const std::string& root) {
    std::map<std::string, std::int64_t> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        entries[relative] =
            entry.is_directory() ? -1 : static_cast<std::int64_t>(entry.file_size());
    }
    return entries;
}

}  // namespace vell3::fl::testing
