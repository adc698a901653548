// The figures of the project's own decoders, measured with the library
// builder's own measurement code on the engine's encoding gains. The bounds
// are the figures the decoders reach, rounded, so that no later change can
// make a decoder worse.

#include "libbuilder/library_design.h"

#include <cmath>
#include <complex>

#include <gtest/gtest.h>

#include "vell3core/sh_gains.h"

namespace {

using namespace libbuilder;

FieldEncoder engineEncoder() {
    return [](double x, double y, double z, float* gains) {
        vell3::computeShGainsOrder5(gains, static_cast<float>(x), static_cast<float>(y),
                                    static_cast<float>(z));
    };
}

const std::vector<LayoutDesign>& designs() {
    static const std::vector<LayoutDesign> d = designLibrary();
    return d;
}

const LayoutDesign& designOf(int family) {
    for (const LayoutDesign& d : designs())
        if (d.layout.family == family)
            return d;
    throw std::runtime_error("no such layout");
}

CircleMetrics highBand(const LayoutDesign& d, const OrderDesign& od) {
    return measureDecoder(makeDecoder(d, od, 48000), d.layout, kHighBandProbeHz, engineEncoder(), d.targets);
}

TEST(DecoderMeasurement, RegularPolygonMaxReMatchesTheory) {
    // Eight speakers, circular order 3 with max-rE weights: energy is steady
    // and |rE| = cos(pi / (2M + 2)) everywhere, pointing at the source.
    CircularDecoder d;
    d.order = 3;
    for (int s = 0; s < 8; ++s) d.azimuths.push_back(2 * M_PI * s / 8);
    for (double a : d.azimuths) {
        std::vector<double> c{1.0 / 8};
        for (int m = 1; m <= 3; ++m) {
            const double w = std::cos(m * M_PI / 8);
            c.push_back(2.0 / 8 * w * std::cos(m * a));
            c.push_back(2.0 / 8 * w * std::sin(m * a));
        }
        d.coeff.push_back(c);
    }
    const CircleMetrics m = measureCircle([&](double phi, std::vector<double>& g) { d.gainsAt(phi, g); },
                                          d.azimuths, ImageTargets::sourceDirections());
    EXPECT_NEAR(m.energySpreadDb, 0.0, 1e-9);
    EXPECT_NEAR(m.meanRe, std::cos(M_PI / 8), 1e-9);
    EXPECT_NEAR(m.minRe, std::cos(M_PI / 8), 1e-9);
    EXPECT_NEAR(m.maxAngleErrorDeg, 0.0, 1e-6);
}

TEST(DecoderMeasurement, FieldMatrixReadsWhatTheEncoderWrites) {
    // A circular decoder mapped onto the field and fed the engine's encoding
    // gains gives the same speaker gains as the circular decoder itself.
    const LayoutDesign& d = designOf(8);
    const OrderDesign& od = d.orders[4];
    const GainMatrix m = fieldMatrix(od.high, 5, d.layout);
    std::vector<double> expected;
    for (double phi : {0.0, 0.7, 2.0, -2.9}) {
        od.high.gainsAt(phi, expected);
        float field[36];
        vell3::computeShGainsOrder5(field, static_cast<float>(std::cos(phi)), static_cast<float>(std::sin(phi)),
                                    0.0f);
        size_t k = 0;
        for (size_t s = 0; s < d.layout.speakers.size(); ++s) {
            double g = 0;
            for (int r = 0; r < m.rows; ++r) g += field[r] * m.at(r, static_cast<int>(s));
            if (d.layout.speakers[s].bass) {
                EXPECT_EQ(g, 0.0);
                continue;
            }
            EXPECT_NEAR(g, expected[k++], 1e-4);
        }
    }
}

TEST(LibraryDecoders, QuadKeepsSteadyEnergyAndRe) {
    for (const OrderDesign& od : designOf(5).orders) {
        const CircleMetrics m = highBand(designOf(5), od);
        EXPECT_LE(m.energySpreadDb, 0.1) << "order " << od.order;
        EXPECT_GE(m.minRe, 0.7065) << "order " << od.order;
    }
    EXPECT_GE(highBand(designOf(5), designOf(5).orders[4]).meanRe, 0.83);
}

TEST(LibraryDecoders, Itu51ReachesItsFigures) {
    const LayoutDesign& d = designOf(7);
    for (const OrderDesign& od : d.orders) {
        if (od.order < 2) continue;
        const CircleMetrics m = highBand(d, od);
        EXPECT_LE(m.energySpreadDb, 0.5) << "order " << od.order;
        EXPECT_LE(m.meanAngleErrorDeg, 8.0) << "order " << od.order;
        EXPECT_LE(m.maxAngleErrorDeg, 25.0) << "order " << od.order;
    }
    // A mean |rE| of 0.82 is out of reach without giving up direction: with
    // every image where it belongs, the convex hull of the five speakers
    // bounds the mean |rE| at 0.72. What the decoders reach:
    EXPECT_GE(highBand(d, d.orders[1]).meanRe, 0.73);
    EXPECT_GE(highBand(d, d.orders[4]).meanRe, 0.76);
}

TEST(LibraryDecoders, Surround71ReachesItsFigures) {
    const LayoutDesign& d = designOf(8);
    for (const OrderDesign& od : d.orders) {
        if (od.order < 2) continue;
        const CircleMetrics m = highBand(d, od);
        EXPECT_LE(m.energySpreadDb, 0.2) << "order " << od.order;
        EXPECT_LE(m.meanAngleErrorDeg, 2.5) << "order " << od.order;
        EXPECT_LE(m.maxAngleErrorDeg, 5.0) << "order " << od.order;
    }
    EXPECT_GE(highBand(d, d.orders[4]).meanRe, 0.92);
}

TEST(LibraryDecoders, HigherOrderNeverMeasuresWorse) {
    for (const LayoutDesign& d : designs()) {
        if (d.layout.speakers.size() < 2) continue;
        CircleMetrics previous;
        for (const OrderDesign& od : d.orders) {
            const CircleMetrics m = highBand(d, od);
            EXPECT_TRUE(withinLimits(m, d.limits)) << d.layout.name << " order " << od.order;
            if (od.order > 1) {
                EXPECT_GE(m.meanRe, previous.meanRe - 1e-3) << d.layout.name << " order " << od.order;
            }
            previous = m;
        }
    }
}

TEST(LibraryDecoders, EveryMainSpeakerDirectionComesOutAtTheDialogueLevel) {
    for (const LayoutDesign& d : designs())
        for (const OrderDesign& od : d.orders) {
            const FirDecoder fir = makeDecoder(d, od, 48000);
            for (double hz : {kLowBandProbeHz, kHighBandProbeHz}) {
                if (!od.dualBand && hz == kLowBandProbeHz) continue;
                // Low frequencies add coherently: their loudness is the pressure.
                const LevelMeasure measure = hz == kLowBandProbeHz ? LevelMeasure::Pressure : LevelMeasure::Energy;
                for (double level : speakerDirectionLevelsDb(fir, d.layout, hz, engineEncoder(), measure))
                    EXPECT_NEAR(level, 0.0, 1.0) << d.layout.name << " order " << od.order << " at " << hz;
            }
        }
}

TEST(LibraryDecoders, DualBandFiltersAreShortAndSumToADelay) {
    const LayoutDesign& d = designOf(7);
    const OrderDesign& od = d.orders[2];
    ASSERT_TRUE(od.dualBand);
    for (double rate : {44100.0, 48000.0}) {
        const FirDecoder fir = makeDecoder(d, od, rate);
        EXPECT_LE(fir.width, 256u);
        EXPECT_EQ(fir.start, 0u);
    }
    const std::vector<double> lp = crossoverLowPass(48000, kCrossoverHz, kCrossoverDelayAt48k);
    double dc = 0;
    for (double v : lp) dc += v;
    EXPECT_NEAR(dc, 1.0, 1e-12);
    // Half power near the crossover: the low-pass gain at 400 Hz.
    std::complex<double> h = 0;
    for (size_t n = 0; n < lp.size(); ++n) h += lp[n] * std::polar(1.0, -2 * M_PI * 400.0 * n / 48000);
    EXPECT_NEAR(std::abs(h), 0.5, 0.1);
}

TEST(LibraryDecoders, BassSpeakerColumnIsSilent) {
    for (const LayoutDesign& d : designs())
        for (size_t s = 0; s < d.layout.speakers.size(); ++s) {
            if (!d.layout.speakers[s].bass) continue;
            const FirDecoder fir = makeDecoder(d, d.orders.back(), 48000);
            for (int r = 0; r < fir.rows; ++r)
                for (std::uint32_t n = 0; n < fir.width; ++n)
                    EXPECT_EQ(fir.filter(r, static_cast<int>(s))[n], 0.0f);
        }
}

}  // namespace
