#pragma once
// Bounds on transforms read from files. Transform files come from libraries
// that any user may hand to the driver, so every size in them is checked
// before anything is allocated. The bounds are far above any real decoding
// transform (tens of channels, filters of a few thousand taps) and keep the
// memory a file can make us claim to a few hundred megabytes.

#include <cstdint>
#include <istream>
#include <optional>

namespace vell3::strans {

// Rows (input channels) and columns (output channels) each.
inline constexpr std::uint32_t kMaxTransformChannels = 1024;
// Samples per filter.
inline constexpr std::uint32_t kMaxTransformFilterLength = std::uint32_t{1} << 24;
// rows x columns x filter length over the whole transform.
inline constexpr std::uint64_t kMaxTransformSamples = std::uint64_t{1} << 24;

// Throws slib::BadDataException "Transform is too large ..." when a dimension
// or the total sample count exceeds the bounds above.
void checkTransformSize(std::uint64_t rows, std::uint64_t cols, std::uint64_t filterLength);

// The number of bytes between the read position and the end of the stream,
// when the stream can tell (files, string streams, memory blocks); nothing
// otherwise. The read position and the stream state are left as they were.
std::optional<std::uint64_t> bytesLeftInStream(std::istream& in);

// Throws slib::BadDataException "Transform file is truncated ..." when the
// stream can tell that fewer than `needed` bytes are left.
void checkBytesLeft(std::istream& in, std::uint64_t needed);

}  // namespace vell3::strans
