#pragma once
// G.711 mu-law expansion to signed 16-bit values (0x00 -> -32124,
// 0x7F and 0xFF -> 0, 0x80 -> 32124). A constant table built at compile time;
// safe on any thread.

#include <array>
#include <cstdint>

namespace quorl {

namespace detail {

// The expansion of ITU-T G.711 with the bits inverted on the line: the
// mantissa with its implied leading one and bias of 0x84, shifted by the
// exponent, then the bias removed; this is the 14-bit value times 4.
constexpr std::int16_t expandMuLawByFormula(unsigned code) {
    const unsigned u = ~code & 0xFFu;
    const int t = static_cast<int>((((u & 0x0Fu) << 3) + 0x84u) << ((u & 0x70u) >> 4));
    return static_cast<std::int16_t>((u & 0x80u) ? 0x84 - t : t - 0x84);
}

constexpr std::array<std::int16_t, 256> makeMuLawTable() {
    std::array<std::int16_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        table[c] = expandMuLawByFormula(c);
    }
    return table;
}

}  // namespace detail

// The 256 expanded values, indexed by the stored byte.
inline constexpr std::array<std::int16_t, 256> kMuLawExpansion = detail::makeMuLawTable();

inline std::int16_t expandMuLaw(std::uint8_t code) noexcept { return kMuLawExpansion[code]; }

}  // namespace quorl
