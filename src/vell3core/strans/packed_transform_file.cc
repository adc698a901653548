/*
 * Stores a transform as a fixed header and one bit stream of quantised window samples, and
 * restores it from that form. Writing validates first, derives one scale from the largest sample,
 * then turns each filter's window into integers and passes them to a block writer. Reading goes
 * the other way: header, a check of the bytes left, zeroed filters, then one decoded block per
 * filter multiplied by the stored step. Both directions walk the window circularly from start and
 * must visit the filters in the same order, as the stream carries no marks between blocks.
 */
#include "vell3core/strans/packed_transform_file.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "slib/exceptions.h"
#include "vell3core/strans/exception_context.h"
#include "vell3core/strans/little_endian.h"
#include "vell3core/strans/packed_bit_stream.h"
#include "vell3core/strans/packed_block_coding.h"
#include "vell3core/strans/transform_file_head.h"
#include "vell3core/strans/transform_limits.h"

namespace vell3::strans {

// The shared head, then the quantisation step (float32).
static_assert(kPackedTransformHeaderSize == kTransformFileHeadSize + 4);

namespace {

const char* const kWritingContext = " [While writing to Pakked storage.]";
const char* const kReadingContext = " [While reading from Pakked storage.]";

// Rounds half away from zero. |t| never exceeds 2^23 here.
std::int32_t quantise(double t) noexcept {
    // The cast drops the fraction towards zero, so the half is added with the sign of t: 2.5
    // becomes 3 and -2.5 becomes -3.
    return static_cast<std::int32_t>(t >= 0.0 ? t + 0.5 : t - 0.5);
}

void writePacked(const TimeDomainTransform<double, 1>& transform, std::ostream& out,
                 unsigned bits) {
    if (bits < 8 || bits > 24) {
        throw slib::BadParameterException("Packed transforms hold 8 to 24 bits per sample.");
    }
    // This runs before any byte is written, so a refused transform leaves the stream untouched. It
    // also ensures start < length and width <= length, which the window walk below relies on.
    transform.validate();  // also refuses samples that are not finite
    double largest = 0.0;
    for (const TransformFilter<double>& filter : transform.filters) {
        for (double sample : filter) {
            largest = std::max(largest, std::fabs(sample));
        }
    }
    // With 8 bits this is 2^7 - 1 = 127, so the integers run from -127 to 127 and the code -128
    // stays unused.
    const double levels = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0;
    double scale = largest > 0.0 ? levels / largest : 0.0;
    if (!std::isfinite(scale)) {
        // So small that the step is 0 in single precision anyway.
        scale = 0.0;
    }
    // The integers are made with the double scale, while the reader multiplies by this rounded
    // single-precision inverse.
    const float step = scale > 0.0 ? static_cast<float>(1.0 / scale) : 0.0f;

    const std::uint32_t length = transform.filterLength();
    unsigned char header[kPackedTransformHeaderSize];
    storeTransformFileHead(header, '2', transform);
    storeFloat32(header + kTransformFileHeadSize, step);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    if (out.fail()) {
        throw slib::OperatingSystemErrnoException("Failed to write a transform to a file. [13]");
    }

    PackedBitWriter bitWriter(out);
    PackedBlockWriter blockWriter(bitWriter);
    std::vector<std::int32_t> integers(transform.width);
    for (const TransformFilter<double>& filter : transform.filters) {
        // The window may run past the end of the filter: with length 8, start 6 and width 4 the
        // samples come from 6, 7, 0 and 1. What lies outside the window is not stored.
        std::uint32_t index = transform.start;
        for (std::uint32_t i = 0; i < transform.width; ++i) {
            integers[i] = quantise(scale * filter[index]);
            if (++index == length) {
                index = 0;
            }
        }
        blockWriter.writePackedBlock(integers.data(), transform.width);
        if (out.fail()) {
            throw slib::OperatingSystemErrnoException("Failed to write a transform.");
        }
    }
    // Bits of an unfinished byte reach the stream only here, so its state has to be tested once
    // more afterwards.
    bitWriter.flush();
    if (out.fail()) {
        throw slib::OperatingSystemErrnoException("Failed to write a transform.");
    }
}

template <typename T>
void readPacked(std::istream& in, TimeDomainTransform<T, 1>& transform) {
    if (in.fail()) {
        throw slib::OperatingSystemErrnoException("Unable to read a transform from a stream.");
    }
    unsigned char header[kPackedTransformHeaderSize];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (in.fail()) {
        throw slib::OperatingSystemErrnoException("Failed to read a transform from a file. [5]");
    }
    if (header[0] != 't' || header[1] != 'r' || header[2] != 'n' || header[3] != '2') {
        throw slib::BadDataException("Badly formed header.");
    }
    const TransformFileShape shape = loadTransformFileHead(header, transform);
    const std::uint32_t length = shape.length;
    const float step = loadFloat32(header + kTransformFileHeadSize);
    // Every filter's block takes at least one bit (a zero leaf), two when it
    // carries a split flag.
    const std::uint64_t minimumBits =
        std::uint64_t{shape.rows} * shape.cols * (transform.width > kPackedLeafMax ? 2 : 1);
    // Rounds up to whole bytes: 2 x 3 filters of width 20 need at least 6 x 2 = 12 bits, so 2
    // bytes. The check has to precede the allocations below, whose size comes from the header.
    checkBytesLeft(in, (minimumBits + 7) / 8);

    // The loop below assigns window samples only, so everything outside the window keeps the zero
    // set here.
    makeZeroFilters(transform, shape);
    PackedBitReader bitReader(in);
    PackedBlockReader blockReader(bitReader);
    std::vector<std::int32_t> integers(transform.width);
    for (TransformFilter<T>& filter : transform.filters) {
        blockReader.readPackedBlock(integers.data(), transform.width);
        if (in.fail()) {
            throw slib::OperatingSystemErrnoException("Failed to read a transform.");
        }
        std::uint32_t index = transform.start;
        for (std::uint32_t i = 0; i < transform.width; ++i) {
            if constexpr (std::is_same_v<T, double>) {
                filter[index] = static_cast<double>(step) * integers[i];
            } else {
                // Integers from the writer stay below 2^23 in magnitude, so their conversion to
                // float is exact and only the product is rounded.
                filter[index] = step * static_cast<float>(integers[i]);
            }
            if (++index == length) {
                index = 0;
            }
        }
    }
    if (in.fail()) {
        throw slib::OperatingSystemErrnoException("Failed to read a transform from a stream.");
    }
    // The step was taken from the header unchecked. If it is infinite or NaN, the products are not
    // finite either and are refused here.
    transform.validate();
    // validate accepts a transform without filters, so that case needs its own test.
    if (transform.filters.getCount() == 0) {
        throw slib::BadDataException(
            "Unable to load a transform as the transform data seems to be empty.");
    }
}

}  // namespace

void writePackedTransform(const TimeDomainTransform<double, 1>& transform, std::ostream& out,
                          unsigned bits) {
    // Exceptions of other types, such as std::bad_alloc, pass through without the suffix.
    try {
        writePacked(transform, out, bits);
    } catch (const slib::StringException& e) {
        rethrowWithSuffix(e, kWritingContext);
    }
}

template <typename T>
void readPackedTransform(std::istream& in, TimeDomainTransform<T, 1>& transform) {
    try {
        readPacked(in, transform);
    } catch (const slib::StringException& e) {
        rethrowWithSuffix(e, kReadingContext);
    }
}

template void readPackedTransform<float>(std::istream&, TimeDomainTransform<float, 1>&);
template void readPackedTransform<double>(std::istream&, TimeDomainTransform<double, 1>&);

}  // namespace vell3::strans
