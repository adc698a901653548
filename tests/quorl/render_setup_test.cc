// The small steps of the render thread's set-up: the library path settings
// and the decoding order that a transform allows.

#include <gtest/gtest.h>

#include <string>

#include "quorl/render_setup.h"
#include "slib/exceptions.h"
#include "slib/registry_store.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"

namespace {

// Gives each filter one tap that encodes its own place, 10 * row + column, so row 15, column 1
// holds 151. With two columns no two filters share a value, and a wrong row left by a cut shows in
// the number read back.
vell3::strans::TimeDomainTransform<float, 1> transformWithInputs(std::uint32_t inputs) {
    vell3::strans::TimeDomainTransform<float, 1> t;
    t.sampleRate = 48000;
    t.filters.resize(inputs, 2);
    for (std::uint32_t r = 0; r < inputs; ++r) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            t.filters(r, c).resize(1);
            t.filters(r, c)[0] = static_cast<float>(10 * r + c);
        }
    }
    return t;
}

TEST(ResolveDecoderOrder, TakesTheSmallerOrderAndCutsTheTransformToIt) {
    struct Case {
        std::uint32_t inputs;
        int configured;
        int order;
        std::uint32_t rowsAfter;
    };
    // An order n needs (n + 1) squared inputs. For {25, 3, 3, 16} the transform allows order 4,
    // the settings ask for 3, and the smaller one keeps 16 rows; for {4, 3, 1, 4} the transform is
    // the limit and the settings drop to 1.
    const Case cases[] = {
        {16, 5, 3, 16}, {25, 3, 3, 16}, {4, 3, 1, 4}, {36, 5, 5, 36}, {36, 1, 1, 4}, {9, 2, 2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + " inputs, order " + std::to_string(c.configured));
        vell3::QuorlConfig settings;
        settings.Order = c.configured;
        auto t = transformWithInputs(c.inputs);
        quorl::resolveDecoderOrder(settings, t);
        EXPECT_EQ(settings.Order, c.order);
        // Fatal on a mismatch, because the last check reads row rowsAfter - 1, which must exist.
        ASSERT_EQ(t.filters.getRows(), c.rowsAfter);
        EXPECT_EQ(t.filters.getCols(), 2u);
        // The rows kept are the first ones, unchanged.
        EXPECT_EQ(t.filters(c.rowsAfter - 1, 1)[0], static_cast<float>(10 * (c.rowsAfter - 1) + 1));
    }
}

TEST(ResolveDecoderOrder, RefusesTransformsBelowFirstOrderOrTooSmallForTheirOrder) {
    struct Case {
        std::uint32_t inputs;
        const char* message;
    };
    // 0 and 1 inputs stay below the 4 of first order; 3 and 24 are not square numbers, and their
    // message names the count.
    const Case cases[] = {
        {1, "Invalid transform (less that first order)."},
        {0, "Invalid transform (less that first order)."},
        {3,
         "Unable to resolve the decoding order because the configured transform had an input "
         "channel count of 3."},
        {24,
         "Unable to resolve the decoding order because the configured transform had an input "
         "channel count of 24."},
    };
    for (const Case& c : cases) {
        vell3::QuorlConfig settings;
        settings.Order = 5;
        auto t = transformWithInputs(c.inputs);
        try {
            quorl::resolveDecoderOrder(settings, t);
            // Without this a call that returns normally would skip the catch and pass unnoticed.
            ADD_FAILURE() << c.inputs << " inputs accepted";
        } catch (const slib::BadDataException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(FormatLibraryPath, PrefersTheApplicationLibraryAndFallsBackToTheUserOne) {
    qvtest::ScopedSettingsRoot root;
    const slib::RegistryStore store("Corvane", 0);
    EXPECT_EQ(quorl::getFormatLibraryPath(), "");
    store.write("/Formats/UFL", "/lib/user.pfl");
    EXPECT_EQ(quorl::getFormatLibraryPath(), "/lib/user.pfl");
    store.write("/Formats/AFL", "/lib/app.afl");
    EXPECT_EQ(quorl::getFormatLibraryPath(), "/lib/app.afl");
    // An empty application path counts as no path, so the user library is found again although the
    // key is still there.
    store.write("/Formats/AFL", "");
    EXPECT_EQ(quorl::getFormatLibraryPath(), "/lib/user.pfl");
}

TEST(LogException, WritesTheMessageAsAnErrorLine) {
    qvtest::RecordingLog log;
    quorl::logException(log, slib::BadDataException("No format library is configured."));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, "Exception: No format library is configured.");
    EXPECT_TRUE(log.lines[0].second);
}

}  // namespace
