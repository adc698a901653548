/*
 * Pins the text form of a transform in both directions. Three header lines give rate, start and
 * width; then every tap is a blank line followed by one line per row, holding one number per
 * column. A file is therefore ordered by time first, while in memory a filter holds its own
 * samples, so the reader has to regroup the numbers. The refusal tests go through readError, which
 * turns the outcome of a read into a string to compare.
 */
#include "vell3core/strans/text_transform_file.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>

#include "slib/exceptions.h"
#include "vell3core/strans/transform_test_helpers.h"

namespace vell3::strans {
namespace {

using testing::makeTransform;
using testing::samplesOf;

// Gives the message of the exception, or "read" when the text is accepted, as the last check of
// RefusesMalformedText relies on.
std::string readError(const std::string& text) {
    return testing::readErrorOf(
        [](std::istream& in, TimeDomainTransform<double, 1>& t) { readTextTransform(in, t); },
        text);
}

TEST(TextTransformFileTest, WritesTheDocumentedLayout) {
    auto t = makeTransform<double>(
        44100, 1, 2, 2, 2, {{0, 0.5, -1}, {0, 1.0 / 3, 2}, {0, 1e-12, 0}, {0, 123456789012.0, 0}});
    std::ostringstream out;
    out.imbue(std::locale("C"));
    writeTextTransform(t, out);
    // All three taps are written although the window covers two, so the length survives. In tap 1
    // the first row takes sample 1 of filters 0 and 1, the second row that of filters 2 and 3.
    // Numbers carry ten significant digits without trailing zeros: 123456789012 rounds to
    // 1.234567890e+11 and loses its last 0.
    EXPECT_EQ(out.str(),
              "sr=44100\nstart=1\nwidth=2\n"
              "\n0 0\n0 0\n"
              "\n0.5 0.3333333333\n1e-12 1.23456789e+11\n"
              "\n-1 2\n0 0\n");
}

TEST(TextTransformFileTest, ReadsLfAndCrLfAlike) {
    const std::string lf = "sr=48000\nstart=0\nwidth=2\n\n1 2\n3 4\n\n5 6\n7 8\n";
    std::string crlf;
    for (char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    for (const std::string& text : {lf, crlf}) {
        std::istringstream in(text);
        TimeDomainTransform<float, 1> t;
        readTextTransform(in, t);
        EXPECT_EQ(t.sampleRate, 48000);
        EXPECT_EQ(t.start, 0u);
        EXPECT_EQ(t.width, 2u);
        ASSERT_EQ(t.filters.getRows(), 2u);
        ASSERT_EQ(t.filters.getCols(), 2u);
        // Filter (0, 0) collects the first number of the first row in both taps: 1 from "1 2" and
        // 5 from "5 6".
        EXPECT_EQ(samplesOf(t.filters(0, 0)), (std::vector<float>{1, 5}));
        EXPECT_EQ(samplesOf(t.filters(0, 1)), (std::vector<float>{2, 6}));
        EXPECT_EQ(samplesOf(t.filters(1, 0)), (std::vector<float>{3, 7}));
        EXPECT_EQ(samplesOf(t.filters(1, 1)), (std::vector<float>{4, 8}));
    }
}

TEST(TextTransformFileTest, ReadsALastLineWithoutItsLineFeed) {
    std::istringstream in("sr=8000\nstart=0\nwidth=1\n\n1.5 2");
    TimeDomainTransform<double, 1> t;
    readTextTransform(in, t);
    ASSERT_EQ(t.filters.getCount(), 2u);
    EXPECT_EQ(samplesOf(t.filters[1]), (std::vector<double>{2}));
}

TEST(TextTransformFileTest, IgnoresWordsAfterTheNumbersOfALine) {
    std::istringstream in("sr=8000\nstart=0\nwidth=1\n\n1 2 three\n");
    TimeDomainTransform<double, 1> t;
    readTextTransform(in, t);
    EXPECT_EQ(t.filters.getCols(), 2u);
}

// A line that begins with a control byte or a byte of 0x80 or above separates
// taps whatever follows on it, like an empty line.
TEST(TextTransformFileTest, LinesBeginningWithControlOrHighBytesSeparateTaps) {
    // The 9s would show up as an extra row if these lines were parsed. The space after each escape
    // matters: a hex escape takes in all hex digits that follow, so "\x019" would be a different
    // character.
    std::istringstream in("sr=8000\nstart=0\nwidth=1\n\n1 2\n\x01 9 9\n3 4\n\xA0 9 9\n5 6\n");
    TimeDomainTransform<double, 1> t;
    readTextTransform(in, t);
    ASSERT_EQ(t.filters.getRows(), 1u);
    ASSERT_EQ(t.filters.getCols(), 2u);
    EXPECT_EQ(samplesOf(t.filters(0, 0)), (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(samplesOf(t.filters(0, 1)), (std::vector<double>{2, 4, 6}));
}
TEST(TextTransformFileTest, RefusesMalformedText) {
    const std::string header = "sr=8000\nstart=0\nwidth=1\n";
    struct Case {
        std::string text;
        const char* message;
    };
    // A separator announces a tap, so it must be followed by rows: a trailing one yields a tap of
    // 0 rows against 1 and fails the row count. The last two cases parse cleanly but hold one tap,
    // so start 1 and width 2 fall outside a length of 1.
    const Case cases[] = {
        {"sx=8000\nstart=0\nwidth=1\n\n1\n", "Badly formed header."},
        {"sr=8000\nwidth=1\nstart=0\n\n1\n", "Badly formed header."},
        {"sr=0\nstart=0\nwidth=1\n\n1\n", "Badly formed sample rate."},
        {"sr=nan\nstart=0\nwidth=1\n\n1\n", "Badly formed sample rate."},
        {"sr=8k\nstart=0\nwidth=1\n\n1\n", "Unable to parse floating-point number '8k'."},
        {"sr=8000\nstart=-1\nwidth=1\n\n1\n", "Unable to parse unsigned integer '-1'."},
        // The fourth line would hold a row that is then lost.
        {header + "1\n\n2\n", "Badly formed header."},
        {header + "\n\n1\n", "Unexpected time separator."},
        {header, "Unexpected time separator."},
        {header + "\n1 2\n\n", "Inconsistent row counts."},
        {header + "\n1 2\n3 4\n\n5 6\n", "Inconsistent row counts."},
        {header + "\n1 2\n3\n", "Inconsistent row lengths."},
        {header + "\nx 1\n", "Invalid line: x 1"},
        {header + "\n" + std::string(99999, '1') + "\n", "Transform has too many columns."},
        {"sr=8000\nstart=1\nwidth=1\n\n1\n", "Invalid start value (1) found in transform."},
        {"sr=8000\nstart=0\nwidth=2\n\n1\n", "Invalid width value (2) found in transform."},
    };
    for (const Case& c : cases) {
        const std::string message = readError(c.text);
        // With expected texts under 100 characters this amounts to an exact match. The input is
        // cut to 60 characters to keep the 99999-digit line out of the failure output.
        EXPECT_EQ(message.substr(0, 100), c.message) << c.text.substr(0, 60);
    }
    // One character less fits.
    EXPECT_EQ(readError(header + "\n1" + std::string(99997, ' ') + "\n"), "read");
}

TEST(TextTransformFileTest, RefusesTooManyRowsOrColumns) {
    std::string wide = "sr=8000\nstart=0\nwidth=1\n\n";
    for (int i = 0; i < 1025; ++i) {
        // The line comes to 2050 characters, far below the line length limit, so it is the column
        // count that is refused.
        wide += "0 ";
    }
    wide += "\n";
    EXPECT_EQ(readError(wide).rfind("Transform is too large", 0), 0u);
    std::string tall = "sr=8000\nstart=0\nwidth=1\n\n";
    for (int i = 0; i < 1025; ++i) {
        tall += "0\n";
    }
    EXPECT_EQ(readError(tall).rfind("Transform is too large", 0), 0u);
}

TEST(TextTransformFileTest, StreamFailuresAreOperatingSystemErrors) {
    std::istringstream in("sr=8000\n");
    // The first header line is well formed, so the error has to come from the stream state and not
    // from parsing.
    in.setstate(std::ios_base::failbit);
    TimeDomainTransform<double, 1> t;
    EXPECT_THROW(readTextTransform(in, t), slib::OperatingSystemErrnoException);

    auto good = makeTransform<double>(8000, 0, 1, 1, 1, {{1}});
    std::ostringstream out;
    // A stream in this state drops output silently; the writer has to check it to notice the loss.
    out.setstate(std::ios_base::badbit);
    EXPECT_THROW(writeTextTransform(good, out), slib::OperatingSystemErrnoException);
}

TEST(TextTransformFileTest, WriterRefusesEmptyTransforms) {
    TimeDomainTransform<double, 1> none;
    // Rate and width are valid so that the missing filters are the reason for the refusal.
    none.sampleRate = 8000;
    none.width = 1;
    std::ostringstream out;
    try {
        writeTextTransform(none, out);
        FAIL();
    } catch (const slib::BadDataException& e) {
        EXPECT_STREQ(e.what(), "Unable to save a transform as the transform seems to be empty.");
    }
}

// A host program may set a global locale with a decimal comma and digit
// grouping; the text form stays classic.
TEST(TextTransformFileTest, IgnoresTheGlobalLocale) {
    struct CommaNumpunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale owns the facet and deletes it, so the plain new does not leak. The setting is
    // global to the process, hence both the normal and the throwing path restore the previous
    // locale before anything is compared.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
    std::string text;
    TimeDomainTransform<double, 1> back;
    try {
        auto t = makeTransform<double>(44100.5, 0, 1, 1, 2, {{0.5, 1234567}, {-2.25, 0}});
        std::stringstream file;  // made with the global locale
        writeTextTransform(t, file);
        text = file.str();
        std::istringstream in(text);
        readTextTransform(in, back);
    } catch (...) {
        std::locale::global(previous);
        throw;
    }
    std::locale::global(previous);
    // Under the global locale 0.5 would print as 0,5 and 1234567 as 1.234.567.
    EXPECT_EQ(text, "sr=44100.5\nstart=0\nwidth=1\n\n0.5 -2.25\n\n1234567 0\n");
    EXPECT_EQ(back.sampleRate, 44100.5);
    EXPECT_EQ(samplesOf(back.filters[0]), (std::vector<double>{0.5, 1234567}));
    EXPECT_EQ(samplesOf(back.filters[1]), (std::vector<double>{-2.25, 0}));
}

}  // namespace
}  // namespace vell3::strans
