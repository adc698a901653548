/*
 * Runs ProcessingFormatLibrarian on top of a recording in-memory librarian and checks what it
 * makes by itself. A load goes to the base when the wanted rate is listed and current; otherwise
 * the transform is resampled from the highest base rate or chained from the links of a composite,
 * then stored and saved if there is a registrar. A test calls build first, then fills memory->data
 * under the keys its document names, and judges by the returned data, memory->calls and the log.
 * Chains that loop, branch too far or grow too large must end in an exception.
 */
#include "vell3core/fl/processing_format_librarian.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_log.h"

#include "slib/exceptions.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/fl/library_files.h"
#include "vell3core/fl/memory_librarian.h"

namespace vell3::fl {
namespace {

using testing::conversionElement;
using testing::libraryDocument;
using testing::MemoryLibrarian;
using testing::testTransform;
using testing::transformElement;

// Expected from changes, saving and erasing when the stack was built without a registrar.
const char* const kNoRegistrar = "No format registrar is available to store data.";

using qvtest::RecordingLog;

// The method is fixed to basic; a test that needs another one overwrites Method in the result.
ConversionTag tagOf(const std::string& from, const std::string& to) {
    ConversionTag t;
    t.FromFormat = from;
    t.ToFormat = to;
    t.Method = "basic";
    return t;
}

class Processing : public ::testing::Test {
protected:
    // Loads the library document into the memory librarian and builds a
    // writable (or read-only) stack over it.
    void build(const std::string& conversions, bool writable = true) {
        // base takes ownership on the next line. The raw pointer is kept to reach data, calls and
        // failStores, and is valid only while base holds the object. Until build has run it is
        // null, so the other helpers depend on this call.
        memory = new MemoryLibrarian;
        base = FormatLibrarianPtr(memory);
        memory->readXml(slib::SXMLNode(libraryDocument(conversions)), factory);
        FormatRegistrarPtr registrar;
        // The registrar is the same object as base seen through another interface, so stored
        // transforms can be loaded from it again. It stays null for a read-only stack.
        if (writable)
            registrar = slib::dynamicCast<FormatRegistrar>(base);
        stack = std::make_unique<ProcessingFormatLibrarian>(base, registrar, 0.025, &log, writable);
    }

    std::uint32_t index(const std::string& from, const std::string& to) {
        return stack->findConversion(tagOf(from, to));
    }

    // Compares whole entries, each an operation followed by a key: load for doubles, loadf for
    // floats, store for writes.
    bool called(const std::string& call) const {
        return std::find(memory->calls.begin(), memory->calls.end(), call) != memory->calls.end();
    }

    // Returns the message of a StringException or a type derived from it; other exceptions escape
    // and fail the test. The type itself is not checked here.
    template <typename F>
    std::string failure(F f) {
        try {
            f();
        } catch (const slib::StringException& e) {
            return e.what();
        }
        return "(no failure)";
    }

