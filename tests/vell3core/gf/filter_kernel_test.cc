/*
 * Checks the filter kernel's contract through filterChannel for one channel and filterBus for
 * several: stage amplitudes, gain ramps, silence, and agreement between the scalar and SSE forms.
 * A FilterState carries history and current gains from call to call, so most tests first bring a
 * state to a known point and then change the targets. A fresh or reset state, or a new channel
 * count, jumps straight to its targets, while later changes ramp in blocks of rampBlock samples.
 * The return value is 0 when output was written and 1 for silence, when the output is left
 * untouched.
 */
#include "vell3core/gf/filter_kernel.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "math/float_tuple_vector.h"
#include "slib/exceptions.h"

namespace {

using vell3::gf::FilterParameters;
using vell3::gf::FilterState;
using vell3::gf::FilterTables;

// Prepares both tables on the first call and hands out references to them afterwards, so the tests
// share one set. A rate other than 44100 gets the 48000 table.
const FilterTables& tablesAt(double fs) {
    static FilterTables t44;
    static FilterTables t48;
    static bool ready = false;
    if (!ready) {
        t44.prepare(44100.0, false);
        t48.prepare(48000.0, false);
        ready = true;
    }
    return fs == 44100.0 ? t44 : t48;
}

FilterParameters filter(std::int32_t type, std::int32_t slope, float gain, float gainHF,
                        float gainLF) {
    FilterParameters p;
    p.type = type;
    p.slope = slope;
    p.gain = gain;
    p.gainHF = gainHF;
    p.gainLF = gainLF;
    return p;
}

// Runs a mono signal through the kernel block by block.
std::vector<float> run(const FilterParameters& p, FilterState& state, const std::vector<float>& in,
                       const FilterTables& t, std::uint32_t block = 256, bool sse = false,
                       int defaultOrder = 1, std::vector<int>* results = nullptr) {
    // Starts at zero so that blocks the kernel reports as silent read as silence in the result.
    std::vector<float> out(in.size(), 0.0f);
    hcml::FloatTupleVector x;
    hcml::FloatTupleVector y;
    x.resize(block);
    y.resize(block);
    for (std::size_t pos = 0; pos < in.size(); pos += block) {
        // The last block may be shorter: 1000 samples in blocks of 256 run as 256, 256, 256 and
        // 232.
        const std::uint32_t n =
            static_cast<std::uint32_t>(std::min<std::size_t>(block, in.size() - pos));
        std::memcpy(x.data, in.data() + pos, n * sizeof(float));
        // The scales are all 1, so the targets are the gains in p. The state carries over between
        // blocks, and from one run to the next if the caller passes it again.
        const int r = vell3::gf::filterChannel(p, state, x.data, y.data, n, t, 1.0f, 1.0f, 1.0f,
                                               sse, defaultOrder);
        if (results) {
            results->push_back(r);
        }
        // A silent call leaves y as it was, so copying it would repeat the previous block.
        if (r == 0) {
            std::memcpy(out.data() + pos, y.data, n * sizeof(float));
        }
    }
    return out;
}

// Amplitude of the component at f over the last `fs` samples (a whole number
// of cycles for the frequencies used here).
double amplitudeAt(const std::vector<float>& y, double f, double fs) {
    // One second of samples, so frequencies in whole hertz complete whole cycles. The signal must
    // be at least this long, or the start index below wraps around.
    const std::size_t length = static_cast<std::size_t>(fs);
    // Correlating with both cosine and sine makes the result independent of the phase shift the
    // filter adds. A sine of amplitude A sums to A * length / 2, hence the factor 2 / length at
    // the end.
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = y.size() - length; i < y.size(); ++i) {
        re += y[i] * std::cos(2.0 * M_PI * f * i / fs);
        im += y[i] * std::sin(2.0 * M_PI * f * i / fs);
    }
    return 2.0 * std::hypot(re, im) / length;
}

std::vector<float> sine(double f, double fs, std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<float>(std::sin(2.0 * M_PI * f * i / fs));
    }
    return x;
}

// Gain at the middle of table entry i, spaced by square root so that low gains get finer steps.
// Entry 300 gives (300.5 / 1024)^2, about 0.086; the half keeps the gain away from the borders
// between entries.
double designGain(int i) { return ((i + 0.5) / 1024.0) * ((i + 0.5) / 1024.0); }

