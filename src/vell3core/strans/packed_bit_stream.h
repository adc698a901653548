#pragma once
// Bit-level reading and writing for the packed transform form.
//
// Bits fill each byte from its least significant bit to its most significant
// bit; a byte is complete after 8 bits. Multi-bit fields are written most
// significant bit first. One writer or reader serves a whole transform: the
// stream runs on from filter to filter without byte alignment.

#include <cstdint>
#include <istream>
#include <ostream>

namespace vell3::strans {

class PackedBitWriter {
public:
    explicit PackedBitWriter(std::ostream& out) noexcept : out_(out) {}

    void writeBit(bool bit) {
        if (bit) {
            current_ = static_cast<std::uint8_t>(current_ | (1u << used_));
        }
        if (++used_ == 8) {
            putByte();
        }
    }
    // The low `count` bits of value (count <= 32), most significant first.
    void writeBits(std::uint32_t value, unsigned count);
    // `count` one bits.
    void writeOnes(std::uint64_t count);
    // Writes a partly filled byte, its unused high bits 0. Call once at the end.
    void flush();

private:
    void putByte();

    std::ostream& out_;
    unsigned used_ = 0;  // bits already placed in current_ (0 to 7)
    std::uint8_t current_ = 0;
};

class PackedBitReader {
public:
    explicit PackedBitReader(std::istream& in) noexcept : in_(in) {}

    // Fetches a new byte from the stream when the current one is used up. The
    // end of the stream throws slib::OperatingSystemErrnoException "Failed to
    // read a transform." at once: a truncated stream never yields made-up bits.
    bool readBit() {
        if (left_ == 0) {
            fetchByte();
        }
        const bool bit = (current_ & 1u) != 0;
        current_ = static_cast<std::uint8_t>(current_ >> 1);
        --left_;
        return bit;
    }
    // count (<= 32) bits, most significant first.
    std::uint32_t readBits(unsigned count);

private:
    void fetchByte();

    std::istream& in_;
    unsigned left_ = 0;  // bits of current_ not yet read
    std::uint8_t current_ = 0;
};

}  // namespace vell3::strans