    aspace::BasicAcousticFactory factory;
    RecordingLog log;
    MemoryLibrarian* memory = nullptr;
    FormatLibrarianPtr base;
    // Declared last so that it is destroyed first, while the base and the log it uses still exist.
    std::unique_ptr<ProcessingFormatLibrarian> stack;
};

TEST_F(Processing, MissingRateIsResampledStoredAndSaved) {
    build(conversionElement("mono", "stereo", transformElement(48000, "ms48")));
    memory->data["ms48"] = testTransform(48000, 1, 2);
    const std::uint32_t c = index("mono", "stereo");

    // Asking for the status makes nothing yet: it reports that 44100 can be had, but only by
    // generating it from the 48000 Hz data.
    TransformStatus s;
    stack->getTransformStatus(c, 44100, s);
    EXPECT_TRUE(s.Possible && s.Generated && s.NeedsGeneration);

    DoubleTransform t;
    stack->loadTransformDouble(c, 44100, t);
    EXPECT_EQ(t.sampleRate, 44100);
    EXPECT_EQ(t.filters.getRows(), 1u);
    EXPECT_EQ(t.filters.getCols(), 2u);
    // The source is read through the float load although a double transform was asked for.
    EXPECT_TRUE(called("loadf ms48"));
    EXPECT_TRUE(called("store mono_stereo_basic_44100"));
    EXPECT_FALSE(stack->hasPendingChanges()) << "saved after the store";

    stack->getTransformStatus(c, 44100, s);
    EXPECT_TRUE(s.Possible && s.Generated && !s.NeedsGeneration);
    // Clearing the record lets the comparison below prove that the second load is a single read of
    // the stored transform, with no resampling and no further store.
    memory->calls.clear();
    stack->loadTransformDouble(c, 44100, t);
    EXPECT_EQ(memory->calls, std::vector<std::string>{"load mono_stereo_basic_44100"});
}

// Upsampling keeps the band the base transform covers: a pure delay at 48 kHz
// still passes 15 kHz at full level at any higher rate.
TEST_F(Processing, UpsampledTransformsKeepTheBaseBand) {
    build(conversionElement("mono", "stereo", transformElement(48000, "ms48")));
    // Each filter becomes a single 1 at tap 2. Such a delay has magnitude 1 at every frequency, so
    // a loss at 15 kHz must come from the resampling.
    DoubleTransform delay = testTransform(48000, 1, 2, 16, 8);
    for (auto& filter : delay.filters) {
        for (double& sample : filter)
            sample = 0;
        filter[2] = 1;
    }
    memory->data["ms48"] = delay;
    const std::uint32_t c = index("mono", "stereo");
    // These are 2, 4 and 16 times the base rate. A band limit that was wrongly tied to the new
    // rate, or a gain that was not adjusted for it, would show in the response.
    for (const int rate : {96000, 192000, 768000}) {
        DoubleTransform t;
        stack->loadTransformDouble(c, rate, t);
        // Sums one bin of a Fourier transform, at 15 kHz. At 96000 Hz each tap turns the phase by
        // 15000 / 96000 = 0.15625 of a circle.
        std::complex<double> response = 0;
        const auto& filter = t.filters[0];
        for (std::uint32_t n = 0; n < filter.getLength(); ++n) {
            // Taps are stored circularly from t.start, so this gives a tap's time after the start.
            // With length 16 and start 14, tap 14 is time 0 and tap 0 is time 2. Adding the length
            // first keeps the unsigned difference from going below zero.
            const double at =
                static_cast<double>((n + filter.getLength() - t.start) % filter.getLength());
            response += filter[n] * std::polar(1.0, -2 * M_PI * 15000.0 * at / rate);
        }
        // Only the magnitude is compared, since the delay alters the phase.
        EXPECT_NEAR(std::abs(response), 1.0, 0.02) << rate;
    }
}

// 44100 is nearer to 48000 but carries nothing above 22050 Hz, whereas the 96000 Hz data covers
// the whole band up to 24000 Hz.
TEST_F(Processing, ResamplesFromTheHighestBaseRate) {
    build(conversionElement("mono", "stereo",
                            transformElement(44100, "ms44") + transformElement(96000, "ms96")));
    memory->data["ms44"] = testTransform(44100, 1, 2);
    memory->data["ms96"] = testTransform(96000, 1, 2);
    DoubleTransform t;
    stack->loadTransformDouble(index("mono", "stereo"), 48000, t);
    EXPECT_TRUE(called("loadf ms96"));
    EXPECT_FALSE(called("loadf ms44"));
}

TEST_F(Processing, GeneratedDataWithoutBaseDataCannotBeResampled) {
    // The last argument marks the 48000 Hz entry as generated. It may be loaded at its own rate,
    // but it does not count as a source for other rates.
    build(conversionElement("mono", "stereo", transformElement(48000, "g48", true)));
    memory->data["g48"] = testTransform(48000, 1, 2);
    const std::uint32_t c = index("mono", "stereo");
    DoubleTransform t;
    EXPECT_NO_THROW(stack->loadTransformDouble(c, 48000, t));
    EXPECT_EQ(failure([&] { stack->loadTransformDouble(c, 44100, t); }),
              "There is generated data but no base data for a conversion.");
    // The status query throws as well; it does not merely report the rate as impossible.
    TransformStatus s;
    EXPECT_EQ(failure([&] { stack->getTransformStatus(c, 44100, s); }),
              "There is generated data but no base data for a conversion.");
}

TEST_F(Processing, ConversionWithoutTransformsCannotBeProvided) {
    build(conversionElement("mono", "stereo", ""));
    TransformStatus s;
    s.Generated = true;
    // With neither base nor generated data the query reports Possible as false without throwing;
    // only the load fails.
    stack->getTransformStatus(0, 48000, s);
    EXPECT_FALSE(s.Possible);
    DoubleTransform t;
    EXPECT_EQ(failure([&] { stack->loadTransformDouble(0, 48000, t); }),
              "The requested transform cannot be provided.");
}

TEST_F(Processing, CompositeConversionChainsItsLinksAndScalesByTheGain) {
    // The mono to quad conversion has no transforms of its own, just two links through stereo and
    // a gain of 0.5.
    build(conversionElement("mono", "stereo", transformElement(48000, "ms48")) +
          conversionElement("stereo", "quad", transformElement(48000, "sq48")) +
          conversionElement("mono", "quad", "", {"mono>stereo", "stereo>quad"}, "0.5"));
    // The widths 3 and 4 differ so that mixing up the two links would show in the result.
    const auto first = testTransform(48000, 1, 2, 8, 3);
    const auto second = testTransform(48000, 2, 4, 8, 4);
    memory->data["ms48"] = first;
    memory->data["sq48"] = second;
    const std::uint32_t c = index("mono", "quad");

    TransformStatus s;
    stack->getTransformStatus(c, 48000, s);
    EXPECT_TRUE(s.Possible && s.Generated && s.NeedsGeneration);

    DoubleTransform t;
    stack->loadTransformDouble(c, 48000, t);
    ASSERT_EQ(t.filters.getRows(), 1u);
    ASSERT_EQ(t.filters.getCols(), 4u);
    // Convolving 3 taps with 4 taps gives 6, so the result must be trimmed to that and not keep
    // the length of its buffer.
    EXPECT_EQ(t.width, 3u + 4u - 1u);
    EXPECT_EQ(t.start, 0u);
    // Reference: direct convolution through the middle channels.
    for (std::uint32_t out = 0; out < 4; ++out) {
        for (std::uint32_t n = 0; n < t.width; ++n) {
            double expected = 0;
            // Filters are stored row by row, so mid * 4 + out picks row mid, column out of the
            // second link. The bounds keep both indexes within the widths: for n = 5 only k = 2
            // remains, paired with tap 3.
            for (std::uint32_t mid = 0; mid < 2; ++mid)
                for (std::uint32_t k = 0; k <= n; ++k)
                    if (k < 3 && n - k < 4)
                        expected += first.filters[mid][k] * second.filters[mid * 4 + out][n - k];
            // The gain applies once to the finished chain, not once per link.
            EXPECT_NEAR(t.filters[out][n], 0.5 * expected, 1e-6) << out << " " << n;
        }
    }
    EXPECT_TRUE(called("store mono_quad_basic_48000"));
}

TEST_F(Processing, CompositeThatWouldWidenALinkBeyondTheTransformLimitsIsRefused) {
    // A long mono link widens every later link to 2^21 taps; the 4 x 4 link
    // would then hold 2^25 samples.
    build(conversionElement("mono", "mono", transformElement(48000, "mm48")) +
          conversionElement("mono", "stereo", transformElement(48000, "ms48")) +
          conversionElement("stereo", "quad", transformElement(48000, "sq48")) +
          conversionElement("quad", "quad", transformElement(48000, "qq48")) +
          conversionElement("mono", "quad", "",
                            {"mono>mono", "mono>stereo", "stereo>quad", "quad>quad"}));
    // Just above 2^20, so the common length becomes the next power of two, 2^21 = 2097152, as the
    // message below shows. The other links have only two taps, but they have to be widened to
    // match.
    const std::uint32_t longWidth = (1u << 20) + 1;
    // A single filter of this length is accepted; the limit is passed only once the length is
    // multiplied by the 16 filters of the last link.
    memory->data["mm48"] = testTransform(48000, 1, 1, longWidth, longWidth);
    memory->data["ms48"] = testTransform(48000, 1, 2, 2, 2);
    memory->data["sq48"] = testTransform(48000, 2, 4, 2, 2);
    memory->data["qq48"] = testTransform(48000, 4, 4, 2, 2);
    DoubleTransform t;
    EXPECT_EQ(failure([&] { stack->loadTransformDouble(index("mono", "quad"), 48000, t); }),
              "Transform is too large (4 x 4 filters of 2097152 samples).");
    EXPECT_FALSE(called("store mono_quad_basic_48000"));
}

TEST_F(Processing, CompositeLinkWithoutTransformsIsNamed) {
    build(conversionElement("mono", "stereo", transformElement(48000, "ms48")) +
          conversionElement("stereo", "quad", "") +
          conversionElement("mono", "quad", "", {"mono>stereo", "stereo>quad"}));
    memory->data["ms48"] = testTransform(48000, 1, 2);
    TransformStatus s;
    // Unlike a plain conversion without transforms, a composite with an unusable link throws even
    // for a status query, and it names the link at fault.
    EXPECT_EQ(
        failure([&] { stack->getTransformStatus(index("mono", "quad"), 48000, s); }),
        "A composite transform cannot be constructed because a required step (stereo->quad(basic)) is "
        "unavailable.");
}

TEST_F(Processing, ChainsThatLeadBackToThemselvesAreRefused) {
    // Three kinds of loop: quad to quad contains itself; quad to mono and quad to stereo contain
    // each other; stereo to mono leads into that pair without being part of it. The last one needs
    // a check against every conversion on the path, since comparing with the starting point alone
    // would never end.
    build(conversionElement("quad", "quad", "", {"quad>quad"}) +
          conversionElement("stereo", "quad", transformElement(48000, "sq48")) +
          conversionElement("quad", "mono", "", {"quad>stereo", "stereo>mono"}) +
          conversionElement("quad", "stereo", "", {"quad>mono", "mono>stereo"}) +
          conversionElement("mono", "stereo", transformElement(48000, "ms48")) +
          conversionElement("stereo", "mono", "", {"stereo>quad", "quad>mono"}));
    // The links with real data are filled in, so that a missing transform cannot be the reason for
    // the failure.
    memory->data["sq48"] = testTransform(48000, 2, 4);
    memory->data["ms48"] = testTransform(48000, 1, 2);
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"quad", "quad"}, {"quad", "mono"}, {"stereo", "mono"}}) {
        const std::uint32_t c = index(from, to);
        TransformStatus s;
        DoubleTransform d;
        FloatTransform f;
        // The status query and both load variants follow the chain, so each of them has to stop at
        // the loop.
        for (const std::string& message :
             {failure([&] { stack->getTransformStatus(c, 48000, s); }),
              failure([&] { stack->loadTransformDouble(c, 48000, d); }),
              failure([&] { stack->loadTransformFloat(c, 48000, f); })}) {
            EXPECT_NE(message.find("leads back to itself"), std::string::npos)
                << from << "->" << to << ": " << message;
        }
    }
    // failure() compares text only, so the exception type is checked separately here.
    TransformStatus s;
    EXPECT_THROW(stack->getTransformStatus(index("quad", "quad"), 48000, s),
                 slib::BadDataException);
}