// Measures each stage where its gain is defined, the low-pass at 5000 Hz and the high-pass at 250
// Hz, and then with a constant input, which the first must pass and the second must remove.
TEST(FilterKernel, StagesHaveTheirTableAmplitudes) {
    struct Case {
        int slope;
        double tolerance;  // second order: no pre-warping
    };
    for (double fs : {44100.0, 48000.0}) {
        const FilterTables& t = tablesAt(fs);
        // Two seconds: the first lets the filter settle and amplitudeAt measures the second.
        const std::size_t n = static_cast<std::size_t>(2 * fs);
        const std::vector<float> hf = sine(5000.0, fs, n);
        const std::vector<float> lf = sine(250.0, fs, n);
        const std::vector<float> dc(n, 0.5f);
        for (const Case& c : {Case{1, 2e-4}, Case{2, 0.035}}) {
            // Entry 40 has a gain of about 0.0016, still above the 0.001 floor below which the
            // kernel adds offsets.
            for (int i : {40, 300, 700, 1000}) {
                const float G = static_cast<float>(designGain(i));
                const FilterParameters lowPass = filter(1, c.slope, 1.0f, G, 1.0f);
                const FilterParameters highPass = filter(2, c.slope, 1.0f, 1.0f, G);
                FilterState s;
                EXPECT_NEAR(amplitudeAt(run(lowPass, s, hf, t), 5000.0, fs), G, c.tolerance)
                    << fs << " low-pass slope " << c.slope << " entry " << i;
                // Without the reset, the ringing of the sine would leak into the next measurement
                // and the gains would ramp from their old values.
                s.reset();
                EXPECT_NEAR(run(lowPass, s, dc, t).back(), 0.5f, 1e-4) << fs << " " << i;
                s.reset();
                EXPECT_NEAR(amplitudeAt(run(highPass, s, lf, t), 250.0, fs), G, c.tolerance)
                    << fs << " high-pass slope " << c.slope << " entry " << i;
                s.reset();
                // The second-order high-pass near unity still rings slowly after 2 s.
                EXPECT_NEAR(run(highPass, s, dc, t).back(), 0.0f, 5e-4) << fs << " " << i;
            }
        }
    }
}

// Slope 0 defers to the default order, while an explicit slope ignores it. The explicit run
// therefore passes default order 1 and must still match slope 0 with default 2. The third run
// shows the two orders really differ, so the equality means something.
TEST(FilterKernel, DefaultOrderChoosesTheSecondOrderKernel) {
    const double fs = 48000.0;
    const std::vector<float> x = sine(5000.0, fs, 96000);
    const FilterParameters p = filter(1, 0, 1.0f, 0.25f, 1.0f);
    FilterState a;
    FilterState b;
    FilterState c;
    const std::vector<float> byDefault = run(p, a, x, tablesAt(fs), 256, false, 2);
    const std::vector<float> explicitSecond =
        run(filter(1, 2, 1.0f, 0.25f, 1.0f), b, x, tablesAt(fs), 256, false, 1);
    const std::vector<float> firstOrder = run(p, c, x, tablesAt(fs), 256, false, 1);
    EXPECT_EQ(byDefault, explicitSecond);
    EXPECT_NE(byDefault, firstOrder);
}

TEST(FilterKernel, UnityLowPassCopiesAndAPureGainScales) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(1000);
    for (float& v : x) {
        v = d(rng);
    }
    for (bool sse : {false, true}) {
        FilterState s;
        // A fresh state jumps to unity without a ramp, so even the first sample must be an exact
        // copy.
        EXPECT_EQ(run(filter(1, 1, 1.0f, 1.0f, 1.0f), s, x, tablesAt(48000.0), 256, sse), x);
        // A state with history (after filtering) switched to gain 0.5 and gainHF 1:
        // after the ramp every sample is exactly half and the history is zero.
        FilterState t;
        run(filter(1, 1, 1.0f, 0.3f, 0.6f), t, x, tablesAt(48000.0));
        // Setting the current gains to the coming targets leaves nothing to ramp, so the exact
        // comparison can start at sample 0. Only the history still holds traces of the earlier
        // filtering.
        t.currentGain = 0.5f;
        t.currentGainHF = 1.0f;
        t.currentGainLF = 1.0f;
        const std::vector<float> y =
            run(filter(1, 1, 0.5f, 1.0f, 1.0f), t, x, tablesAt(48000.0), 256, sse);
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(y[i], 0.5f * x[i]) << i;
        }
        // A bypassed stage must clear its history, or old samples would sound when the stage comes
        // back into use.
        for (float h : t.history) {
            EXPECT_EQ(h, 0.0f);
        }
    }
}

