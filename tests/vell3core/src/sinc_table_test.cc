/*
 * Checks the coefficient tables of the sinc resampler and the functions that pick a place in them.
 * A ratio selects a kernel set and a position step, the fraction of the position selects a phase,
 * and sincRow gives the taps for that set and phase. setApproach has to come first, because it
 * fills in the shape and the coefficient pointer that the row lookup needs. The built-in tables
 * are shared between objects and not owned, whereas a loader may also hand over an array that the
 * object must free.
 */
#include "vell3core/src/sinc_table.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "slib/exceptions.h"

namespace {

using vell3::src::Approach;
using vell3::src::VELL3SincTable;

// Expected dimensions of one table. Taps and phases are powers of two because the table keeps
// their logarithms. SincLow spans 32 sets of 128 phases of 4 taps, or 16384 coefficients.
struct Shape {
    Approach approach;
    int taps;
    int phases;
    int sets;
    float scale;
};

const Shape kShapes[] = {
    {Approach::SincLow, 4, 128, 32, 23.0831f},
    {Approach::SincMedium, 8, 256, 64, 30.7775f},
    {Approach::SincHigh, 16, 512, 128, 46.1662f},
};

TEST(SincTable, LoadersSetTheShapeAndShareConstantData) {
    for (const Shape& shape : kShapes) {
        VELL3SincTable table;
        EXPECT_EQ(table.approach, 0);
        EXPECT_EQ(table.coefficients, nullptr);
        table.setApproach(shape.approach);
        EXPECT_EQ(table.approach, static_cast<int>(shape.approach));
        EXPECT_EQ(1 << table.log2Taps, shape.taps);
        EXPECT_EQ(1 << table.log2Phases, shape.phases);
        EXPECT_EQ(table.tableCount, shape.sets);
        EXPECT_EQ(table.tableScale, shape.scale);
        EXPECT_FALSE(table.ownsCoefficients);
        ASSERT_NE(table.coefficients, nullptr);
        VELL3SincTable other;
        other.setApproach(shape.approach);
        // Equal pointers, not just equal values: a second object must reuse the data rather than
        // build its own copy.
        EXPECT_EQ(other.coefficients, table.coefficients);
    }
}

TEST(SincTable, EveryPhaseSumsToOneAndMirrorsItsPartner) {
    for (const Shape& shape : kShapes) {
        VELL3SincTable table;
        table.setApproach(shape.approach);
        for (int s = 0; s < shape.sets; ++s) {
            for (int p = 0; p < shape.phases; ++p) {
                const float* row = vell3::src::sincRow(table, s, p);
                double sum = 0.0;
                for (int k = 0; k < shape.taps; ++k) {
                    sum += row[k];
                }
                // Taps that sum to one leave a constant signal at its level whatever the phase.
                // ASSERT stops at the first bad row, which avoids thousands of repeated failures.
                ASSERT_NEAR(sum, 1.0, 1e-7) << "set " << s << " phase " << p;
                // Phase 0 falls on an input sample, so its row is symmetric about tap taps / 2 - 1
                // and the last tap has no partner and must be zero. With 4 taps, tap 0 equals tap
                // 2 and tap 1 is the centre. It needs its own branch because its mirror would be
                // phase number `phases`, one past the end of the set.
                if (p == 0) {
                    ASSERT_EQ(row[shape.taps - 1], 0.0f);
                    for (int k = 0; k < shape.taps - 1; ++k) {
                        ASSERT_EQ(row[k], row[shape.taps - 2 - k]);
                    }
                } else {
                    // Phase p reversed is phase phases - p: for SincLow, phase 1 pairs with 127,
                    // and phase 64 is its own mirror. The comparison is exact, so both halves must
                    // hold identical floats.
                    const float* mirror = vell3::src::sincRow(table, s, shape.phases - p);
                    for (int k = 0; k < shape.taps; ++k) {
                        ASSERT_EQ(row[k], mirror[shape.taps - 1 - k])
                            << "set " << s << " phase " << p;
                    }
                }
            }
        }
    }
}

TEST(SincTable, PublishedRowsAreReproduced) {
    struct Row {
        Approach approach;
        int set;
        int phase;
        std::vector<double> values;
    };
    const Row rows[] = {
        {Approach::SincLow, 0, 0, {0.1539943, 0.6920114, 0.1539943, 0}},
        {Approach::SincLow, 0, 64, {0.0156457, 0.4843543, 0.4843543, 0.0156457}},
        {Approach::SincLow, 31, 0, {0.2023229, 0.5953541, 0.2023229, 0}},
        {Approach::SincMedium,
         0,
         0,
         {0.002473542, -0.05294446, 0.2003383, 0.7002652, 0.2003383, -0.05294446, 0.002473542, 0}},
        {Approach::SincHigh,
         0,
         0,
         {-0.000958393, 0.002353079, 0, -0.01636099, 0.05674992, -0.1177454, 0.1758586, 0.8002064,
          0.1758586, -0.1177454, 0.05674992, -0.01636099, 0, 0.002353079, -0.000958393, 0}},
    };
    for (const Row& r : rows) {
        VELL3SincTable table;
        table.setApproach(r.approach);
        const float* row = vell3::src::sincRow(table, r.set, r.phase);
        // The number of listed values sets how many taps are compared, and here it equals the full
        // row for each approach. The tolerance allows for the listed values being rounded
        // decimals.
        for (std::size_t k = 0; k < r.values.size(); ++k) {
            EXPECT_NEAR(row[k], r.values[k], 1e-6)
                << "approach " << static_cast<int>(r.approach) << " set " << r.set << " phase "
                << r.phase << " tap " << k;
        }
    }
}

// Half-amplitude frequency of the whole polyphase kernel of one set, found by
// bisection on the response of the interleaved kernel (P x N taps at P times
// the input rate), in cycles per input sample.
double halfAmplitudeFrequency(const VELL3SincTable& table, int set) {
    // The table must already be loaded, since the shape and the rows both come from it.
    const int taps = 1 << table.log2Taps;
    const int phases = 1 << table.log2Phases;
    auto response = [&](double f) {
        double re = 0.0;
        double im = 0.0;
        for (int p = 0; p < phases; ++p) {
            const float* row = vell3::src::sincRow(table, set, p);
            for (int k = 0; k < taps; ++k) {
                // Coefficient k of phase p weighs the input k - p / P after the output.
                const double t = k - static_cast<double>(p) / phases;
                // The kernel is not centred on t = 0, so its response has an imaginary part as
                // well. Taking the magnitude of both sums removes the effect of that delay.
                re += row[k] * std::cos(2.0 * M_PI * f * t);
                im += row[k] * std::sin(2.0 * M_PI * f * t);
            }
        }
        // Each phase sums to one, so the total at frequency zero equals the number of phases.
        // Dividing by it makes the response 1.0 there, and 0.5 is then half amplitude.
        return std::hypot(re, im) / phases;
    };
    // Bisection relies on the response being above one half at 0 and below it at 0.5, the highest
    // frequency the input can hold. Thirty halvings shrink the interval to about 5e-10, far below
    // the 2e-3 tolerance of the caller.
    double lo = 0.0;
    double hi = 0.5;
    for (int i = 0; i < 30; ++i) {
        const double mid = 0.5 * (lo + hi);
        (response(mid) > 0.5 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST(SincTable, PassBandNarrowsWithTheRatio) {
    struct Case {
        Approach approach;
        int set;
        double frequency;
    };
    // Within one approach a higher set has a lower edge. For SincHigh, set 32 belongs to ratios
    // just above 2 and has half the pass band of set 0, 0.2 against 0.4.
    const Case cases[] = {
        {Approach::SincLow, 0, 0.3313},     {Approach::SincLow, 16, 0.2933},
        {Approach::SincLow, 31, 0.2849},    {Approach::SincMedium, 0, 0.35},
        {Approach::SincMedium, 32, 0.1651}, {Approach::SincMedium, 63, 0.1439},
        {Approach::SincHigh, 0, 0.4},       {Approach::SincHigh, 32, 0.2},
        {Approach::SincHigh, 64, 0.1054},   {Approach::SincHigh, 127, 0.0723},
    };
    for (const Case& c : cases) {
        VELL3SincTable table;
        table.setApproach(c.approach);
        EXPECT_NEAR(halfAmplitudeFrequency(table, c.set), c.frequency, 2e-3)
            << "approach " << static_cast<int>(c.approach) << " set " << c.set;
    }
}

TEST(SincTable, KernelSetOfARatio) {
    struct Case {
        float scale;
        int count;
        double ratio;
        int set;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The expected sets agree with scale times the natural logarithm of the ratio, truncated and
    // clamped to 0..count - 1. 46.1662 x ln 2.1 is 34.25, giving 34, while 46.1662 x ln 2 is
    // 31.99997, giving 31 rather than 32. Ratios below 1 and NaN give set 0, and infinity gives
    // the last set.
    const Case cases[] = {
        {23.0831f, 32, 1.0, 0},   {23.0831f, 32, 0.25, 0},   {23.0831f, 32, 4.0, 31},
        {23.0831f, 32, 10.0, 31}, {46.1662f, 128, 2.0, 31},  {46.1662f, 128, 2.1, 34},
        {46.1662f, 128, 1.0, 0},  {46.1662f, 128, inf, 127}, {46.1662f, 128, nan, 0},
        {46.1662f, 128, -inf, 0}, {30.7775f, 64, 1e300, 63},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vell3::src::sincKernelSet(c.ratio, c.scale, c.count), c.set) << c.ratio;
    }
}

TEST(SincTable, PositionStepOfARatio) {
    struct Case {
        double ratio;
        std::uint32_t step;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // One input sample is 524288 steps, or 2 to the power 19. Results are rounded, not truncated:
    // 44100 / 48000 gives 481689.6 and so 481690. The floor of 1 keeps the position moving for
    // zero, negative and NaN ratios, and the ceiling is 512 samples per step.
    const Case cases[] = {
        {1.0, 524288u},       {0.5, 262144u},
        {1e-9, 1u},           {0.0, 1u},
        {-3.0, 1u},           {600.0, 268435456u},
        {512.0, 268435456u},  {inf, 268435456u},
        {-inf, 1u},           {std::numeric_limits<double>::quiet_NaN(), 1u},
        {1.5 / 524288.0, 2u}, {44100.0 / 48000.0, 481690u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vell3::src::sincPositionStep(c.ratio), c.step) << c.ratio;
    }
}

TEST(SincTable, PhaseIsTheTopBitsOfTheFraction) {
    // The fraction is the low 19 bits. With 9 phase bits, 0x7FFFF is shifted right by 10 and gives
    // 511. In the next case the bits above the fraction are ignored, and 0x40000 shifted by 12
    // gives 64. 0x80000 is a whole sample, so its phase is 0.
    EXPECT_EQ(vell3::src::sincPhase(0x7FFFFu, 9), 511u);
    EXPECT_EQ(vell3::src::sincPhase(0x12340000u | 0x40000u, 7), 64u);
    EXPECT_EQ(vell3::src::sincPhase(0x80000u, 8), 0u);
}

TEST(SincTable, OtherApproachesAreIntegrityFailures) {
    VELL3SincTable table;
    table.setApproach(Approach::SincHigh);
    // Kept to show what a refused change leaves behind: `approach` takes the rejected number, but
    // the pointer still refers to the SincHigh data.
    const float* high = table.coefficients;
    for (Approach bad : {Approach::Off, Approach::Linear, static_cast<Approach>(7)}) {
        try {
            table.setApproach(bad);
            ADD_FAILURE() << "accepted " << static_cast<int>(bad);
        } catch (const slib::IntegrityFailureException& e) {
            EXPECT_NE(std::string(e.what()).find("'srcsinctable'"), std::string::npos) << e.what();
        }
        EXPECT_EQ(table.approach, static_cast<int>(bad));
        EXPECT_EQ(table.coefficients, high);
    }
}

// A table whose low loader allocates, to exercise the ownership handling of the base class.
// Setting ownsCoefficients hands the array over, and nothing in this class deletes it. The other
// two loaders do nothing, so what is seen after them was left by the base class.
class OwningTable : public vell3::src::SincTable {
public:
    void loadSincLow() override {
        coefficients = new float[4]{0.0f, 1.0f, 0.0f, 0.0f};
        ownsCoefficients = true;
        ++loads;
    }
    void loadSincMedium() override {}
    void loadSincHigh() override {}
    int loads = 0;
};

TEST(SincTable, OwnedCoefficientsAreFreedOnChangeAndDestruction) {
    // Leak and double-free checks come from the sanitizer build.
    OwningTable table;
    table.setApproach(Approach::SincLow);
    // Setting the same approach again still runs the loader, so the first array has to be released
    // before its pointer is overwritten.
    table.setApproach(Approach::SincLow);
    EXPECT_EQ(table.loads, 2);
    EXPECT_TRUE(table.ownsCoefficients);
    table.setApproach(Approach::SincMedium);
    EXPECT_FALSE(table.ownsCoefficients);
    EXPECT_EQ(table.coefficients, nullptr);
    // Leaves an owned array in place, so that the destructor has something to free.
    table.setApproach(Approach::SincLow);
}

}  // namespace
