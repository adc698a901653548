#include "quorl/ima4.h"

namespace quorl {

namespace {

// The IMA ADPCM step sizes (IMA Digital Audio Focus and Technical Working
// Groups, "Recommended Practices for Enhancing Digital Audio Compatibility in
// Multimedia Systems", 1992).
constexpr std::int32_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr std::int32_t kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

std::int32_t readInt16(const std::uint8_t* p) noexcept {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

std::uint32_t readUint32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Eight samples from one word of nibbles, lowest nibble first.
void decodeWord(detail::Ima4Channel& channel, std::uint32_t word, std::int16_t* out) noexcept {
    for (int k = 0; k < 8; ++k) {
        out[k] = detail::decodeIma4Nibble(channel, (word >> (4 * k)) & 0xFu);
    }
}

}  // namespace

namespace detail {

std::int16_t decodeIma4Nibble(Ima4Channel& channel, unsigned nibble) noexcept {
    // Written without data-dependent branches: ADPCM nibbles are close to
    // random, so branches on them would be mispredicted half the time.
    std::int32_t index = channel.index;
    index = index < 0 ? 0 : index;
    index = index > 88 ? 88 : index;
    const std::int32_t step = kStepTable[index];
    const std::int32_t magnitude = 2 * static_cast<std::int32_t>(nibble & 7u) + 1;
    const std::int32_t negative = -static_cast<std::int32_t>((nibble >> 3) & 1u);  // 0 or -1
    const std::int32_t k = (magnitude ^ negative) - negative;
    // C++ division truncates toward zero, as the decoder requires.
    std::int32_t predictor = channel.predictor + step * k / 8;
    predictor = predictor > 32767 ? 32767 : predictor;
    predictor = predictor < -32768 ? -32768 : predictor;
    channel.predictor = predictor;
    channel.index = index + kIndexAdjust[nibble & 7u];
    return static_cast<std::int16_t>(predictor);
}

}  // namespace detail

void decodeIma4MonoBlock(const std::uint8_t* block, std::int16_t* out) noexcept {
    detail::Ima4Channel channel{readInt16(block), readInt16(block + 2)};
    out[0] = static_cast<std::int16_t>(channel.predictor);
    for (int w = 0; w < 8; ++w) {
        decodeWord(channel, readUint32(block + 4 + 4 * w), out + 1 + 8 * w);
    }
}

void decodeIma4StereoBlock(const std::uint8_t* block, std::int16_t* out) noexcept {
    detail::Ima4Channel first{readInt16(block), readInt16(block + 2)};
    detail::Ima4Channel second{readInt16(block + 4), readInt16(block + 6)};
    out[0] = static_cast<std::int16_t>(first.predictor);
    out[65] = static_cast<std::int16_t>(second.predictor);
    for (int g = 0; g < 8; ++g) {
        const std::uint8_t* group = block + 8 + 8 * g;
        decodeWord(first, readUint32(group), out + 1 + 8 * g);
        decodeWord(second, readUint32(group + 4), out + 66 + 8 * g);
    }
}

}  // namespace quorl