// With constant input 1 the output is the gain itself, so each ramp step can be read off directly.
TEST(FilterKernel, GainFallsFromOneToHalfIn29Steps) {
    const FilterTables& t = tablesAt(48000.0);
    EXPECT_EQ(t.rampBlock, 5);
    EXPECT_FLOAT_EQ(t.rampUp, 1.0242752f);
    FilterState s;
    const std::vector<float> ones(40 * 5, 1.0f);
    run(filter(1, 1, 1.0f, 1.0f, 1.0f), s, ones, t);  // settles at gain 1
    const std::vector<float> y = run(filter(1, 1, 0.5f, 1.0f, 1.0f), s, ones, t, 200);
    for (int step = 0; step < 28; ++step) {
        // The exponent is step + 1 because the first five samples already run one step down, not
        // at the old gain.
        const float expected = std::pow(t.rampDown, static_cast<float>(step + 1));
        EXPECT_NEAR(y[5 * step], expected, 1e-5) << step;
        EXPECT_GT(y[5 * step + 4], 0.5f) << step;
        EXPECT_EQ(y[5 * step], y[5 * step + 4]) << step;
    }
    // The 29th step would pass the target and is held there, so from sample 140 on the gain is
    // exactly 0.5.
    for (std::size_t i = 5 * 28; i < y.size(); ++i) {
        ASSERT_EQ(y[i], 0.5f) << i;
    }
    EXPECT_EQ(s.currentGain, 0.5f);
}

// A falling gain steps down by rampDown per ramp block until a step would
// take it below the floor (0.001 x floorScale); it then drops to its target
// at once, however far below the floor that lies.
TEST(FilterKernel, AFallingGainDropsToItsTargetOnceBelowTheFloor) {
    const FilterTables& t = tablesAt(48000.0);
    struct Case {
        float target, floorScale;
    };
    // All four targets lie below their floors of 0.001, 0.001, 0.002 and 0.002. The last one,
    // 0.0015, is under the floor only because of floorScale, so it fails if the scale is ignored.
    const Case cases[] = {{1e-4f, 1.0f}, {0.0f, 1.0f}, {5e-4f, 2.0f}, {0.0015f, 2.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target);
        SCOPED_TRACE(k.floorScale);
        FilterState s;
        hcml::FloatTupleVector x;
        hcml::FloatTupleVector y;
        x.resize(2000);
        y.resize(2000);
        for (int i = 0; i < 2000; ++i) {
            x.data[i] = 1.0f;
        }
        // Settles the state at gain 1, so that the next call has to ramp down and cannot jump.
        ASSERT_EQ(vell3::gf::filterChannel(filter(1, 1, 1.0f, 1.0f, 1.0f), s, x.data, y.data, 2000,
                                           t, 1.0f, 1.0f, k.floorScale, false, 1),
                  0);
        ASSERT_EQ(s.currentGain, 1.0f);
        // A target of 0 still returns 0 here: the call starts at gain 1 and has a fade to write,
        // so it is not silent.
        ASSERT_EQ(vell3::gf::filterChannel(filter(1, 1, k.target, 1.0f, 1.0f), s, x.data, y.data,
                                           2000, t, 1.0f, 1.0f, k.floorScale, false, 1),
                  0);
        const float floor = 0.001f * k.floorScale;
        float v = 1.0f;
        int dropped = -1;
        // 400 steps of five samples cover the 2000 samples of the call.
        for (int step = 0; step < 400; ++step) {
            if (v != k.target) {
                v *= t.rampDown;
                if (v < floor || v <= k.target) {
                    v = k.target;
                    dropped = step;
                }
            }
            // The relative part allows for rounding that builds up over hundreds of
            // multiplications. The absolute 1e-7 covers the 5e-8 offsets the kernel adds once a
            // gain is below the floor.
            ASSERT_NEAR(y.data[5 * step], v, 1e-7 + 2e-4 * v) << step;  // beside the offsets
        }
        // A halving takes between 28 and 29 steps, and the fall to 0.002 is almost nine halvings,
        // so even the higher floor is reached only after more than 250 steps.
        EXPECT_GT(dropped, 250);  // it fell through many steps first
        EXPECT_EQ(s.currentGain, k.target);
    }
}

