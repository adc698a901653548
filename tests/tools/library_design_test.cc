// The project's own format library, as the build writes it: its contents, and
// the figures of its decoders measured with the library builder's own
// measurement code on the engine's encoding gains. The bounds are the figures
// the decoders reach, rounded, so that no later change can make one worse.

#include "libbuilder/library_design.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "libbuilder/library_writer.h"
#include "libbuilder/svg_plot.h"
#include "slib/exceptions.h"
#include "slib/log.h"
#include "slib/standard_format.h"
#include "vell3core/aspace/acoustic_factory.h"
#include "vell3core/encoding/fsa_scheme.h"
#include "vell3core/encoding/sh_gains.h"
#include "vell3core/fl/librarian_factory.h"

namespace {

using namespace libbuilder;
namespace fl = vell3::fl;

const std::string kLibraryPath = std::string(QV_BUILD_DIR) + "/library/quenvaris.afl";

FieldEncoder engineEncoder() {
    return [](double x, double y, double z, float* gains) {
        vell3::computeShGainsOrder5(gains, static_cast<float>(x), static_cast<float>(y),
                                    static_cast<float>(z));
    };
}

const LayoutSpec& layoutOfTag(const std::string& tag) {
    for (const LayoutSpec& l : standardLayouts())
        if (fl::tagFromName(l.name) == tag)
            return l;
    throw std::runtime_error("no layout " + tag);
}

FirDecoder toFir(const fl::FloatTransform& t) {
    FirDecoder d;
    d.sampleRate = t.sampleRate;
    d.start = t.start;
    d.width = t.width;
    d.rows = static_cast<int>(t.filters.getRows());
    d.cols = static_cast<int>(t.filters.getCols());
    d.taps.resize(static_cast<size_t>(d.rows) * d.cols * d.width);
    for (int r = 0; r < d.rows; ++r)
        for (int c = 0; c < d.cols; ++c)
            for (std::uint32_t n = 0; n < d.width; ++n)
                d.filter(r, c)[n] =
                    t.filters(static_cast<std::uint32_t>(r),
                              static_cast<std::uint32_t>(c))[(t.start + n) % t.filterLength()];
    return d;
}

// One decoder of the library: layout, order, method, and its 48 kHz filters.
struct LibraryDecoder;
std::vector<double> signedGainsAhead(const LibraryDecoder& d, double hz);

struct LibraryDecoder {
    const LayoutSpec* layout;
    int order;
    std::string method;
    FirDecoder fir;
};

// The main speakers' gains for a source straight ahead at one frequency,
// straight from the taps: the response of each filter, turned back by the
// common linear-phase delay of the dual-band crossover, is real and signed.
std::vector<double> signedGainsAhead(const LibraryDecoder& d, double hz) {
    float field[36];
    vell3::computeShGainsOrder5(field, 1.0f, 0.0f, 0.0f);
    const double w = 2 * M_PI * hz / d.fir.sampleRate;
    const double centre = d.fir.start + (d.fir.width - 1) / 2.0;
    std::vector<double> gains;
    for (size_t s = 0; s < d.layout->speakers.size(); ++s) {
        if (d.layout->speakers[s].bass)
            continue;
        std::complex<double> sum = 0;
        for (int r = 0; r < d.fir.rows; ++r)
            for (std::uint32_t n = 0; n < d.fir.width; ++n)
                sum += static_cast<double>(field[r]) * d.fir.filter(r, static_cast<int>(s))[n] *
                       std::polar(1.0, -w * (d.fir.start + n - centre));
        EXPECT_NEAR(sum.imag(), 0.0, 1e-3 * (1 + std::abs(sum)));
        gains.push_back(sum.real());
    }
    return gains;
}

class ShippedLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        stack_.reset(fl::createLibrarianStack(kLibraryPath, &factory_, &log_, true));
        for (std::uint32_t i = 0; i < stack_->getConversionCount(); ++i) {
            fl::Conversion c;
            stack_->getConversion(i, c);
            fl::FloatTransform t;
            stack_->loadTransformFloat(i, 48000, t);
            decoders_.push_back(
                {&layoutOfTag(c.ToFormat), std::stoi(c.FromFormat.substr(3)), c.Method, toFir(t)});
        }
    }
    static void TearDownTestSuite() {
        decoders_.clear();
        stack_.reset();
    }

    static ImageTargets targetsOf(const LayoutSpec& l) {
        const std::vector<double> az = mainSpeakerAzimuths(l);
        return az.size() == 2 ? ImageTargets::foldedOntoArc(std::fabs(az[0]))
                              : ImageTargets::sourceDirections();
    }
    static CircleMetrics highBand(const LibraryDecoder& d) {
        return measureDecoder(d.fir, *d.layout, kHighBandProbeHz, engineEncoder(),
                              targetsOf(*d.layout));
    }
    static CircleMetrics lowBand(const LibraryDecoder& d) {
        return measureDecoder(d.fir, *d.layout, kLowBandProbeHz, engineEncoder(),
                              targetsOf(*d.layout));
    }
    static std::string nameOf(const LibraryDecoder& d) {
        return d.layout->name + " " + d.method + " order " + std::to_string(d.order);
    }
    // The decoders of one layout family and method, by order.
    static std::map<int, const LibraryDecoder*> byOrder(int family, const std::string& method) {
        std::map<int, const LibraryDecoder*> m;
        for (const LibraryDecoder& d : decoders_)
            if (d.layout->family == family && d.method == method)
                m[d.order] = &d;
        return m;
    }

    static inline vell3::aspace::BasicAcousticFactory factory_;
    static inline slib::NullLog log_;
    static inline std::unique_ptr<fl::ProcessingFormatLibrarian> stack_;
    static inline std::vector<LibraryDecoder> decoders_;
};

