/*
 * Guards the readers against sizes that a file claims but should not get. One check bounds the
 * dimensions, the other compares the promised bytes with what the stream still holds. The second
 * rests on measuring the stream by seeking, and lets the data pass when that is impossible.
 */
#include "vell3core/strans/transform_limits.h"

#include <string>

#include "slib/exceptions.h"

namespace vell3::strans {

// The total can bind before the single bounds do: 1024 x 1024 filters may have 16 samples each,
// exactly 2^24, but not 17.
void checkTransformSize(std::uint64_t rows, std::uint64_t cols, std::uint64_t filterLength) {
    // Each factor is bounded before the product is formed, so the product of
    // three 32-bit-bounded numbers cannot wrap in 64 bits.
    if (rows > kMaxTransformChannels || cols > kMaxTransformChannels ||
        filterLength > kMaxTransformFilterLength ||
        rows * cols * filterLength > kMaxTransformSamples) {
        throw slib::BadDataException("Transform is too large (" + std::to_string(rows) + " x " +
                                     std::to_string(cols) + " filters of " +
                                     std::to_string(filterLength) + " samples).");
    }
}

std::optional<std::uint64_t> bytesLeftInStream(std::istream& in) {
    // Seeking on the buffer itself leaves the stream's state flags alone.
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) {
        return std::nullopt;
    }
    const std::streampos invalid(std::streamoff(-1));
    const std::streampos here = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (here == invalid) {
        return std::nullopt;
    }
    std::streampos end = buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (end == invalid) {
        // An in-memory block refuses a seek to its very end but not to its
        // last byte.
        end = buffer->pubseekoff(-1, std::ios_base::end, std::ios_base::in);
        if (end == invalid) {
            buffer->pubseekpos(here, std::ios_base::in);
            return std::nullopt;
        }
        // Steps from the last byte to the end: in a block of 100 bytes, 99 becomes 100.
        end += 1;
    }
    buffer->pubseekpos(here, std::ios_base::in);
    // A negative difference would turn into a huge unsigned count, so it is reported as unknown.
    if (end < here) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(std::streamoff(end - here));
}

void checkBytesLeft(std::istream& in, std::uint64_t needed) {
    const std::optional<std::uint64_t> left = bytesLeftInStream(in);
    if (left && *left < needed) {
        throw slib::BadDataException("Transform file is truncated: its header promises " +
                                     std::to_string(needed) + " bytes of data but only " +
                                     std::to_string(*left) + " are left.");
    }
}

}  // namespace vell3::strans
