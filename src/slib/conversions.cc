/*
 * Converts numbers, booleans, durations and names to and from text without consulting the process
 * locale. Formatting of floating-point values goes through formatDouble, integer parsing through
 * strtol_l with a private "C" locale, and floating-point parsing through a stream imbued with the
 * classic locale. The parsers accept a text only if all of it was consumed, and otherwise throw
 * with the text quoted. The only shared state is the locale object, created on first use.
 */
#include "slib/conversions.h"

#include <locale.h>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>

#include "slib/exceptions.h"

namespace slib {

namespace {

// The quiet NaN that documents mean by "nan".
double storedNaN() { return std::bit_cast<double>(std::uint64_t{0x7FFFFFFFFFFFFFFFull}); }

// Spelled out because isspace follows the current C locale.
bool isClassicSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The C library's classic locale, for strtol_l: plain strtol would follow
// whatever setlocale() the host program made.
locale_t classicCLocale() {
    // A function-local static is initialised once even when several threads arrive together; the
    // object is kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// printf-style formatting of a double through to_chars, which never looks at
// any locale.
std::string formatDouble(double value, std::chars_format format, int precision) {
    // The longest fixed text with two decimals is that of the largest double: a sign, 309 digits,
    // the point and 2 digits, 313 characters in all.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
}

std::string fixed2(double value) { return formatDouble(value, std::chars_format::fixed, 2); }

std::int64_t clampToInt32(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return value;
}

// Minutes and seconds of n ("m s"), hours first when hours is set, days
// first when days is set.
std::string breakdown(std::uint32_t n) {
    const auto u = [](std::uint32_t v) { return std::to_string(v); };
    // The limits are inclusive, so exactly 60 stays "60s", 3600 gives "60m 0s" and 86400 gives
    // "24h 0m 0s".
    if (n <= 60)
        return u(n) + "s";
    if (n <= 3600)
        return u(n / 60) + "m " + u(n % 60) + "s";
    if (n <= 86400) {
        const std::uint32_t rest = n % 3600;
        return u(n / 3600) + "h " + u(rest / 60) + "m " + u(rest % 60) + "s";
    }
    const std::uint32_t rest = n % 86400;
    // For 90061 the rest after one day is 3661, which splits into 1h, 1m and 1s.
    return u(n / 86400) + "d " + u(rest / 3600) + "h " + u(rest % 3600 / 60) + "m " + u(rest % 60) +
           "s";
}

// Extraction skips leading whitespace and fails on a number out of range, such as "1e999" for a
// double.
template <typename T>
T parseFloating(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value{};
    in >> value;
    bool ok = !in.fail();
    if (ok) {
        std::string extra;
        // A second read succeeds only if something other than whitespace follows, so "1.5 " passes
        // and "1.5 x" is refused.
        if (in >> extra)
            ok = false;
    }
    if (!ok) {
        // Compared with the raw text, so that the "nan" written by toString reads back as a NaN.
        if (text == "nan")
            return static_cast<T>(storedNaN());
        throw BadDataException("Unable to parse floating-point number '" + text + "'.");
    }
    return value;
}

}  // namespace

template <>
std::string toString<double>(double value) {
    // "%g" would print the sign of a negative NaN; documents always hold "nan".
    if (std::isnan(value))
        return "nan";
    // Six significant digits lose detail in larger numbers: 1234567 becomes "1.23457e+06".
    return formatDouble(value, std::chars_format::general, 6);
}

template <>
std::string toString<float>(float value) {
    // Widening 0.1f adds stray digits far beyond the sixth, so the text is still "0.1".
    return toString<double>(static_cast<double>(value));
}

template <>
std::string toString<int>(int value) {
    return std::to_string(value);
}
template <>
std::string toString<unsigned int>(unsigned int value) {
    return std::to_string(value);
}
template <>
std::string toString<long>(long value) {
    return std::to_string(value);
}
template <>
std::string toString<unsigned long>(unsigned long value) {
    return std::to_string(value);
}
template <>
std::string toString<long long>(long long value) {
    return std::to_string(value);
}
template <>
std::string toString<unsigned long long>(unsigned long long value) {
    return std::to_string(value);
}

bool parseBool(const std::string& text) {
    if (text == "True" || text == "true" || text == "on" || text == "1")
        return true;
    if (text == "False" || text == "false" || text == "off" || text == "0")
        return false;
    throw BadDataException("Unable to parse string '" + text + "' as 'True' or 'False'.");
}

std::int64_t parseInt(const std::string& text) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    char* stop = nullptr;
    std::int64_t value = 0;
    // long is 64 bits here; the stored values are 32-bit, so clamp as a
    // 32-bit strtol would.
    if (text.size() >= 3 && text.compare(0, 2, "0x") == 0) {
        // "0xFFFFFFFF" reads as 4294967295 and is clamped to 2147483647. A bare "0x" is too short
        // for this branch; the decimal one stops at the x and the text is refused.
        value = clampToInt32(strtol_l(begin + 2, &stop, 16, classicCLocale()));
    } else if (text.size() >= 4 && text.compare(0, 3, "-0x") == 0) {
        // The inner clamp comes before the negation, because negating the smallest 64-bit value
        // would overflow.
        value = clampToInt32(-clampToInt32(strtol_l(begin + 3, &stop, 16, classicCLocale())));
    } else {
        value = clampToInt32(strtol_l(begin, &stop, 10, classicCLocale()));
    }
    // Comparing with the end of the string, not with a terminator, also refuses text with an
    // embedded null byte. For empty text stop equals end, so 0 is returned.
    if (stop != end)
        throw BadDataException("Unable to parse integer '" + text + "'.");
    return value;
}

std::uint64_t parseUnsigned(const std::string& text) {
    // The clamp has already been applied here: "3000000000" gives 2147483647.
    const std::int64_t value = parseInt(text);
    if (value < 0)
        throw BadDataException("Unable to parse unsigned integer '" + text + "'.");
    return static_cast<std::uint64_t>(value);
}

double parseDouble(const std::string& text) { return parseFloating<double>(text); }

float parseFloat(const std::string& text) { return parseFloating<float>(text); }

std::string formatDuration(double x) {
    if (std::isnan(x))
        return "unknown";
    if (x == 0.0)
        return "0";
    if (x > 0.0) {
        // Each branch scales to the largest unit that keeps the number at 1 or more, so 0.0005
        // prints as "500.00us". Nanoseconds take whatever is smaller.
        if (x < 0.000001)
            return fixed2(x * 1000000000.0) + "ns";
        if (x < 0.001)
            return fixed2(x * 1000000.0) + "us";
        if (x < 1.0)
            return fixed2(x * 1000.0) + "ms";
        // Rounding to two decimals happens after this test, so 59.999 prints as "60.00s".
        if (x < 60.0)
            return fixed2(x) + "s";
        // Beyond the 32-bit second count the text is not meaningful; saturate
        // rather than convert out of range.
        const double rounded = x + 0.5;
        // Adding 0.5 before truncation rounds to the nearest second: 75.4 gives 75. Positive
        // infinity also takes the saturated value.
        const std::uint32_t n =
            rounded >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(rounded);
        return breakdown(n);
    }
    // The negative thresholds mirror the positive ones, except that seconds have no upper limit
    // and no breakdown.
    if (x > -0.000001)
        return fixed2(x * 1000000000.0) + "ns";
    if (x > -0.001)
        return fixed2(x * 1000000.0) + "us";
    if (x > -1.0)
        return fixed2(x * 1000.0) + "ms";
    return fixed2(x) + "s";
}

// Walks both names with one index each, skipping ignored text before every comparison. "Speakers
// (USB)" and "Spea kers" match.
bool namesMatchLoosely(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    const auto skipIgnored = [](const std::string& s, std::size_t& k) {
        for (;;) {
            if (k < s.size() && isClassicSpace(s[k])) {
                ++k;
            } else if (k < s.size() && s[k] == '(') {
                const std::size_t close = s.find(')', k + 1);
                // A group ends at the first ')', so in "(a(b)c)" the tail "c)" is compared as
                // ordinary text.
                k = close == std::string::npos ? s.size() : close + 1;
            } else {
                return;
            }
        }
    };
    for (;;) {
        skipIgnored(a, i);
        skipIgnored(b, j);
        // Both names must run out together; a name made only of ignored text therefore matches an
        // empty one.
        if (i == a.size())
            return j == b.size();
        if (j == b.size() || a[i] != b[j])
            return false;
        ++i;
        ++j;
    }
}

std::string toLowerCase(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        // Explicit ranges keep the result independent of the locale and leave the bytes of
        // multi-byte UTF-8 characters alone.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string toUpperCase(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

}  // namespace slib