TEST_F(Processing, ChainsThatBranchWithoutEndAreRefusedQuickly) {
    // Level k chains level k - 1 twice: 40 levels would mean 2^40 steps.
    std::string conversions = conversionElement("mono", "mono", transformElement(48000, "mm48"));
    std::string methods;
    // No level returns to itself, so a loop check alone would not stop this; the steps have to be
    // counted. m1 chains basic twice, m2 chains m1 twice, and so on up to m40.
    for (int level = 1; level <= 40; ++level) {
        const std::string method = "m" + std::to_string(level);
        const std::string below = level == 1 ? "basic" : "m" + std::to_string(level - 1);
        methods += "  <Method Name=\"" + method + "\" Tag=\"" + method + "\" Writeup=\"\"/>\n";
        conversions +=
            "  <Conversion FromFormat=\"mono\" InformationLoss=\"False\" Method=\"" + method +
            "\" Priority=\"Normal\" ToFormat=\"mono\">\n    <CompositeChain Gain=\"1\">\n"
            "      <Link FromFormat=\"mono\" Method=\"" +
            below +
            "\" ToFormat=\"mono\"/>\n"
            "      <Link FromFormat=\"mono\" Method=\"" +
            below +
            "\" ToFormat=\"mono\"/>\n"
            "    </CompositeChain>\n    <TransformSet>\n    </TransformSet>\n  </Conversion>\n";
    }
    // The method elements are placed ahead of the conversions that refer to them.
    build(methods + conversions);
    memory->data["mm48"] = testTransform(48000, 1, 1);
    // All levels convert mono to mono, so only the method tells them apart.
    ConversionTag top = tagOf("mono", "mono");
    top.Method = "m40";
    const std::uint32_t c = stack->findConversion(top);
    TransformStatus s;
    DoubleTransform d;
    for (const std::string& message : {failure([&] { stack->getTransformStatus(c, 48000, s); }),
                                       failure([&] { stack->loadTransformDouble(c, 48000, d); })})
        EXPECT_NE(message.find("branches into too many steps"), std::string::npos) << message;
    // A few levels are followed as usual.
    ConversionTag small = tagOf("mono", "mono");
    // m3 expands to 2^3 = 8 uses of the basic conversion, which has to stay within the limit.
    small.Method = "m3";
    stack->getTransformStatus(stack->findConversion(small), 48000, s);
    EXPECT_TRUE(s.Possible && s.Generated);
}

