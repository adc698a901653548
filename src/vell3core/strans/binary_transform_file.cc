/*
 * Writes and reads the fixed head followed by one sample window per filter, each unrolled from
 * index start through a byte buffer that is reused for all filters. The writer takes double
 * samples and narrows them when asked; the reader converts either stored size to T. The reader
 * settles the head and the remaining byte count before it sizes the filters, and validates the
 * finished transform last.
 */
#include "vell3core/strans/binary_transform_file.h"

#include <vector>

#include "slib/exceptions.h"
#include "vell3core/strans/little_endian.h"
#include "vell3core/strans/transform_file_head.h"
#include "vell3core/strans/transform_limits.h"

namespace vell3::strans {

// The shared head alone; the samples follow.
static_assert(kBinaryTransformHeaderSize == kTransformFileHeadSize);

void writeBinaryTransform(const TimeDomainTransform<double, 1>& transform, std::ostream& out,
                          unsigned sampleSize) {
    // Runs before the first byte goes out, so that an invalid transform leaves no partial file.
    transform.validate();
    const std::uint32_t length = transform.filterLength();
    unsigned char header[kBinaryTransformHeaderSize];
    storeTransformFileHead(header, sampleSize == 4 ? '4' : '8', transform);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    if (out.fail()) {
        throw slib::OperatingSystemErrnoException("Failed to write a transform to a file. [13]");
    }

    // Any sampleSize other than 4 counts as 8, the same choice as for the head's tag digit, so tag
    // and data agree.
    const unsigned size = sampleSize == 4 ? 4 : 8;
    std::vector<unsigned char> window(std::size_t{transform.width} * size);
    for (const TransformFilter<double>& filter : transform.filters) {
        std::uint32_t index = transform.start;
        for (std::uint32_t i = 0; i < transform.width; ++i) {
            unsigned char* p = window.data() + std::size_t{i} * size;
            if (size == 4) {
                storeFloat32(p, static_cast<float>(filter[index]));
            } else {
                storeFloat64(p, filter[index]);
            }
            // The window wraps at the filter's end: length 8, start 6 and width 4 visit 6, 7, 0,
            // 1.
            if (++index == length) {
                index = 0;
            }
        }
        out.write(reinterpret_cast<const char*>(window.data()),
                  static_cast<std::streamsize>(window.size()));
        if (out.fail()) {
            throw slib::OperatingSystemErrnoException(
                "Failed to write a transform to a file. [14]");
        }
    }
}

template <typename T>
void readBinaryTransform(std::istream& in, TimeDomainTransform<T, 1>& transform) {
    if (in.fail()) {
        throw slib::OperatingSystemErrnoException("Unable to read a transform from a stream.");
    }
    unsigned char header[kBinaryTransformHeaderSize];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (in.fail()) {
        throw slib::OperatingSystemErrnoException("Failed to read a transform from a file. [5]");
    }
    if (header[0] != 't' || header[1] != 'r' || header[2] != 'n') {
        throw slib::BadDataException("Badly formed header.");
    }
    unsigned size;
    if (header[3] == '4') {
        size = 4;
    } else if (header[3] == '8') {
        size = 8;
    } else {
        throw slib::BadDataException(
            "This binary transform file is not in a form that this program understands.");
    }
    const TransformFileShape shape = loadTransformFileHead(header, transform);
    const std::uint32_t length = shape.length;
    // Widened to 64 bits before multiplying: a width of 2^29 with 8-byte samples makes 2^32 bytes,
    // which would be 0 in 32 bits.
    const std::uint64_t filterBytes = std::uint64_t{transform.width} * size;
    checkBytesLeft(in, std::uint64_t{shape.rows} * shape.cols * filterBytes);

    // The loop below assigns window samples only, so the zeros made here are the final values of
    // all others.
    makeZeroFilters(transform, shape);
    std::vector<unsigned char> window(filterBytes);
    for (TransformFilter<T>& filter : transform.filters) {
        in.read(reinterpret_cast<char*>(window.data()), static_cast<std::streamsize>(filterBytes));
        if (in.fail()) {
            throw slib::OperatingSystemErrnoException(
                "Failed to read a transform from a file. [6]");
        }
        std::uint32_t index = transform.start;
        for (std::uint32_t i = 0; i < transform.width; ++i) {
            const unsigned char* p = window.data() + std::size_t{i} * size;
            filter[index] =
                size == 4 ? static_cast<T>(loadFloat32(p)) : static_cast<T>(loadFloat64(p));
            if (++index == length) {
                index = 0;
            }
        }
    }
    if (in.fail()) {
        throw slib::OperatingSystemErrnoException("Failed to read a transform from a stream.");
    }
    transform.validate();
    // A transform without filters skips the read loop entirely and is refused here.
    if (transform.filters.getCount() == 0) {
        throw slib::BadDataException(
            "Unable to load a transform as the transform file seems to be empty.");
    }
}

// The template's body is in this file and the header declares these two instantiations extern, so
// other files link against them.
template void readBinaryTransform<float>(std::istream&, TimeDomainTransform<float, 1>&);
template void readBinaryTransform<double>(std::istream&, TimeDomainTransform<double, 1>&);

}  // namespace vell3::strans