TEST_F(ShippedLibrary, HoldsEveryOrderForEveryStandardLayoutAtBothBaseRates) {
    EXPECT_EQ(stack_->getTag(), "quenvaris");
    std::map<std::string, int> perLayout;
    for (std::uint32_t i = 0; i < stack_->getConversionCount(); ++i) {
        fl::Conversion c;
        stack_->getConversion(i, c);
        fl::Format from, to;
        stack_->getFormat(stack_->findFormat(c.FromFormat), from);
        stack_->getFormat(stack_->findFormat(c.ToFormat), to);
        const auto* scheme = dynamic_cast<const vell3::FSAScheme*>(from.Acoustic.get());
        ASSERT_NE(scheme, nullptr) << c.FromFormat;
        EXPECT_TRUE(to.IsLayout && to.IsPreset) << to.Name;
        for (int rate : {44100, 48000}) {
            fl::TransformStatus s;
            stack_->getTransformStatus(i, rate, s);
            EXPECT_TRUE(s.Possible && !s.Generated && !s.NeedsGeneration)
                << c.FromFormat << "->" << c.ToFormat;
            fl::FloatTransform t;
            stack_->loadTransformFloat(i, rate, t);
            EXPECT_EQ(t.filters.getRows(), from.ChannelCount);
            EXPECT_EQ(t.filters.getCols(), to.ChannelCount);
            EXPECT_LE(t.width, 256u);
        }
        if (c.Method == kDualBandMethod || to.ChannelCount <= 2) {
            ++perLayout[c.ToFormat];
        }
    }
    EXPECT_EQ(perLayout.size(), 9u);
    for (const auto& [tag, count] : perLayout) {
        EXPECT_EQ(count, kMaxFieldOrder) << tag;
    }

    // A rate the library does not hold is generated (and, read-only, not
    // stored): a gain matrix and a dual-band FIR decoder.
    int generated = 0;
    for (std::uint32_t i = 0; i < stack_->getConversionCount(); ++i) {
        fl::Conversion c;
        stack_->getConversion(i, c);
        const bool gainMatrix = c.FromFormat == "fsa1" && c.ToFormat == "mono";
        const bool fir =
            c.FromFormat == "fsa1" && c.ToFormat == "surround71" && c.Method == kDualBandMethod;
        if (!gainMatrix && !fir)
            continue;
        fl::TransformStatus s;
        stack_->getTransformStatus(i, 32000, s);
        EXPECT_TRUE(s.Possible && s.Generated) << c.ToFormat;
        fl::FloatTransform t;
        stack_->loadTransformFloat(i, 32000, t);
        EXPECT_EQ(t.sampleRate, 32000.0);
        EXPECT_EQ(t.filters.getCols(), gainMatrix ? 1u : 8u);
        ++generated;
        if (fir) {
            // Resampled from 48 kHz, the decoder keeps its level at 32 kHz.
            const LibraryDecoder d{&layoutOfTag(c.ToFormat), 1, c.Method, toFir(t)};
            for (double level : speakerDirectionLevelsDb(d.fir, *d.layout, kHighBandProbeHz,
                                                         engineEncoder(), LevelMeasure::Energy))
                EXPECT_NEAR(level, 0.0, 1.0);
        }
    }
    EXPECT_EQ(generated, 2);
}

