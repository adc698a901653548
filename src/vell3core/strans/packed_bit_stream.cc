#include "vell3core/strans/packed_bit_stream.h"

#include "slib/exceptions.h"

namespace vell3::strans {

void PackedBitWriter::writeBit(bool bit) {
    if (bit) {
        current_ = static_cast<std::uint8_t>(current_ | (1u << used_));
    }
    if (++used_ == 8) {
        out_.put(static_cast<char>(current_));
        used_ = 0;
        current_ = 0;
    }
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
        out_.put(static_cast<char>(current_));
        used_ = 0;
        current_ = 0;
    }
}

bool PackedBitReader::readBit() {
    if (left_ == 0) {
        const std::istream::int_type c = in_.get();
        if (c == std::istream::traits_type::eof()) {
            throw slib::OperatingSystemErrnoException("Failed to read a transform.");
        }
        current_ = static_cast<std::uint8_t>(c);
        left_ = 8;
    }
    const bool bit = (current_ & 1u) != 0;
    current_ = static_cast<std::uint8_t>(current_ >> 1);
    --left_;
    return bit;
}

std::uint32_t PackedBitReader::readBits(unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        value = (value << 1) | (readBit() ? 1u : 0u);
    }
    return value;
}

}  // namespace vell3::strans