TEST(FilterKernel, SilentFilterReturnsOneAndRestartsAtTheFloor) {
    const FilterTables& t = tablesAt(48000.0);
    FilterState s;
    hcml::FloatTupleVector x;
    hcml::FloatTupleVector y;
    x.resize(20);
    y.resize(20);
    for (int i = 0; i < 20; ++i) {
        x.data[i] = 1.0f;
        // A marker value that shows whether the kernel touched the output.
        y.data[i] = 7.0f;
    }
    const FilterParameters silent = filter(1, 1, 0.0f, 0.5f, 1.0f);
    // First call after reset: jumps to the target 0 (new channel count).
    EXPECT_EQ(
        vell3::gf::filterChannel(silent, s, x.data, y.data, 20, t, 1.0f, 1.0f, 1.0f, false, 1), 1);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(y.data[i], 7.0f);
    }
    // Silence sets all three current gains to 0, even though gainHF and gainLF had targets of 0.5
    // and 1, so a later restart raises all of them from the floor.
    EXPECT_EQ(s.currentGain, 0.0f);
    EXPECT_EQ(s.currentGainHF, 0.0f);
    EXPECT_EQ(s.currentGainLF, 0.0f);

    // gainHF 0 as a scaled target silences too.
    FilterState z;
    EXPECT_EQ(vell3::gf::filterChannel(filter(1, 1, 1.0f, 1.0f, 1.0f), z, x.data, y.data, 20, t,
                                       1.0f, 0.0f, 1.0f, false, 1),
              1);

    // Back to gain 1 with floorScale 2: the first block runs at 0.002, then
    // each block rises by rampUp.
    const float floorScale = 2.0f;
    // Twenty samples are four ramp blocks: the first runs at 0.002 and the other three each rise
    // once, ending near 0.00215.
    EXPECT_EQ(vell3::gf::filterChannel(filter(1, 1, 1.0f, 1.0f, 1.0f), s, x.data, y.data, 20, t,
                                       1.0f, 1.0f, floorScale, false, 1),
              0);
    // gainHF and gainLF restart from 0 too: gainHF runs the low-pass from the
    // floor entry, so compare the gain through a DC-settled value only loosely;
    // the gain itself is exact.
    EXPECT_FLOAT_EQ(s.currentGain, 0.002f * t.rampUp * t.rampUp * t.rampUp);
    EXPECT_FLOAT_EQ(s.currentGainHF, 0.002f * t.rampUp * t.rampUp * t.rampUp);
}

TEST(FilterKernel, PureGainRestartStartsAtTheFloorBlockByBlock) {
    const FilterTables& t = tablesAt(48000.0);
    FilterState s;
    hcml::FloatTupleVector x;
    hcml::FloatTupleVector y;
    x.resize(40);
    y.resize(40);
    for (int i = 0; i < 40; ++i) {
        x.data[i] = 1.0f;
    }
    // Silence from gain 0 alone, with gainHF and gainLF at 1.
    s.cachedChannels = 1;
    // The channel count is set to match the call. Otherwise the kernel would see a new count and
    // jump to gain 1 instead of rising from the floor.
    s.currentGain = 0.0f;
    s.currentGainHF = 1.0f;
    s.currentGainLF = 1.0f;
    ASSERT_EQ(vell3::gf::filterChannel(filter(1, 1, 1.0f, 1.0f, 1.0f), s, x.data, y.data, 40, t,
                                       1.0f, 1.0f, 1.0f, false, 1),
              0);
    // Multiplying step by step, as the ramp does, rather than using a power gives the same
    // rounding, so the values can be compared exactly. Block 0 is 0.001 and block 1 about
    // 0.001024.
    float expected = 0.001f;
    for (int block = 0; block < 8; ++block) {
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(y.data[5 * block + i], expected) << block;
        }
        expected *= t.rampUp;
    }
}