TEST_F(ShippedLibrary, LayoutFormatsNameTheFamilysChannelsAndSurviveTheDocument) {
    for (const LayoutSpec& l : standardLayouts()) {
        fl::Format f;
        stack_->getFormat(stack_->findFormatByName(l.name), f);
        ASSERT_TRUE(f.SpeakerSet.get());
        std::vector<std::string> names;
        slib::standardFormatChannelNames(names, static_cast<slib::StandardFormat>(l.family));
        ASSERT_EQ(f.SpeakerSet->getCount(), names.size()) << l.name;
        EXPECT_EQ(f.ChannelCount, names.size());
        EXPECT_EQ(f.FormatFamily, l.family);
        for (std::uint32_t i = 0; i < names.size(); ++i) {
            const vell3::spk::Speaker& s = (*f.SpeakerSet)[i];
            EXPECT_EQ(s.Label, names[i]);
            EXPECT_NEAR(s.Location.length(), 1.0, 1e-9);
            // Ten significant digits at most: the configuration document's form.
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.10g", s.Location.x);
            EXPECT_EQ(std::strtod(buf, nullptr), s.Location.x);
        }
    }
}

TEST_F(ShippedLibrary, QuadKeepsSteadyEnergyAndRe) {
    for (const auto& method : {kDualBandMethod, kMaxReMethod})
        for (const auto& [order, d] : byOrder(5, method)) {
            const CircleMetrics m = highBand(*d);
            EXPECT_LE(m.energySpreadDb, 0.1) << method << " order " << order;
            EXPECT_GE(m.minRe, 0.7065) << method << " order " << order;
            // Four speakers gain no longer rE from a higher order without
            // turning images off their direction, so every order keeps
            // them exact.
            EXPECT_LE(m.maxAngleErrorDeg, 0.1) << method << " order " << order;
        }
}

TEST_F(ShippedLibrary, Itu51ReachesItsFigures) {
    auto decoders = byOrder(7, kDualBandMethod);
    for (const auto& [order, d] : decoders) {
        if (order < 2)
            continue;
        const CircleMetrics m = highBand(*d);
        EXPECT_LE(m.energySpreadDb, 0.5) << "order " << order;
        EXPECT_LE(m.meanAngleErrorDeg, 8.0) << "order " << order;
        EXPECT_LE(m.maxAngleErrorDeg, 25.0) << "order " << order;
    }
    // A mean |rE| of 0.82 is out of reach without giving up direction: with
    // every image where it belongs, the convex hull of the five speakers
    // bounds the mean |rE| at 0.72. With the centre in phase and leading for
    // a source ahead, and the angle errors never growing with the order,
    // the decoders reach:
    EXPECT_GE(highBand(*decoders[2]).meanRe, 0.66);
    EXPECT_GE(highBand(*decoders[5]).meanRe, 0.71);
}

TEST_F(ShippedLibrary, Surround71ReachesItsFigures) {
    auto decoders = byOrder(8, kDualBandMethod);
    for (const auto& [order, d] : decoders) {
        if (order < 2)
            continue;
        const CircleMetrics m = highBand(*d);
        EXPECT_LE(m.energySpreadDb, 0.2) << "order " << order;
        EXPECT_LE(m.meanAngleErrorDeg, 2.5) << "order " << order;
        EXPECT_LE(m.maxAngleErrorDeg, 5.0) << "order " << order;
    }
    EXPECT_GE(highBand(*decoders[5]).meanRe, 0.88);
}

