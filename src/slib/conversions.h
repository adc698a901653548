#pragma once
// Text and number conversions. Every number the system stores in a document
// or the settings store, or puts into a message, goes through these. They
// always work in the classic ("C") locale, whatever locale the host program
// has set, so that a document reads the same on every machine.
//
// Parsing failures throw BadDataException quoting the whole input text.
// All functions are safe to call from any thread.

#include <cstdint>
#include <string>

namespace slib {

// Number to text.
//   double, float: six significant digits in the form printf's "%g" picks
//     (85.0 gives "85", 0.25 gives "0.25", 1e20 gives "1e+20"); a NaN is
//     "nan", infinities "inf" and "-inf". A float is widened to double first.
//   integers: plain decimal with a minus sign for negatives.
template <typename T>
std::string toString(T value);

template <>
std::string toString<double>(double value);
template <>
std::string toString<float>(float value);
template <>
std::string toString<int>(int value);
template <>
std::string toString<unsigned int>(unsigned int value);
template <>
std::string toString<long>(long value);
template <>
std::string toString<unsigned long>(unsigned long value);
template <>
std::string toString<long long>(long long value);
template <>
std::string toString<unsigned long long>(unsigned long long value);

// "True", "true", "on", "1" give true; "False", "false", "off", "0" give
// false (exact, case-sensitive, no trimming). Anything else throws
// "Unable to parse string '<text>' as 'True' or 'False'.".
bool parseBool(const std::string& text);

// A signed 32-bit integer, widened to 64 bits. "0x..." is hexadecimal and
// "-0x..." negated hexadecimal (lower-case x only); anything else decimal.
// Leading whitespace is skipped, trailing bytes are refused with
// "Unable to parse integer '<text>'.". Values beyond the 32-bit range are
// clamped to its nearest limit; the empty text gives 0.
std::int64_t parseInt(const std::string& text);

// parseInt, refusing negative values with
// "Unable to parse unsigned integer '<text>'." (so 0 to 2147483647).
std::uint64_t parseUnsigned(const std::string& text);

// One floating-point number with optional whitespace around it. The exact
// text "nan" gives a quiet NaN (bit pattern 0x7FFFFFFFFFFFFFFF). Anything
// else throws "Unable to parse floating-point number '<text>'.".
double parseDouble(const std::string& text);
// As parseDouble, the number read as a float.
float parseFloat(const std::string& text);

// A duration in seconds as log-line text: "unknown" for NaN, "0" for zero,
// "500.00ns", "1.23s" below a minute, and a whole-second breakdown from a
// minute on ("1m 15s", "1h 0m 1s", "1d 1h 1m 1s"). Negative values keep the
// two-decimal form ("-75.00s").
std::string formatDuration(double seconds);

// Whether two device names are equal once whitespace and parenthesised
// groups (not nested; an unclosed one runs to the end) are ignored in both.
// The remaining bytes compare case-sensitively.
bool namesMatchLoosely(const std::string& a, const std::string& b);

// Copies with ASCII letters mapped; every other byte unchanged.
std::string toLowerCase(const std::string& text);
std::string toUpperCase(const std::string& text);

}  // namespace slib
