/*
 * Exercises the operations that FormatLibrarian builds on its virtual methods: the float load, the
 * two matrix getters and the lookup by name. A stub supplies double transforms from a table and
 * knows one tag, so each result can be traced back to a known input. The float load goes through
 * the stub's double load, and both matrix getters go through the float load at 48000. The last
 * test casts from the reading interface to the registering one.
 */
#include "vell3core/fl/format_librarian.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "slib/exceptions.h"
#include "vell3core/fl/format_registrar.h"
#include "vell3core/fl/memory_librarian.h"

namespace {

using vell3::fl::DoubleTransform;
using vell3::fl::FloatTransform;
using vell3::fl::FormatLibrarian;

// A read-only librarian that answers only loadTransformDouble from a table
// of (conversion, rate) -> transform, so that the base operations can be
// watched.
class TransformOnlyLibrarian : public FormatLibrarian {
public:
    std::map<std::pair<std::uint32_t, int>, DoubleTransform> transforms;
    // Counts every call, including those that end in the exception below, and shows that one float
    // load makes one double load.
    int doubleLoads = 0;

    void refresh() override {}
    std::string getTag() override { return ""; }
    std::uint32_t getFormatCount() override { return 0; }
    void getFormat(std::uint32_t, vell3::fl::Format&) override {}
    // Knows a single tag; any other one throws a message that quotes the tag, which the by-name
    // lookup has to replace.
    std::uint32_t findFormat(const std::string& tag) override {
        if (tag == "surround51") {
            return 3;
        }
        throw slib::BadDataException("Format tag '" + tag + "' is unknown.");
    }
    std::uint32_t findKELDAFormat(std::uint32_t) override { return 0; }
    bool hasFormat(const std::string&) override { return false; }
    bool hasKELDAFormat(std::uint32_t) override { return false; }
    std::uint32_t getMethodCount() override { return 0; }
    void getMethod(std::uint32_t, vell3::fl::Method&) override {}
    std::uint32_t findMethod(const std::string&) override { return 0; }
    bool hasMethod(const std::string&) override { return false; }
    std::uint32_t getConversionCount() override { return 0; }
    void getConversion(std::uint32_t, vell3::fl::Conversion&) override {}
    std::uint32_t findConversion(const vell3::fl::ConversionTag&) override { return 0; }
    bool hasConversion(const vell3::fl::ConversionTag&) override { return false; }
    void getSampleRates(std::uint32_t, vell3::fl::SampleRateVector&) override {}
    void getTransformStatus(std::uint32_t, int, vell3::fl::TransformStatus&) override {}
    // The key must match both conversion and rate, so a conversion stored at 44100 still fails
    // when asked for at 48000.
    void loadTransformDouble(std::uint32_t conversion, int rate, DoubleTransform& out) override {
        ++doubleLoads;
        const auto found = transforms.find({conversion, rate});
        if (found == transforms.end()) {
            throw slib::BadDataException("A transform was not present in a format library.");
        }
        out = found->second;
    }
};

// 2 x 3 filters of the given length; filter i holds i + 0.1, i + 0.2, ...
DoubleTransform makeTransform(double rate, std::uint32_t start, std::uint32_t width,
                              std::uint32_t length) {
    DoubleTransform t;
    t.sampleRate = rate;
    t.start = start;
    t.width = width;
    // Two rows by three columns give six filters, which the loop reaches by a single running index
    // from 0 to 5.
    t.filters.resize(2, 3);
    for (std::uint32_t i = 0; i < 6; ++i) {
        t.filters[i].resize(length);
        for (std::uint32_t k = 0; k < length; ++k) {
            // With length 3, filter 2 becomes 2.1, 2.2, 2.3, so a mixed-up filter or coefficient
            // changes the value seen.
            t.filters[i][k] = i + 0.1 * (k + 1);
        }
    }
    return t;
}

TEST(FormatLibrarian, FloatLoadNarrowsTheDoubleTransform) {
    TransformOnlyLibrarian lib;
    // Start, width and length are all different here, so swapping any two of them in the copy
    // would fail a check.
    lib.transforms[{1, 44100}] = makeTransform(44100.0, 2, 3, 4);
    FloatTransform f;
    lib.loadTransformFloat(1, 44100, f);
    EXPECT_EQ(lib.doubleLoads, 1);
    EXPECT_EQ(f.sampleRate, 44100.0);
    EXPECT_EQ(f.start, 2u);
    EXPECT_EQ(f.width, 3u);
    ASSERT_EQ(f.filters.getRows(), 2u);
    ASSERT_EQ(f.filters.getCols(), 3u);
    for (std::uint32_t i = 0; i < 6; ++i) {
        ASSERT_EQ(f.filters[i].getLength(), 4u);
        for (std::uint32_t k = 0; k < 4; ++k) {
            // The expected value is computed in double and then narrowed, the same single rounding
            // the load performs, so exact equality holds.
            EXPECT_EQ(f.filters[i][k], static_cast<float>(i + 0.1 * (k + 1)));
        }
    }
    EXPECT_THROW(lib.loadTransformFloat(1, 48000, f), slib::BadDataException);
}

TEST(FormatLibrarian, MatricesComeFromTheFirstCoefficientsAt48000) {
    TransformOnlyLibrarian lib;
    // Start 0 and width 1 make this a matrix although each filter has three coefficients; the
    // extra ones are ignored.
    lib.transforms[{0, 48000}] = makeTransform(48000.0, 0, 1, 3);
    lib.transforms[{0, 44100}] = makeTransform(44100.0, 0, 1, 1);
    hcml::GenericMatrix<float> mf;
    lib.getMatrixFloat(0, mf);
    ASSERT_EQ(mf.getRows(), 2u);
    ASSERT_EQ(mf.getCols(), 3u);
    hcml::GenericMatrix<double> md;
    lib.getMatrixDouble(0, md);
    ASSERT_EQ(md.getRows(), 2u);
    ASSERT_EQ(md.getCols(), 3u);
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(mf[i], static_cast<float>(i + 0.1));
        // The double matrix goes through the float load too.
        EXPECT_EQ(md[i], static_cast<double>(static_cast<float>(i + 0.1)));
    }
}