TEST_F(ShippedLibrary, HigherOrderNeverMeasuresWorse) {
    for (const LayoutSpec& l : standardLayouts()) {
        if (l.speakers.size() < 2)
            continue;
        for (const auto& method : {kDualBandMethod, kMaxReMethod}) {
            auto decoders = byOrder(l.family, method);
            const DesignLimits limits = limitsFor(l);
            CircleMetrics previousHigh, previousLow;
            for (const auto& [order, d] : decoders) {
                const CircleMetrics m = highBand(*d);
                EXPECT_TRUE(withinLimits(m, limits)) << nameOf(*d);
                // Every figure, angle errors and spread included, in both bands.
                if (order > 1) {
                    EXPECT_TRUE(noFigureWorse(m, previousHigh, Band::High))
                        << nameOf(*d) << ": spread " << m.energySpreadDb << " (was "
                        << previousHigh.energySpreadDb << "), error " << m.meanAngleErrorDeg << "/"
                        << m.maxAngleErrorDeg << " (was " << previousHigh.meanAngleErrorDeg << "/"
                        << previousHigh.maxAngleErrorDeg << "), rE " << m.meanRe << "/" << m.minRe
                        << " (was " << previousHigh.meanRe << "/" << previousHigh.minRe << ")";
                    EXPECT_GE(m.meanRe, previousHigh.meanRe - 5e-3) << nameOf(*d);
                    EXPECT_LE(m.maxAngleErrorDeg, previousHigh.maxAngleErrorDeg + 0.1)
                        << nameOf(*d);
                }
                previousHigh = m;
                if (method != kDualBandMethod)
                    continue;
                const CircleMetrics lm = lowBand(*d);
                if (order > 1) {
                    EXPECT_TRUE(noFigureWorse(lm, previousLow, Band::Low))
                        << nameOf(*d) << " low band";
                }
                previousLow = lm;
            }
        }
    }
}

// A source must not come from speakers fighting each other: in the high band
// at most 10% of the energy is opposite in sign to the loudest speaker, and
// in neither band do the speakers partly cancel (coherent sum below 0 dB).
// Every main speaker plays in every band; a centre speaker leads for a
// source straight ahead, so dialogue and a source ahead share one image.
TEST_F(ShippedLibrary, SpeakersPlayInPhaseAndTheCentreLeadsAhead) {
    for (const LibraryDecoder& d : decoders_) {
        const bool dual = d.method == kDualBandMethod;
        const std::vector<double> az = mainSpeakerAzimuths(*d.layout);
        const int centre = centreSpeaker(az);
        for (const bool high : {true, false}) {
            if (!high && !dual)
                continue;
            const CircleMetrics m = high ? highBand(d) : lowBand(d);
            const std::string what = nameOf(d) + (high ? " high band" : " low band");
            if (high) {
                EXPECT_LE(m.maxOppositeShare, 0.10) << what;
            }
            EXPECT_GE(m.minCoherentDb, -1e-3) << what;
            EXPECT_GE(m.weakestOwnDirectionDb, kPlaysDb) << what;
            if (centre >= 0 && d.order >= 2) {
                EXPECT_GE(m.ownDirectionDb[static_cast<size_t>(centre)], 0.0) << what;
            }
            EXPECT_TRUE(
                meetsPolarityAndSpeakerDemands(m, high ? Band::High : Band::Low, d.order, centre))
                << what;
        }
        // Straight ahead, read from the filters themselves: the centre
        // carries the largest gain, and a positive one, at both probe
        // frequencies.
        if (centre < 0 || d.order < 2)
            continue;
        for (double hz : {kLowBandProbeHz, kHighBandProbeHz}) {
            if (!dual && hz == kLowBandProbeHz)
                continue;
            const std::vector<double> g = signedGainsAhead(d, hz);
            const double c = g[static_cast<size_t>(centre)];
            EXPECT_GT(c, 0.0) << nameOf(d) << " at " << hz;
            for (double v : g)
                EXPECT_LE(std::fabs(v), c) << nameOf(d) << " at " << hz;
        }
    }
}