TEST(FilterKernel, ChannelCountChangeClearsHistoryAndJumpsToTargets) {
    const FilterTables& t = tablesAt(48000.0);
    hcml::ac::Bus in;
    hcml::ac::Bus out;
    in.resize(64, 2);
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (int i = 0; i < 64; ++i) {
            in.channels[c][i] = 1.0f;
        }
    }
    FilterState s;
    ASSERT_EQ(vell3::gf::filterBus(filter(3, 1, 1.0f, 0.2f, 0.3f), s, in, out, t, 1.0f, 1.0f, 1.0f,
                                   false, 1),
              0);
    // Proves there is history to clear; with an empty one the zero output expected below would
    // show nothing.
    EXPECT_NE(s.history[0], 0.0f);
    EXPECT_EQ(s.cachedChannels, 2);

    in.resize(64, 4);
    for (std::uint32_t c = 0; c < 4; ++c) {
        for (int i = 0; i < 64; ++i) {
            // With silent input, a nonzero output sample could only come from history left over
            // from the two-channel call.
            in.channels[c][i] = 0.0f;
        }
    }
    // All three gains change with the count: each starts at its new target.
    const FilterParameters next = filter(3, 1, 0.25f, 0.1f, 0.1f);
    // The new gains all differ from the old ones, so a ramp would leave the current gains short of
    // their targets after 64 samples. The output bus also has to take on the new channel count.
    ASSERT_EQ(vell3::gf::filterBus(next, s, in, out, t, 1.0f, 1.0f, 1.0f, false, 1), 0);
    EXPECT_EQ(out.channelCount, 4u);
    EXPECT_EQ(out.frames, 64u);
    EXPECT_EQ(s.cachedChannels, 4);
    EXPECT_EQ(s.currentGain, 0.25f);  // no ramp
    EXPECT_EQ(s.currentGainHF, 0.1f);
    EXPECT_EQ(s.currentGainLF, 0.1f);
    for (std::uint32_t c = 0; c < 4; ++c) {
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(out.channels[c][i], 0.0f) << c << " " << i;  // old history gone
        }
    }
}

// With zero input only the offsets remain in the output: +5e-8 at sample 0 and -5e-8 at sample 16,
// repeating every 32 samples. The signs alternate, so the offsets add no constant level.
TEST(FilterKernel, GainsBelowTheFloorAddAntiDenormalOffsets) {
    const FilterTables& t = tablesAt(48000.0);
    const std::vector<float> zeros(64, 0.0f);
    // The gain below the floor in the first stage, then in the second.
    const FilterParameters below[] = {filter(1, 1, 0.0005f, 1.0f, 1.0f),
                                      filter(1, 1, 1.0f, 1.0f, 0.0005f)};
    for (const FilterParameters& f : below) {
        FilterState s;
        // The fresh state jumps to its targets, so the gain is below the floor from the first
        // sample and the pattern starts at once.
        const std::vector<float> y = run(f, s, zeros, t, 64);
        for (int i = 0; i < 64; ++i) {
            const float expected = (i == 0 || i == 32)    ? 5e-8f
                                   : (i == 16 || i == 48) ? -5e-8f
                                                          : 0.0f;
            EXPECT_EQ(y[i], expected) << "gain " << f.gain << " gainLF " << f.gainLF << " " << i;
        }
    }
    FilterState above;
    // Above the floor nothing may be added, so silence has to stay exactly zero.
    const std::vector<float> clean = run(filter(1, 1, 0.5f, 1.0f, 1.0f), above, zeros, t, 64);
    EXPECT_EQ(clean, zeros);
}

