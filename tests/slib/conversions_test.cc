/*
 * Pins down the exact text and values that the slib conversions give for numbers, booleans,
 * durations and names, mostly through tables of input and expected result. Refusals run inside
 * errorOf, which turns a BadDataException into its message so that the whole text can be compared.
 * The two ClassicLocale tests call expectClassicForms while a locale with a decimal comma is
 * global, once built from CommaNumpunct and once taken from the system. The global locale is
 * shared by the whole process, so both tests put the old one back on every way out.
 */
#include "slib/conversions.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

#include "slib/exceptions.h"

namespace {

using slib::BadDataException;

// A call that throws nothing gives "(no error)", so a missing refusal shows up as a text mismatch.
// An exception of another class is not caught here and fails the test by itself.
template <typename F>
std::string errorOf(F call) {
    try {
        call();
    } catch (const BadDataException& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ToString, Doubles) {
    struct Case {
        double value;
        const char* text;
    };
    // Six significant digits are kept, so 1.0 / 3.0 ends after six threes and 123456789 rounds to
    // 1.23457e+08. The exponent form starts at 1000000, which needs a seventh digit, and below
    // 0.0001. Negative zero and negative infinity keep their sign, but a NaN loses it.
    const Case cases[] = {
        {85.0, "85"},
        {0.25, "0.25"},
        {0.5, "0.5"},
        {-1.5, "-1.5"},
        {1.0 / 3.0, "0.333333"},
        {123456789.0, "1.23457e+08"},
        {1e20, "1e+20"},
        {1e-5, "1e-05"},
        {0.0001, "0.0001"},
        {100000.0, "100000"},
        {1000000.0, "1e+06"},
        {0.0, "0"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slib::toString(c.value), c.text) << c.text;
    // The nearest float to 0.1 is slightly more than 0.1, and six significant digits hide the
    // difference.
    EXPECT_EQ(slib::toString(0.1f), "0.1");
    EXPECT_EQ(slib::toString(-std::numeric_limits<float>::quiet_NaN()), "nan");
}

TEST(ToString, Integers) {
    // Written as a subtraction because 2147483648 does not fit an int, so a plain -2147483648
    // would have a wider type and test another instantiation.
    EXPECT_EQ(slib::toString(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(slib::toString(4294967295u), "4294967295");
    EXPECT_EQ(slib::toString(-12L), "-12");
    EXPECT_EQ(slib::toString<unsigned long>(7), "7");
}

TEST(ParseBool, EightWordsAndRefusals) {
    struct Case {
        const char* text;
        bool value;
    };
    const Case words[] = {{"True", true},   {"true", true},   {"on", true},   {"1", true},
                          {"False", false}, {"false", false}, {"off", false}, {"0", false}};
    for (const auto& c : words)
        EXPECT_EQ(slib::parseBool(c.text), c.value) << c.text;
    // The match is exact in case and length: blanks are not trimmed, and the empty string is
    // refused, although parseInt reads it as 0.
    for (const char* bad : {"TRUE", " True", "True ", "yes", "", "2"}) {
        EXPECT_EQ(errorOf([&] { slib::parseBool(bad); }),
                  std::string("Unable to parse string '") + bad + "' as 'True' or 'False'.");
    }
}

TEST(ParseInt, ValuesAndClamps) {
    struct Case {
        const char* text;
        std::int64_t value;
    };
    // Leading blanks and a plus sign are accepted, and the empty string counts as 0. Values beyond
    // 32 bits are clamped instead of refused, so 2147483648 becomes 2147483647. Negative
    // hexadecimal behaves as if the magnitude were clamped before the sign is applied: -0x80000000
    // ends at -2147483647, while decimal -2147483648 reaches the true minimum.
    const Case cases[] = {
        {"0", 0},
        {"", 0},
        {"12", 12},
        {" 12", 12},
        {"+7", 7},
        {"-42", -42},
        {"0x1F", 31},
        {"0xff", 255},
        {"-0x10", -16},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999", 2147483647},
        {"-2147483648", -2147483648LL},
        {"-99999999999", -2147483648LL},
        {"0x7FFFFFFF", 2147483647},
        {"0x80000000", 2147483647},
        {"0xFFFFFFFFFFFFFFFFFF", 2147483647},
        {"-0x80000000", -2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slib::parseInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseInt, Refusals) {
    // The prefix must be a lower-case 0x with at least one digit after it. Trailing blanks are
    // refused although leading ones are skipped, and a string of blanks alone is an error, unlike
    // the empty string.
    for (const char* bad : {"0X1F", "0x", "-0x", "12 ", "1.5", "abc", "   ", "0x1G", "12abc"}) {
        EXPECT_EQ(errorOf([&] { slib::parseInt(bad); }),
                  std::string("Unable to parse integer '") + bad + "'.");
    }
}

TEST(ParseUnsigned, RefusesNegatives) {
    EXPECT_EQ(slib::parseUnsigned("0"), 0u);
    // The upper clamp is that of the signed parser, 2147483647, and not the unsigned maximum
    // 4294967295.
    EXPECT_EQ(slib::parseUnsigned("99999999999"), 2147483647u);
    // A well-formed negative number has its own message, while text that is no number at all gets
    // the same message as from parseInt.
    EXPECT_EQ(errorOf([] { slib::parseUnsigned("-1"); }), "Unable to parse unsigned integer '-1'.");
    EXPECT_EQ(errorOf([] { slib::parseUnsigned("x"); }), "Unable to parse integer 'x'.");
}

TEST(ParseDouble, ValuesAndRefusals) {
    struct Case {
        const char* text;
        double value;
    };
    // Blanks, tabs and newlines are accepted on both sides here, whereas parseInt refuses them at
    // the end. Each value is exactly representable as a float too, so parseFloat can be compared
    // with EXPECT_EQ.
    const Case cases[] = {
        {"1.5", 1.5}, {"  1.5  ", 1.5}, {"-2e3", -2000.0}, {"\t0.25\n", 0.25}, {"7", 7.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(slib::parseDouble(c.text), c.value) << c.text;
        EXPECT_EQ(slib::parseFloat(c.text), static_cast<float>(c.value)) << c.text;
    }
    // The spelling of NaN matters: "nan" parses in the next test, but "NaN" is refused here, and
    // so is "inf", which toString can produce. Both parsers share one message.
    for (const char* bad : {"1.5x", "1.5 2", "NaN", "inf", "", "   ", "x", ",5"}) {
        EXPECT_EQ(errorOf([&] { slib::parseDouble(bad); }),
                  std::string("Unable to parse floating-point number '") + bad + "'.");
        EXPECT_EQ(errorOf([&] { slib::parseFloat(bad); }),
                  std::string("Unable to parse floating-point number '") + bad + "'.");
    }
}

TEST(ParseDouble, NanIsTheStoredQuietNan) {
    const double d = slib::parseDouble("nan");
    // A NaN compares unequal even to itself, so the bits are compared: everything but the sign bit
    // is set.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_TRUE(std::isnan(slib::parseFloat("nan")));
    EXPECT_EQ(slib::toString(d), "nan");
}

TEST(FormatDuration, Examples) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Below a minute the result has two decimals, and the unit is picked before rounding, so
    // 59.996 prints as 60.00s and not as a minute. From 60 on, seconds are rounded first: 60.4
    // stays 60s, 60.5 becomes 61 and prints 1m 1s. Minutes, hours and days start just above their
    // limit, so 3600 is 60m 0s and 3601 is 1h 0m 1s. Negative values keep the small units, hence
    // -75.00s.
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "unknown"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.0000005, "500.00ns"},
        {0.000001, "1.00us"},
        {0.001, "1.00ms"},
        {0.25, "250.00ms"},
        {1.0, "1.00s"},
        {1.234, "1.23s"},
        {59.996, "60.00s"},
        {60.0, "60s"},
        {60.4, "60s"},
        {60.5, "1m 1s"},
        {75.4, "1m 15s"},
        {3600.0, "60m 0s"},
        {3601.0, "1h 0m 1s"},
        {86400.0, "24h 0m 0s"},
        {86401.0, "1d 0h 0m 1s"},
        {90061.0, "1d 1h 1m 1s"},
        {-0.0000005, "-500.00ns"},
        {-0.000001, "-1.00us"},
        {-0.001, "-1.00ms"},
        {-0.5, "-500.00ms"},
        {-1.0, "-1.00s"},
        {-75.0, "-75.00s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slib::formatDuration(c.seconds), c.text) << c.seconds;
}

TEST(NamesMatchLoosely, Table) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    // Blanks are ignored, and so is text from an opening parenthesis to the next closing one, or
    // to the end if none follows. Parentheses do not nest: in "(a(b)c" the first closing one ends
    // the skipped part and leaves "c". A closing one without an opener is an ordinary character,
    // so "a)b" differs from "ab". Case counts.
    const Case cases[] = {
        {"A(x)B", "AB", true},
        {"A(x", "A", true},
        {"ab", "AB", false},
        {"", "   ()", true},
        {"Speakers (Realtek Audio)", "Speakers", true},
        {"Speakers (Realtek Audio)", "Spea kers", true},
        {"Speakers", "Speaker", false},
        {"Speaker", "Speakers", false},
        {"(a(b)c", "c", true},
        {"a)b", "ab", false},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slib::namesMatchLoosely(c.a, c.b), c.match)
            << '"' << c.a << "\" vs \"" << c.b << '"';
        // The same pair with its sides swapped must give the same answer.
        EXPECT_EQ(slib::namesMatchLoosely(c.b, c.a), c.match)
            << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(CaseMapping, AsciiOnly) {
    // The bytes C4 and E4 are a letter pair in Latin-1 and must pass through unchanged. '@' and
    // '[' sit right before 'A' and right after 'Z' in ASCII, so a range test that is off by one
    // would alter them.
    const std::string mixed = "Abc-XYZ \xC4\xE4 z@[";
    EXPECT_EQ(slib::toLowerCase(mixed), "abc-xyz \xC4\xE4 z@[");
    EXPECT_EQ(slib::toUpperCase(mixed), "ABC-XYZ \xC4\xE4 Z@[");
}

// The conversions every document relies on, checked while a host program's
// locale is in force.
void expectClassicForms() {
    EXPECT_EQ(slib::toString(0.5), "0.5");
    EXPECT_EQ(slib::toString(1234567.0), "1.23457e+06");
    // With the grouping of CommaNumpunct an ordinary stream would write 12.345 here.
    EXPECT_EQ(slib::toString(12345), "12345");
    EXPECT_EQ(slib::parseDouble("0.5"), 0.5);
    EXPECT_EQ(slib::parseFloat("0.5"), 0.5f);
    EXPECT_EQ(slib::parseInt("12345"), 12345);
    EXPECT_EQ(slib::formatDuration(1.5), "1.50s");
    // The comma stays an error even while it is the decimal mark of the global locale.
    EXPECT_EQ(errorOf([] { slib::parseDouble("0,5"); }),
              "Unable to parse floating-point number '0,5'.");
}

// A number punctuation as German and French users have it: decimal comma,
// dot-grouped thousands.
class CommaNumpunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Each character is a group size given by its numeric value, so this is the byte 3 and not the
    // digit '3'; the last size repeats for all further groups.
    std::string do_grouping() const override { return "\3"; }
};

class ScopedGlobalLocale {
public:
    // std::locale::global installs the new locale and returns the one it replaced, so this one
    // initializer does both the switch and the saving.
    explicit ScopedGlobalLocale(const std::locale& locale)
        : previous_(std::locale::global(locale)) {}
    ~ScopedGlobalLocale() { std::locale::global(previous_); }

private:
    std::locale previous_;
};

TEST(ClassicLocale, GlobalLocaleWithDecimalComma) {
    // The new locale owns the facet and deletes it. It must be global before the probe is
    // constructed, because a stream takes its locale at that moment. A locale combined this way
    // has no name, so C functions such as snprintf need not follow it; the next test covers those.
    ScopedGlobalLocale scoped(std::locale(std::locale::classic(), new CommaNumpunct));
    // Confirm that the host's locale is in force for ordinary streams.
    std::ostringstream probe;
    probe << 1234.5;
    ASSERT_EQ(probe.str(), "1.234,5");
    expectClassicForms();
}

TEST(ClassicLocale, NamedGermanOrFrenchLocale) {
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8",
                                "fr_FR.utf8",  "de_DE",      "fr_FR"};
    // Copied at once, because later setlocale calls may overwrite the string that the returned
    // pointer refers to.
    std::string oldC = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    for (const char* name : candidates) {
        // An unknown name returns null and changes nothing, but the first success already switches
        // the C locale, so every exit after it has to restore oldC.
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    }
    if (!found)
        GTEST_SKIP()
            << "no German or French locale is installed (scripts/setup generates de_DE.UTF-8)";
    std::locale named;
    try {
        named = std::locale(found);
    } catch (const std::runtime_error&) {
        // GTEST_SKIP returns from the test, so the C locale has to be restored before it.
        std::setlocale(LC_ALL, oldC.c_str());
        GTEST_SKIP() << "the C++ library cannot open locale " << found;
    }
    {
        ScopedGlobalLocale scoped(named);
        std::setlocale(LC_ALL, found);
        char probe[32];
        // Proves that the C library really uses the comma now; otherwise the checks after it would
        // pass without showing anything.
        std::snprintf(probe, sizeof probe, "%g", 0.5);
        EXPECT_STREQ(probe, "0,5") << "locale " << found << " should use a decimal comma";
        expectClassicForms();
    }
    // Comes after the inner block, because installing a named locale in the destructor of scoped
    // also sets the C locale.
    std::setlocale(LC_ALL, oldC.c_str());
}

}  // namespace
