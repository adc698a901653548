/*
 * Writes a transform as lines of text, one group of rows per tap, and parses such text back. The
 * reader takes four header lines in fixed order, then gathers the numbers of one tap in a buffer
 * until a separator or the end of the stream closes it. Closing a tap appends one sample to each
 * filter; the first tap fixes the numbers of rows and columns that later taps must repeat. Start,
 * width and sample rate are put into the transform and validated only after the last tap.
 */
#include "vell3core/strans/text_transform_file.h"

#include <cmath>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "vell3core/strans/transform_limits.h"

namespace vell3::strans {

namespace {

// Lines are read into a buffer of this size, so at most one byte less.
constexpr std::streamsize kLineBufferSize = 100000;
constexpr std::streamsize kMaxLineLength = kLineBufferSize - 1;

enum class LineStatus { Line, End, TooLong, Error };

// Reads one line without its LF (and without a CR before it).
LineStatus readLine(std::istream& in, char* buffer, std::string& line) {
    line.clear();
    in.getline(buffer, kLineBufferSize);
    // gcount includes the LF that getline removes from the stream: "abc" with its LF gives 4, the
    // same text cut off by the end of the stream gives 3.
    const std::streamsize got = in.gcount();
    if (in.bad()) {
        return LineStatus::Error;
    }
    if (in.fail() && !in.eof()) {
        return LineStatus::TooLong;  // the buffer filled before the LF
    }
    // A blank line still extracts its LF, so got is 1 and it is not taken for the end. After a
    // last line without LF, the next call extracts nothing and arrives here.
    if (in.fail() && got == 0) {
        return LineStatus::End;
    }
    // Without the end of the stream the count includes the LF.
    const std::streamsize length = in.eof() ? got : got - 1;
    // getline can deliver a full 99999 characters before an LF. Such a line is refused too, so the
    // longest accepted one has 99998, counting a CR.
    if (length >= kMaxLineLength) {
        return LineStatus::TooLong;
    }
    line.assign(buffer, static_cast<std::size_t>(length));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return LineStatus::Line;
}

std::string readHeaderLine(std::istream& in, char* buffer) {
    std::string line;
    switch (readLine(in, buffer, line)) {
    case LineStatus::Line:
        return line;
    case LineStatus::End:
        // For the three lines with a key, the empty string then fails the prefix test. In place of
        // the fourth line it passes, and the data loop refuses the stream because no row was seen.
        return std::string();
    case LineStatus::TooLong:
        throw slib::BadDataException("Badly formed header.");
    case LineStatus::Error:
        break;
    }
    throw slib::OperatingSystemErrnoException("Unable to read a transform from a stream. [2]");
}

std::string headerValue(const std::string& line, const char* key) {
    const std::string prefix(key);
    // A line shorter than the key compares unequal, so substr below never starts beyond the end of
    // the line.
    if (line.compare(0, prefix.size(), prefix) != 0) {
        throw slib::BadDataException("Badly formed header.");
    }
    return line.substr(prefix.size());
}

// Only the first byte decides. A control character, tab included, or a byte from 0x80 up closes
// the tap, whereas a line starting with a blank is parsed as a row.
bool isSeparator(const std::string& line) {
    if (line.empty()) {
        return true;
    }
    const auto first = static_cast<unsigned char>(line[0]);
    return first < 0x20 || first >= 0x80;
}

void writeSample(std::ostream& out, double value) {
    // Never "-nan": the readers of this system know one spelling.
    if (std::isnan(value)) {
        out << "nan";
    } else {
        out << value;
    }
}

}  // namespace

void writeTextTransform(const TimeDomainTransform<double, 1>& transform, std::ostream& out) {
    transform.validate();
    // validate returns early when there are no filters, so emptiness is refused here, before any
    // output.
    if (transform.filters.getCount() == 0 || transform.filterLength() == 0) {
        throw slib::BadDataException(
            "Unable to save a transform as the transform seems to be empty.");
    }
    // Another locale could write a decimal comma or group the digits of start and width. This and
    // the next two settings remain on the caller's stream.
    out.imbue(std::locale::classic());
    out.precision(10);
    // In the default notation the precision counts significant digits, so 1/3 becomes
    // 0.3333333333; in fixed notation it would count digits after the point.
    out.unsetf(std::ios_base::floatfield);

    out << "sr=";
    writeSample(out, transform.sampleRate);
    out << "\nstart=" << transform.start << "\nwidth=" << transform.width << '\n';
    const std::uint32_t rows = transform.filters.getRows();
    const std::uint32_t cols = transform.filters.getCols();
    const std::uint32_t length = transform.filterLength();
    // A failed stream ends the loop early, and the test after the loop reports it.
    for (std::uint32_t t = 0; t < length && out; ++t) {
        out << '\n';
        for (std::uint32_t r = 0; r < rows; ++r) {
            for (std::uint32_t c = 0; c < cols; ++c) {
                if (c != 0) {
                    out << ' ';
                }
                writeSample(out, transform.filters(r, c)[t]);
            }
            out << '\n';
        }
    }
    if (out.fail()) {
        throw slib::OperatingSystemErrnoException("Failed to write a transform to a file.");
    }
}

template <typename T>
void readTextTransform(std::istream& in, TimeDomainTransform<T, 1>& transform) {
    if (in.fail()) {
        throw slib::OperatingSystemErrnoException("Unable to read a transform from a stream. [1]");
    }
    const std::unique_ptr<char[]> buffer(new char[kLineBufferSize]);

    const double rate = slib::parseDouble(headerValue(readHeaderLine(in, buffer.get()), "sr="));
    // Written as a negation so that NaN, for which every comparison is false, is refused as well.
    if (!(rate > 0.0)) {
        throw slib::BadDataException("Badly formed sample rate.");
    }
    const auto start = static_cast<std::uint32_t>(
        slib::parseUnsigned(headerValue(readHeaderLine(in, buffer.get()), "start=")));
    const auto width = static_cast<std::uint32_t>(
        slib::parseUnsigned(headerValue(readHeaderLine(in, buffer.get()), "width=")));
    // The fourth line is the separator before the first tap. Anything on it
    // would be a row lost without notice, so it must be empty.
    if (!readHeaderLine(in, buffer.get()).empty()) {
        throw slib::BadDataException("Badly formed header.");
    }

    transform.filters.resize(0, 0);
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::uint32_t taps = 0;
    bool seenData = false;
    // Holds the values of the current tap, row after row, until the tap is closed.
    std::vector<T> pending;
    std::string line;
    std::istringstream numbers;
    numbers.imbue(std::locale::classic());

    for (;;) {
        const LineStatus status = readLine(in, buffer.get(), line);
        if (status == LineStatus::TooLong) {
            throw slib::BadDataException("Transform has too many columns.");
        }
        if (status == LineStatus::Error) {
            throw slib::OperatingSystemErrnoException(
                "Unable to read a transform from a stream. [2]");
        }
        const bool end = status == LineStatus::End;
        if (end || isSeparator(line)) {
            if (!seenData) {
                throw slib::BadDataException("Unexpected time separator.");
            }
            // cols cannot be 0 here, because seenData is set only together with a non-zero cols.
            // Every accepted row added exactly cols values, so the division has no remainder.
            const auto tapRows = static_cast<std::uint32_t>(pending.size() / cols);
            if (taps == 0) {
                checkTransformSize(tapRows, cols, 1);
                rows = tapRows;
                transform.filters.resize(rows, cols);
                // Filters start at length 0 so that the appends below put tap t at index t.
                for (TransformFilter<T>& filter : transform.filters) {
                    filter.resize(0);
                }
            } else if (tapRows != rows) {
                // Two separators in a row, or one directly before the end of the stream, leave
                // pending empty and arrive here with 0 rows.
                throw slib::BadDataException("Inconsistent row counts.");
            }
            checkTransformSize(rows, cols, std::uint64_t{taps} + 1);
            for (std::size_t i = 0; i < pending.size(); ++i) {
                // Value i belongs to row i / cols and column i % cols: with 3 columns, value 4 is
                // row 1, column 1. The matrix is indexed in that same order.
                transform.filters[static_cast<std::uint32_t>(i)].append() = pending[i];
            }
            pending.clear();
            ++taps;
            if (!end) {
                continue;
            }
            // The filters have their final length only now, and validate compares start and width
            // with it.
            transform.sampleRate = rate;
            transform.start = start;
            transform.width = width;
            transform.validate();
            if (transform.filters.getCount() == 0) {
                throw slib::BadDataException(
                    "Unable to load a transform as the transform file seems to be empty.");
            }
            return;
        }

        // The previous row's extraction ended by failing, and str does not reset that state.
        // Without clear, every row after the first would yield no numbers.
        numbers.clear();
        numbers.str(line);
        std::uint32_t count = 0;
        T value;
        while (numbers >> value) {
            pending.push_back(value);
            ++count;
        }
        // Reached by a line of blanks alone or one whose first field is not a number.
        if (count == 0) {
            throw slib::BadDataException("Invalid line: " + line);
        }
        if (!seenData) {
            checkTransformSize(1, count, 1);
            cols = count;
            seenData = true;
        } else if (count != cols) {
            throw slib::BadDataException("Inconsistent row lengths.");
        }
        // Applies the size limits while a tap is still being gathered; otherwise text without
        // separators could grow pending until the stream ends.
        if (pending.size() / cols > kMaxTransformChannels) {
            checkTransformSize(pending.size() / cols, cols, 1);
        }
    }
}

template void readTextTransform<float>(std::istream&, TimeDomainTransform<float, 1>&);
template void readTextTransform<double>(std::istream&, TimeDomainTransform<double, 1>&);

}  // namespace vell3::strans