TEST_F(Processing, ReadOnlyStackGeneratesWithoutStoring) {
    build(conversionElement("mono", "stereo", transformElement(48000, "ms48")), false);
    memory->data["ms48"] = testTransform(48000, 1, 2);
    DoubleTransform t;
    stack->loadTransformDouble(0, 44100, t);
    EXPECT_EQ(t.sampleRate, 44100);
    // The resampled transform is returned to the caller, but the base never sees it.
    EXPECT_FALSE(called("store mono_stereo_basic_44100"));
    EXPECT_EQ(failure([&] { stack->setTag("x"); }), kNoRegistrar);
    EXPECT_EQ(failure([&] { stack->save(); }), kNoRegistrar);
    EXPECT_EQ(failure([&] { stack->eraseTransform(tagOf("mono", "stereo"), 48000); }),
              kNoRegistrar);
    // Asking for pending changes does not need a registrar and must not throw.
    EXPECT_FALSE(stack->hasPendingChanges());
    // Generated is left unset, which contradicts NeedsGeneration. The message shows that the
    // status is checked before the registrar is looked for, since this stack has none.
    TransformStatus bad;
    bad.Possible = true;
    bad.NeedsGeneration = true;
    EXPECT_EQ(
        failure([&] { stack->storeTransform(tagOf("mono", "stereo"), bad, t); }),
        "A transform status was badly defined: a transform that is not to be generated apparently needs "
        "generation.");
}