// A source at a main speaker's direction comes out loudest at that speaker, in
// every band of every decoder at every order: no speaker hands its own
// direction to a neighbour (the wide 7.1's inner front pair sits only 22.5
// degrees from the centre and the outer front pair).
TEST_F(ShippedLibrary, EverySpeakerIsLoudestAtItsOwnDirection) {
    for (const LibraryDecoder& d : decoders_) {
        ASSERT_GE(d.order, kEveryLeadsFromOrder);
        const std::vector<double> az = mainSpeakerAzimuths(*d.layout);
        for (const bool high : {true, false}) {
            if (!high && d.method != kDualBandMethod)
                continue;
            const CircleMetrics m = high ? highBand(d) : lowBand(d);
            ASSERT_EQ(m.ownDirectionDb.size(), az.size());
            for (size_t s = 0; s < az.size(); ++s)
                EXPECT_GE(m.ownDirectionDb[s], 0.0)
                    << nameOf(d) << (high ? " high band" : " low band") << ", speaker at "
                    << az[s] * 180 / M_PI << " degrees";
        }
    }
}

// Both bands of a dual-band decoder carry the same energy on average over the
// circle, so a source has no tilt between its bass and its treble.
TEST_F(ShippedLibrary, BothBandsCarryTheSameEnergy) {
    for (const LibraryDecoder& d : decoders_) {
        if (d.method != kDualBandMethod)
            continue;
        const double tiltDb = 10 * std::log10(lowBand(d).meanEnergy / highBand(d).meanEnergy);
        EXPECT_NEAR(tiltDb, 0.0, 0.5) << nameOf(d);
    }
}

TEST_F(ShippedLibrary, EveryMainSpeakerDirectionComesOutAtTheDialogueLevel) {
    for (const LibraryDecoder& d : decoders_) {
        for (double level : speakerDirectionLevelsDb(d.fir, *d.layout, kHighBandProbeHz,
                                                     engineEncoder(), LevelMeasure::Energy))
            EXPECT_NEAR(level, 0.0, 1.0) << nameOf(d) << " at " << kHighBandProbeHz;
        if (d.method != kDualBandMethod)
            continue;
        // The low band carries the high band's energy (see above). At the
        // listening spot its speakers add coherently, so there a source at a
        // speaker's direction is never quieter than the dialogue feed; it is
        // louder by the in-phase sum of the neighbouring speakers.
        for (double level : speakerDirectionLevelsDb(d.fir, *d.layout, kLowBandProbeHz,
                                                     engineEncoder(), LevelMeasure::Pressure))
            EXPECT_GE(level, -1.0) << nameOf(d) << " at " << kLowBandProbeHz;
    }
}

TEST_F(ShippedLibrary, BassSpeakerColumnIsSilent) {
    for (const LibraryDecoder& d : decoders_)
        for (size_t s = 0; s < d.layout->speakers.size(); ++s) {
            if (!d.layout->speakers[s].bass)
                continue;
            for (int r = 0; r < d.fir.rows; ++r)
                for (std::uint32_t n = 0; n < d.fir.width; ++n)
                    ASSERT_EQ(d.fir.filter(r, static_cast<int>(s))[n], 0.0f) << d.layout->name;
        }
}