TEST(FilterKernel, SecondOrderNearUnityStaysBounded) {
    // gainHF just under 1 uses the last designed entry (1023); gainHF 1 and
    // scaled targets above 1 skip the stage instead of reading past the table.
    const FilterTables& t = tablesAt(48000.0);
    const std::vector<float> ones(4800, 1.0f);
    // By the spacing in designGain, 0.99999 falls at 1023.99 and so uses entry 1023, while 1.5
    // would fall near 1254, beyond the last entry.
    for (float hfScale : {0.99999f, 1.0f, 1.5f, 4.0f}) {
        FilterState s;
        std::vector<float> y(ones.size());
        hcml::FloatTupleVector x;
        hcml::FloatTupleVector out;
        x.resize(480);
        out.resize(480);
        for (int i = 0; i < 480; ++i) {
            x.data[i] = 1.0f;
        }
        for (int block = 0; block < 10; ++block) {
            ASSERT_EQ(vell3::gf::filterChannel(filter(1, 2, 1.0f, 1.0f, 1.0f), s, x.data, out.data,
                                               480, t, 1.0f, hfScale, 1.0f, false, 1),
                      0);
        }
        // After 4800 samples of constant input the output must be back at 1 for scales above 1 as
        // well: a gainHF beyond unity does not boost.
        EXPECT_NEAR(out.data[479], 1.0f, 1e-3) << hfScale;
    }
}

TEST(FilterKernel, SseAndScalarFormsAgree) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::uniform_real_distribution<float> gain(0.0f, 1.0f);
    const FilterTables& t = tablesAt(44100.0);
    for (int slope : {1, 2}) {
        // Each form keeps its own state through all 60 calls, so a small difference in a ramp or
        // in the history would show up in later calls.
        FilterState a;
        FilterState b;
        hcml::ac::Bus in;
        hcml::ac::Bus outA;
        hcml::ac::Bus outB;
        for (int call = 0; call < 60; ++call) {
            // Lengths from 1 to 300 include many that are not multiples of four or of the ramp
            // block, which exercises the leftover samples.
            const std::uint32_t frames = 1 + rng() % 300;
            in.resize(frames, 3);
            for (std::uint32_t c = 0; c < 3; ++c) {
                for (std::uint32_t i = 0; i < frames; ++i) {
                    in.channels[c][i] = sample(rng);
                }
            }
            // Mostly unity or plain gains, so the pure-gain path runs often.
            const FilterParameters p =
                filter(3, slope, call % 3 == 0 ? gain(rng) : 1.0f, call % 4 == 0 ? gain(rng) : 1.0f,
                       call % 5 == 0 ? gain(rng) : 1.0f);
            // Both forms get the same p, built once, because drawing the gains twice would advance
            // the generator and give them different targets.
            const int ra = vell3::gf::filterBus(p, a, in, outA, t, 1.0f, 1.0f, 1.0f, false, 1);
            const int rb = vell3::gf::filterBus(p, b, in, outB, t, 1.0f, 1.0f, 1.0f, true, 1);
            ASSERT_EQ(ra, rb);
            // Output is compared only when some was written; the histories and gains below must
            // agree after silent calls too.
            for (std::uint32_t c = 0; c < 3 && ra == 0; ++c) {
                ASSERT_EQ(std::memcmp(outA.channels[c], outB.channels[c], frames * sizeof(float)),
                          0)
                    << "call " << call << " channel " << c;
            }
            ASSERT_EQ(std::memcmp(a.history, b.history, sizeof a.history), 0);
            ASSERT_EQ(a.currentGain, b.currentGain);
        }
    }
}

TEST(FilterKernel, InPlaceFilteringMatchesSeparateBuffers) {
    const FilterTables& t = tablesAt(48000.0);
    hcml::ac::Bus in;
    hcml::ac::Bus out;
    in.resize(300, 4);
    for (std::uint32_t c = 0; c < 4; ++c) {
        for (int i = 0; i < 300; ++i) {
            in.channels[c][i] = std::sin(0.1f * i + c);
        }
    }
    // Copied before any filtering, since the second call overwrites its own input.
    hcml::ac::Bus inPlace(in);
    FilterState a;
    FilterState b;
    const FilterParameters p = filter(3, 1, 0.7f, 0.4f, 0.6f);
    vell3::gf::filterBus(p, a, in, out, t, 0.8f, 1.0f, 1.0f, true, 1);
    // Input and output are one bus here, so each input sample must be read before its output
    // replaces it, and fitting the output to the input's shape must not disturb the samples.
    vell3::gf::filterBus(p, b, inPlace, inPlace, t, 0.8f, 1.0f, 1.0f, true, 1);
    for (std::uint32_t c = 0; c < 4; ++c) {
        ASSERT_EQ(std::memcmp(out.channels[c], inPlace.channels[c], 300 * sizeof(float)), 0);
    }
}