TEST_F(Processing, FailedStoreIsLoggedAndTheTransformStillReturned) {
    build(conversionElement("mono", "stereo", transformElement(48000, "ms48")));
    memory->data["ms48"] = testTransform(48000, 1, 2);
    // Makes the memory librarian refuse the store; its error text, full, ends up at the end of the
    // logged message.
    memory->failStores = true;
    DoubleTransform t;
    stack->loadTransformDouble(0, 44100, t);
    EXPECT_EQ(t.sampleRate, 44100);
    // Has to be an ASSERT, because the lines below index the first entry.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].second);
    EXPECT_EQ(
        log.lines[0].first,
        "Unable to store transform in cache. This is not critical, but will result in slower start-up times "
        "than are usual. The error was: full");
}

TEST_F(Processing, FloatLoadUsesBaseDataOnlyWhenItIsCurrent) {
    // 44100 is listed but marked for generation (its base data changed): it
    // is made again from 48000 instead of being loaded from a stale key.
    build(conversionElement(
        "mono", "stereo",
        transformElement(44100, "stale", true, true) + transformElement(48000, "ms48")));
    memory->data["ms48"] = testTransform(48000, 1, 2);
    const std::uint32_t c = index("mono", "stereo");
    FloatTransform f;
    stack->loadTransformFloat(c, 44100, f);
    EXPECT_EQ(f.sampleRate, 44100);
    EXPECT_FALSE(called("loadf stale"));
    EXPECT_TRUE(called("store mono_stereo_basic_44100"));

    // 48000 is listed and current, so it is read straight from the base: one float load and no
    // store.
    memory->calls.clear();
    stack->loadTransformFloat(c, 48000, f);
    EXPECT_EQ(memory->calls, std::vector<std::string>{"loadf ms48"});
}

