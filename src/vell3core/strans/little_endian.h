/*
 * Splits and joins integers by shifting values, so every host produces the same bytes and p needs
 * no alignment. The 64-bit functions combine two 32-bit halves, low half first, and the
 * floating-point functions pass a value's bit pattern through the integer of its size.
 */
#pragma once
// Fixed-width little-endian fields of the binary transform headers, read and
// written byte by byte so that the layout does not depend on the host.

#include <cstdint>
#include <cstring>

namespace vell3::strans {

inline std::uint32_t loadLittleEndian32(const unsigned char* p) noexcept {
    // Each byte becomes unsigned 32-bit before its shift; promoted to int, a top byte of 0x80 or
    // more would reach the sign bit.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

inline void storeLittleEndian32(unsigned char* p, std::uint32_t v) noexcept {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint64_t loadLittleEndian64(const unsigned char* p) noexcept {
    return std::uint64_t{loadLittleEndian32(p)} | (std::uint64_t{loadLittleEndian32(p + 4)} << 32);
}

inline void storeLittleEndian64(unsigned char* p, std::uint64_t v) noexcept {
    storeLittleEndian32(p, static_cast<std::uint32_t>(v));
    storeLittleEndian32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline float loadFloat32(const unsigned char* p) noexcept {
    const std::uint32_t bits = loadLittleEndian32(p);
    float f;
    // Copying the bytes keeps the bit pattern without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline void storeFloat32(unsigned char* p, float f) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    storeLittleEndian32(p, bits);
}

inline double loadFloat64(const unsigned char* p) noexcept {
    const std::uint64_t bits = loadLittleEndian64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline void storeFloat64(unsigned char* p, double d) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    storeLittleEndian64(p, bits);
}

}  // namespace vell3::strans