// A device may ask for any rate: one whose ratio to the base rate reduces to
// nothing small is generated as quickly as a common one, and a rate no device
// runs at is refused with a message that says so.
TEST(ShippedLibraryRates, AnyDeviceRateIsGeneratedQuicklyAndOthersAreRefused) {
    vell3::aspace::BasicAcousticFactory factory;
    slib::NullLog log;
    std::unique_ptr<fl::ProcessingFormatLibrarian> stack(
        fl::createLibrarianStack(kLibraryPath, &factory, &log, true));
    fl::ConversionTag tag;
    tag.FromFormat = "fsa5";
    tag.ToFormat = "surround71wide";
    tag.Method = kDualBandMethod;
    const std::uint32_t conversion = stack->findConversion(tag);
    for (const int rate : {44101, 8000, 768000}) {
        const auto start = std::chrono::steady_clock::now();
        fl::FloatTransform t;
        stack->loadTransformFloat(conversion, rate, t);
        EXPECT_EQ(t.sampleRate, rate);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  10.0)
            << rate;
    }
    for (const int rate : {1, 7, 7999, 768001, 960000}) {
        fl::FloatTransform t;
        try {
            stack->loadTransformFloat(conversion, rate, t);
            ADD_FAILURE() << rate;
        } catch (const slib::StringException& e) {
            EXPECT_NE(
                std::string(e.what()).find("sample rates must lie between 8000 Hz and 768000 Hz"),
                std::string::npos)
                << e.what();
        }
    }
}

TEST(DecoderMeasurement, RegularPolygonMaxReMatchesTheory) {
    // Eight speakers, circular order 3 with max-rE weights: energy is steady
    // and |rE| = cos(pi / (2M + 2)) everywhere, pointing at the source.
    CircularDecoder d;
    d.order = 3;
    for (int s = 0; s < 8; ++s)
        d.azimuths.push_back(2 * M_PI * s / 8);
    for (double a : d.azimuths) {
        std::vector<double> c{1.0 / 8};
        for (int m = 1; m <= 3; ++m) {
            const double w = std::cos(m * M_PI / 8);
            c.push_back(2.0 / 8 * w * std::cos(m * a));
            c.push_back(2.0 / 8 * w * std::sin(m * a));
        }
        d.coeff.push_back(c);
    }
    const CircleMetrics m =
        measureCircle([&](double phi, std::vector<double>& g) { d.gainsAt(phi, g); }, d.azimuths,
                      ImageTargets::sourceDirections());
    EXPECT_NEAR(m.energySpreadDb, 0.0, 1e-9);
    EXPECT_NEAR(m.meanRe, std::cos(M_PI / 8), 1e-9);
    EXPECT_NEAR(m.minRe, std::cos(M_PI / 8), 1e-9);
    EXPECT_NEAR(m.maxAngleErrorDeg, 0.0, 1e-6);

    // Mapped onto a field and fed the engine's encoding gains, the decoder
    // gives the same speaker gains as the circular decoder itself.
    LayoutSpec octagon{0, "Octagon", {}};
    for (double a : d.azimuths)
        octagon.speakers.push_back({"s", a * 180 / M_PI, false, 0});
    const GainMatrix g = fieldMatrix(d, 5, octagon);
    std::vector<double> expected;
    for (double phi : {0.0, 0.7, 2.0, -2.9}) {
        d.gainsAt(phi, expected);
        float field[36];
        vell3::computeShGainsOrder5(field, static_cast<float>(std::cos(phi)),
                                    static_cast<float>(std::sin(phi)), 0.0f);
        for (int s = 0; s < 8; ++s) {
            double v = 0;
            for (int r = 0; r < g.rows; ++r)
                v += field[r] * g.at(r, s);
            EXPECT_NEAR(v, expected[static_cast<size_t>(s)], 1e-5);
        }
    }
}

