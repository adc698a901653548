/*
 * Stores the designed decoders as a format library on disk. writeLibrary first erases the
 * transforms of any library already at the path, then puts an empty document there, opens a
 * librarian on it and fills it with formats, methods and conversions before saving. Conversions
 * refer to formats and methods by tag, so the tags must be derived the same way wherever they are
 * used. Each conversion gets one transform per base sample rate, built from the design by
 * makeDecoder.
 */
#include "libbuilder/library_writer.h"

#include <cmath>
#include <cstdio>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/files.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/directory_based_format_librarian.h"
#include "vell3core/fl/library_scrambling.h"
#include "vell3core/encoding/fsa_scheme.h"
#include "vell3core/spk/speakers.h"

namespace libbuilder {

namespace fl = vell3::fl;

namespace {

// Coordinates as the configuration document writes them (ten significant
// digits), so that a layout made from the library survives the document's
// round trip and still equals the library's speaker set.
double tenDigits(double v) {
    // The longest result, with sign, point and a three-digit exponent, is 17 characters, so 32 is
    // ample. These are significant digits, not decimal places: the cosine of 30 degrees becomes
    // 0.8660254038, but a tiny rounding residue such as the computed cosine of 90 degrees stays
    // tiny and does not become 0.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return slib::parseDouble(buf);
}

fl::Format fsaFormat(int order) {
    fl::Format f;
    f.Tag = fsaFormatTag(order);
    f.Name = "Order " + std::to_string(order) + " FSA";
    f.FormatFamily = slib::standardFormatUnknown;
    // A full spherical field of order M has (M+1) squared channels, 4 at order 1 and 36 at order
    // 5, even though the horizontal decoders read only some of them.
    f.ChannelCount = static_cast<std::uint32_t>((order + 1) * (order + 1));
    f.Acoustic =
        vell3::aspace::AcousticPtr(new vell3::FSAScheme(static_cast<std::uint32_t>(order)));
    return f;
}

fl::Format layoutFormat(const LayoutSpec& layout) {
    fl::Format f;
    f.Name = layout.name;
    f.Tag = fl::tagFromName(layout.name);
    // The family number is cast unchecked, so it must be a value of slib::StandardFormat;
    // limitsFor switches on the same number to choose the design limits.
    f.FormatFamily = static_cast<slib::StandardFormat>(layout.family);
    // Counts every speaker, the sub-woofer included, unlike the main-speaker azimuths the decoders
    // are designed on.
    f.ChannelCount = static_cast<std::uint32_t>(layout.speakers.size());
    f.IsLayout = true;
    f.IsPreset = true;
    fl::SpeakerSetPtr set(new vell3::spk::SpeakerSet());
    for (const SpeakerSpec& s : layout.speakers) {
        vell3::spk::Speaker& speaker = set->append();
        speaker.Label = s.label;
        // Every speaker one metre away; the sub-woofer in front, so that its
        // distance, which scales the bass feed, is 1 too.
        const double a = s.bass ? 0.0 : s.azimuthDegrees * M_PI / 180.0;
        // The x axis points straight ahead and y towards positive azimuths, with all speakers at
        // height 0: an azimuth of 30 degrees gives about (0.866, 0.5, 0).
        speaker.Location = hcml::Vect3D{tenDigits(std::cos(a)), tenDigits(std::sin(a)), 0.0};
        speaker.Type = s.bass ? vell3::spk::SubWoofer : vell3::spk::Normal;
        speaker.Role = s.role;
    }
    f.SpeakerSet = set;
    return f;
}

// Copies the filters tap by tap, keeping the matrix's row and column order. Start and width are
// shared by the whole matrix, so every filter has the same length, and d.filter must give at least
// d.width taps.
fl::DoubleTransform toTransform(const FirDecoder& d) {
    fl::DoubleTransform t;
    t.sampleRate = d.sampleRate;
    t.start = d.start;
    t.width = d.width;
    t.filters.resize(static_cast<std::uint32_t>(d.rows), static_cast<std::uint32_t>(d.cols));
    for (int r = 0; r < d.rows; ++r)
        for (int c = 0; c < d.cols; ++c) {
            auto& filter = t.filters(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c));
            filter.resize(d.width);
            const float* taps = d.filter(r, c);
            for (std::uint32_t n = 0; n < d.width; ++n)
                filter[n] = taps[n];
        }
    return t;
}

}  // namespace

// Used both when a field format is registered and when a conversion names its source, so the two
// always match; order 3 gives fsa3.
std::string fsaFormatTag(int order) { return "fsa" + std::to_string(order); }

