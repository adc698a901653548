#include "vell3core/strans/packed_bit_stream.h"

#include "slib/exceptions.h"

namespace vell3::strans {

void PackedBitWriter::putByte() {
    // Straight to the buffer: a formatted put per byte costs more than the
    // coding itself. A refused byte marks the stream bad like put would.
    std::streambuf* buffer = out_.rdbuf();
    if (buffer == nullptr ||
        buffer->sputc(static_cast<char>(current_)) == std::ostream::traits_type::eof()) {
        out_.setstate(std::ios_base::badbit);
    }
    used_ = 0;
    current_ = 0;
}

void PackedBitWriter::writeBits(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
        writeBit(((value >> i) & 1u) != 0);
    }
}

void PackedBitWriter::writeOnes(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        writeBit(true);
    }
}

void PackedBitWriter::flush() {
    if (used_ != 0) {
        putByte();
    }
}

void PackedBitReader::fetchByte() {
    // Straight from the buffer, like the writer; the end of the data marks the
    // stream as a failed get would.
    std::streambuf* buffer = in_.rdbuf();
    const std::istream::int_type c =
        buffer != nullptr && in_.good() ? buffer->sbumpc() : std::istream::traits_type::eof();
    if (c == std::istream::traits_type::eof()) {
        in_.setstate(std::ios_base::eofbit | std::ios_base::failbit);
        throw slib::OperatingSystemErrnoException("Failed to read a transform.");
    }
    current_ = static_cast<std::uint8_t>(c);
    left_ = 8;
}

std::uint32_t PackedBitReader::readBits(unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        value = (value << 1) | (readBit() ? 1u : 0u);
    }
    return value;
}

}  // namespace vell3::strans