// The polarity figures on gains fixed for every source direction, worked out
// by hand: (+2, -1) puts 1/5 of the energy against the loudest speaker and
// sums coherently to 1/5 (-6.99 dB); (-2, +1) is the same with the loudest
// speaker inverted, so the share counts the positive one.
TEST(DecoderMeasurement, PolarityFiguresReadTheSigns) {
    struct Case {
        std::vector<double> az;
        std::vector<double> gains;
        double share;
        double coherentDb;
        std::vector<double> ownDb;
    };
    const double s45 = M_PI / 4;
    const std::vector<Case> cases = {
        {{s45, -s45}, {2, -1}, 0.2, 10 * std::log10(0.2), {0, kSilentDb}},
        {{s45, -s45}, {-2, 1}, 0.2, 10 * std::log10(0.2), {kSilentDb, 20 * std::log10(0.5)}},
        {{0, M_PI / 2, -M_PI / 2},
         {1, 0.5, 0.5},
         0,
         10 * std::log10(4 / 1.5),
         {0, 20 * std::log10(0.5), 20 * std::log10(0.5)}},
        {{0, M_PI / 2, -M_PI / 2},
         {0.5, 1, 0.25},
         0,
         10 * std::log10(1.75 * 1.75 / 1.3125),
         {-6.0206, 0, -12.0412}},
    };
    for (const Case& c : cases) {
        const CircleMetrics m = measureCircle([&](double, std::vector<double>& g) { g = c.gains; },
                                              c.az, ImageTargets::sourceDirections());
        EXPECT_NEAR(m.maxOppositeShare, c.share, 1e-12);
        EXPECT_NEAR(m.minCoherentDb, c.coherentDb, 1e-9);
        ASSERT_EQ(m.ownDirectionDb.size(), c.ownDb.size());
        for (size_t s = 0; s < c.ownDb.size(); ++s)
            EXPECT_NEAR(m.ownDirectionDb[s], c.ownDb[s], 1e-3) << s;
        EXPECT_NEAR(m.weakestOwnDirectionDb, *std::min_element(c.ownDb.begin(), c.ownDb.end()),
                    1e-3);
    }
}

TEST(DecoderMeasurement, DemandsOnPolarityAndSpeakers) {
    CircleMetrics m;
    m.maxOppositeShare = 0.05;
    m.minCoherentDb = 1.0;
    m.ownDirectionDb = {0.0, 0.0, 0.0};  // every speaker leads at its own direction
    m.weakestOwnDirectionDb = 0.0;
    EXPECT_EQ(centreSpeaker({0.0, 0.5, -0.5}), 0);
    EXPECT_EQ(centreSpeaker({0.5, -0.5}), -1);
    EXPECT_EQ(centreSpeaker({0.3, 0.0, -0.3}), 1);
    for (int order = 1; order <= kMaxFieldOrder; ++order)
        for (const Band band : {Band::High, Band::Low})
            EXPECT_TRUE(meetsPolarityAndSpeakerDemands(m, band, order, 0)) << order;

    struct Case {
        const char* what;
        std::function<void(CircleMetrics&)> apply;
        Band band;
        int order;
        int centre;
        bool meets;
    };
    const auto ownLevel = [](size_t speaker, double db) {
        return [=](CircleMetrics& c) {
            c.ownDirectionDb[speaker] = db;
            c.weakestOwnDirectionDb = std::min(c.weakestOwnDirectionDb, db);
        };
    };
    const std::vector<Case> cases = {
        {"opposite share", [](CircleMetrics& c) { c.maxOppositeShare = 0.11; }, Band::High, 3, 0,
         false},
        // The opposite share is a high-band demand only.
        {"opposite share, low band", [](CircleMetrics& c) { c.maxOppositeShare = 0.11; }, Band::Low,
         3, 0, true},
        {"cancelling", [](CircleMetrics& c) { c.minCoherentDb = -0.1; }, Band::Low, 3, 0, false},
        {"silent speaker", ownLevel(2, -7), Band::High, 1, 0, false},
        // A speaker that plays but is not the loudest at its own direction,
        // at the lowest order and above, with or without a centre.
        {"side speaker behind", ownLevel(2, -0.5), Band::High, 1, 0, false},
        {"side speaker behind, order 2", ownLevel(2, -0.5), Band::Low, 2, 0, false},
        {"side speaker behind, no centre", ownLevel(2, -0.5), Band::High, 5, -1, false},
        {"centre behind", ownLevel(0, -0.5), Band::High, 2, 0, false},
        {"centre behind, order 1", ownLevel(0, -0.5), Band::Low, 1, 0, false},
    };
    for (const Case& c : cases) {
        CircleMetrics changed = m;
        c.apply(changed);
        EXPECT_EQ(meetsPolarityAndSpeakerDemands(changed, c.band, c.order, c.centre), c.meets)
            << c.what;
    }
}