namespace {

// Deletes the transform files of the library that a new one replaces: the
// librarian never overwrites a file that its own document does not name, so
// they would otherwise stay beside the new library for ever.
void eraseOldLibraryTransforms(const std::string& path, bool scrambled) {
    if (!slib::fileExists(path))
        return;
    // Declared before the librarian that receives its address, so that it is destroyed after it.
    vell3::aspace::BasicAcousticFactory factory;
    try {
        // Opened with the scrambling implied by the new file's extension, which is the same path
        // and so the same kind of file.
        fl::DirectoryBasedFormatLibrarian old(path, std::string(), &factory, false, scrambled);
        for (std::uint32_t i = 0; i < old.getConversionCount(); ++i) {
            fl::Conversion c;
            old.getConversion(i, c);
            fl::SampleRateVector rates;
            old.getSampleRates(i, rates);
            for (const int rate : rates) {
                fl::TransformStatus status;
                old.getTransformStatus(i, rate, status);
                if (status.Possible)  // an earlier base erase may have dropped it
                    old.eraseTransform(c, rate);
            }
        }
        old.save();
    } catch (const slib::StringException&) {
        // An old file that is no library of ours has no transforms to erase.
    }
}

}  // namespace

void writeLibrary(const std::vector<LayoutDesign>& designs, const std::string& path) {
    // The length test comes first because size() is unsigned and subtracting 4 from a shorter path
    // would wrap round. The comparison is case-sensitive: a name ending in .AFL is written as
    // plain text.
    const bool scrambled = path.size() >= 4 && path.compare(path.size() - 4, 4, ".afl") == 0;
    // Must run before the empty document is written, since only the old document names the files
    // to erase.
    eraseOldLibraryTransforms(path, scrambled);
    std::string empty = "<FormatLibrary/>\n";
    if (scrambled) {
        fl::scrambleLibraryText(empty);
        // The marker is added after scrambling, so it stays readable at the head of the file.
        slib::writeWholeFile(path, "AFL1" + empty);
    } else {
        slib::writeTextFile(path, empty);
    }
    vell3::aspace::BasicAcousticFactory factory;
    fl::DirectoryBasedFormatLibrarian library(path, std::string(), &factory, false, scrambled);
    library.setTag(kLibraryTag);

    for (int order = 1; order <= kMaxFieldOrder; ++order)
        library.setFormat(fsaFormat(order));
    for (const LayoutDesign& d : designs)
        library.setFormat(layoutFormat(d.layout));

    fl::Method dual;
    dual.Tag = kDualBandMethod;
    dual.Name = "Dual band";
    dual.Writeup =
        "Two decoders joined by a phase-matched crossover at 400 Hz: below it the speakers reproduce the "
        "sound's direction of travel (velocity), which keeps bass and low voices solid and well placed; above "
        "it they concentrate the sound's energy in its direction (max rE), which gives sharp, stable images at "
        "an even loudness all around. Adds 2.6 ms of delay. The best choice for surround layouts.";
    library.setMethod(dual);
    fl::Method maxre;
    maxre.Tag = kMaxReMethod;
    maxre.Name = "Max rE";
    maxre.Writeup =
        "One decoder for all frequencies, tuned for the most concentrated energy in each sound's direction and "
        "an even loudness all around (on two speakers: an even spread between them). No crossover and no "
        "added delay; bass images are a little less precise than with the dual-band method.";
    library.setMethod(maxre);

    for (const LayoutDesign& d : designs)
        for (const OrderDesign& od : d.orders) {
            // Derived from the layout name exactly as in layoutFormat, so the conversion points at
            // the format registered above.
            const std::string to = fl::tagFromName(d.layout.name);
            // Surround layouts offer both methods, preferring the dual band;
            // one or two speakers have only the single-band decoder.
            struct Variant {
                const char* method;
                bool dualBand;
                fl::Priority priority;
            };
            std::vector<Variant> variants;
            if (od.dualBand) {
                variants.push_back({kDualBandMethod, true, fl::Normal});
                variants.push_back({kMaxReMethod, false, fl::Low});
            } else {
                variants.push_back({kMaxReMethod, false, fl::Normal});
            }
            for (const Variant& v : variants) {
                fl::Conversion c;
                c.FromFormat = fsaFormatTag(od.order);
                c.ToFormat = to;
                c.Method = v.method;
                c.Priority = v.priority;
                c.InformationLoss = true;
                library.setConversion(c);
                // A copy, so that the flag can differ per method while the design stays untouched.
                // On a surround layout the max rE variant clears it, and makeDecoder then uses the
                // same high-band coefficients without the crossover. Five orders with two variants
                // make ten conversions for such a layout, and five for one with a single method.
                OrderDesign variant = od;
                variant.dualBand = v.dualBand;
                for (int rate : kBaseRates) {
                    fl::TransformStatus status;
                    // eraseOldLibraryTransforms erases only transforms whose status reports
                    // Possible.
                    status.Possible = true;
                    status.Generated = false;
                    status.NeedsGeneration = false;
                    library.storeTransform(c, status, toTransform(makeDecoder(d, variant, rate)));
                }
            }
        }
    library.save();
}

}  // namespace libbuilder