TEST_F(Processing, TransformsThatDoNotFitTheirConversionAreRefused) {
    build(conversionElement("mono", "stereo",
                            transformElement(48000, "ms48") + transformElement(96000, "ms96")));
    // Both entries disagree with the document: the first has two rows where mono calls for one,
    // and the second is sampled at 44100 Hz but listed as 96000 Hz.
    memory->data["ms48"] = testTransform(48000, 2, 2);
    memory->data["ms96"] = testTransform(44100, 1, 2);
    DoubleTransform d;
    FloatTransform f;
    const std::string shape =
        "The transform of 'mono->stereo(basic)' at 48000 Hz has 2 rows and 2 columns, but its formats have 1 and 2 "
        "channels.";
    EXPECT_EQ(failure([&] { stack->loadTransformDouble(0, 48000, d); }), shape);
    EXPECT_EQ(failure([&] { stack->loadTransformFloat(0, 48000, f); }), shape);
    EXPECT_EQ(failure([&] { stack->loadTransformDouble(0, 96000, d); }),
              "The transform of 'mono->stereo(basic)' at 96000 Hz is sampled at 44100 Hz.");
    // The source of a resampling is checked too.
    EXPECT_EQ(failure([&] { stack->loadTransformDouble(0, 32000, d); }),
              "The transform of 'mono->stereo(basic)' at 96000 Hz is sampled at 44100 Hz.");
}

TEST_F(Processing, QueriesPassToTheBase) {
    build(conversionElement("mono", "stereo", transformElement(48000, "ms48")));
    EXPECT_EQ(stack->getTag(), "std");
    EXPECT_EQ(stack->getFormatCount(), 3u);
    EXPECT_EQ(stack->findFormatByName("Quad"), 2u);
    EXPECT_TRUE(stack->hasMethod("basic"));
    // The change goes through the registrar to the memory librarian and stays pending, because
    // unlike a generated transform it is not saved at once.
    stack->setTag("new");
    EXPECT_EQ(memory->getTag(), "new");
    EXPECT_TRUE(stack->hasPendingChanges());
}

}  // namespace
}  // namespace vell3::fl