TEST(FormatLibrarian, OnlyAMatrixTransformGivesAMatrix) {
    TransformOnlyLibrarian lib;
    // Each transform breaks one condition: the first has start 0 but width 2, the second has width
    // 1 but start 1.
    lib.transforms[{0, 48000}] = makeTransform(48000.0, 0, 2, 4);
    lib.transforms[{1, 48000}] = makeTransform(48000.0, 1, 1, 4);
    hcml::GenericMatrix<float> mf;
    hcml::GenericMatrix<double> md;
    for (std::uint32_t c = 0; c < 2; ++c) {
        try {
            lib.getMatrixFloat(c, mf);
            ADD_FAILURE();
        } catch (const slib::BadStateException& e) {
            EXPECT_STREQ(e.what(), "Transform is not a matrix.");
        }
        EXPECT_THROW(lib.getMatrixDouble(c, md), slib::BadStateException);
    }
}

TEST(FormatLibrarian, FindFormatByNameReplacesTheTagMessage) {
    TransformOnlyLibrarian lib;
    // The name is reduced to the tag surround51, which the stub maps to index 3.
    EXPECT_EQ(lib.findFormatByName("Surround 5.1"), 3u);
    try {
        lib.findFormatByName("Surround 6.1");
        ADD_FAILURE();
    } catch (const slib::BadDataException& e) {
        // The message quotes the name as the caller gave it, not the derived tag surround61 that
        // the stub's own exception mentions.
        EXPECT_STREQ(e.what(), "Format name 'Surround 6.1' is unknown.");
    }
}

TEST(FormatLibrarian, DownCastReachesTheRegistrar) {
    TransformOnlyLibrarian readOnly;
    FormatLibrarian* plain = &readOnly;
    // The stub derives from the reading interface alone, so the cast yields null rather than
    // throwing.
    EXPECT_EQ(dynamic_cast<vell3::fl::FormatRegistrar*>(plain), nullptr);

    FormatLibrarian* basic = new vell3::fl::testing::MemoryLibrarian();
    auto* registrar = dynamic_cast<vell3::fl::FormatRegistrar*>(basic);
    ASSERT_NE(registrar, nullptr);
    registrar->setTag("t");
    // The tag set through one interface is read back through the other, so both pointers refer to
    // the same object's state.
    EXPECT_EQ(basic->getTag(), "t");
    delete basic;  // through the interface's virtual destructor
}

}  // namespace