TEST(FilterKernel, EveryChannelOfABusIsFilteredAsIfAlone) {
    // Channels run in groups of four and one by one; each must come out as
    // the same channel filtered by a state of its own.
    const FilterTables& t = tablesAt(44100.0);
    for (int slope : {1, 2}) {
        // One channel runs alone, four fill a group, five leave one over after a group, and eight
        // make two groups.
        for (std::uint32_t channels : {1u, 4u, 5u, 8u}) {
            hcml::ac::Bus in;
            hcml::ac::Bus out;
            in.resize(333, channels);
            for (std::uint32_t c = 0; c < channels; ++c) {
                for (int i = 0; i < 333; ++i) {
                    // Each channel has its own frequency and offset, so swapped or mixed channels
                    // cannot pass unnoticed.
                    in.channels[c][i] = std::sin(0.05f * i * (c + 1)) + 0.1f * c;
                }
            }
            FilterState bus;
            std::vector<FilterState> alone(channels);
            hcml::FloatTupleVector y;
            y.resize(333);
            // Gain falls from 0.9 to 0.7 to 0.5 while gainHF rises from 0.3 to 0.5, so after the
            // first call ramps run in both directions at once.
            for (int call = 0; call < 3; ++call) {
                const FilterParameters p =
                    filter(3, slope, 0.9f - 0.2f * call, 0.3f + 0.1f * call, 0.5f);
                ASSERT_EQ(vell3::gf::filterBus(p, bus, in, out, t, 1.0f, 1.0f, 1.0f, false, 1), 0);
                for (std::uint32_t c = 0; c < channels; ++c) {
                    ASSERT_EQ(vell3::gf::filterChannel(p, alone[c], in.channels[c], y.data, 333, t,
                                                       1.0f, 1.0f, 1.0f, false, 1),
                              0);
                    ASSERT_EQ(std::memcmp(y.data, out.channels[c], 333 * sizeof(float)), 0)
                        << "slope " << slope << " channels " << channels << " channel " << c;
                    // The history holds four floats per channel, so channel 4 starts at index 16.
                    // Both filter stages' first entries are compared with the single-channel
                    // state, which uses the slots from 0.
                    ASSERT_EQ(alone[c].history[0], bus.history[4 * c]);
                    ASSERT_EQ(alone[c].history[2], bus.history[4 * c + 2]);
                }
            }
        }
    }
}

TEST(FilterKernel, MoreChannelsThanAStateHoldsAreRefused) {
    const FilterTables& t = tablesAt(48000.0);
    hcml::ac::Bus in;
    hcml::ac::Bus out;
    // Eight channels is the most a state can hold, so nine is the smallest count that must fail.
    in.resize(16, 9);
    FilterState s;
    EXPECT_THROW(vell3::gf::filterBus(filter(1, 1, 1.0f, 0.5f, 1.0f), s, in, out, t, 1.0f, 1.0f,
                                      1.0f, false, 1),
                 slib::BadParameterException);
    // The refusal must come before anything is changed: the state keeps -1, which matches no real
    // channel count, and the output bus is not resized.
    EXPECT_EQ(s.cachedChannels, -1);
    EXPECT_EQ(out.channelCount, 0u);
}

TEST(FilterKernel, ModeIsRestoredAfterTheCall) {
    // The low six bits of the SSE control register are exception flags that ordinary arithmetic
    // sets, so they are masked out. The remaining bits, such as rounding and denormal handling,
    // must be the same after the call, or the caller's own arithmetic would change.
    const unsigned before = _mm_getcsr() & ~0x3Fu;
    FilterState s;
    run(filter(1, 1, 1.0f, 0.5f, 1.0f), s, std::vector<float>(64, 1.0f), tablesAt(48000.0));
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, before);
}

}  // namespace