TEST(DecoderMeasurement, NoFigureWorseChecksEveryFigureOfItsBand) {
    CircleMetrics base;
    base.energySpreadDb = 0.2;
    base.meanAngleErrorDeg = 2;
    base.maxAngleErrorDeg = 5;
    base.meanRe = 0.8;
    base.minRe = 0.7;
    base.meanVelocityAngleErrorDeg = 1;
    base.meanRv = 0.95;
    base.weakestOwnDirectionDb = -2;
    EXPECT_TRUE(noFigureWorse(base, base, Band::High));
    EXPECT_TRUE(noFigureWorse(base, base, Band::Low));
    struct Change {
        const char* what;
        std::function<void(CircleMetrics&)> apply;
        bool high, low;  // whether each band's check sees it
    };
    const std::vector<Change> changes = {
        {"spread", [](CircleMetrics& m) { m.energySpreadDb += 0.05; }, true, true},
        {"mean error", [](CircleMetrics& m) { m.meanAngleErrorDeg += 0.5; }, true, false},
        {"max error", [](CircleMetrics& m) { m.maxAngleErrorDeg += 0.5; }, true, false},
        {"mean rE", [](CircleMetrics& m) { m.meanRe -= 0.01; }, true, false},
        {"min rE", [](CircleMetrics& m) { m.minRe -= 0.01; }, true, false},
        {"rV error", [](CircleMetrics& m) { m.meanVelocityAngleErrorDeg += 0.5; }, false, true},
        {"rV", [](CircleMetrics& m) { m.meanRv -= 0.01; }, false, true},
        {"own direction", [](CircleMetrics& m) { m.weakestOwnDirectionDb -= 1; }, true, true},
    };
    for (const Change& c : changes) {
        CircleMetrics worse = base;
        c.apply(worse);
        EXPECT_EQ(noFigureWorse(worse, base, Band::High), !c.high) << c.what;
        EXPECT_EQ(noFigureWorse(worse, base, Band::Low), !c.low) << c.what;
        // The other way round it is better, which is always allowed.
        EXPECT_TRUE(noFigureWorse(base, worse, Band::High)) << c.what;
        EXPECT_TRUE(noFigureWorse(base, worse, Band::Low)) << c.what;
    }
}

// The polar plot draws the lobes where a speaker plays inverted apart from
// the in-phase ones: a first-order max-rE decoder on a square has a small
// inverted lobe behind every speaker; the same decoder without its
// directional part has none.
TEST(DecoderPlot, InvertedLobesAreDrawnApart) {
    const LayoutSpec& quad = standardLayouts()[4];
    ASSERT_EQ(quad.name, "Quad");
    LayoutDesign design{quad, ImageTargets::sourceDirections(), limitsFor(quad), {}};
    OrderDesign od;
    od.order = 1;
    od.high.order = 1;
    od.high.azimuths = mainSpeakerAzimuths(quad);
    for (double a : od.high.azimuths) {
        const double w = std::cos(M_PI / 4);
        od.high.coeff.push_back({1.0 / 4, 2.0 / 4 * w * std::cos(a), 2.0 / 4 * w * std::sin(a)});
    }
    auto invertedRuns = [](const std::string& svg) {
        size_t n = 0;
        for (size_t at = svg.find("stroke-opacity"); at != std::string::npos;
             at = svg.find("stroke-opacity", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(invertedRuns(polarPlotSvg(design, od, engineEncoder())), 4u);
    for (auto& row : od.high.coeff)
        row[1] = row[2] = 0;
    EXPECT_EQ(invertedRuns(polarPlotSvg(design, od, engineEncoder())), 0u);
}

TEST(DecoderMeasurement, CrossoverIsUnityAtDcAndHalfAtTheCrossover) {
    const std::vector<double> lp = crossoverLowPass(48000, kCrossoverHz, kCrossoverDelayAt48k);
    double dc = 0;
    for (double v : lp)
        dc += v;
    EXPECT_NEAR(dc, 1.0, 1e-12);
    std::complex<double> h = 0;
    for (size_t n = 0; n < lp.size(); ++n)
        h += lp[n] * std::polar(1.0, -2 * M_PI * kCrossoverHz * n / 48000);
    EXPECT_NEAR(std::abs(h), 0.5, 0.1);
}

}  // namespace
