#include "quorl/mulaw.h"

#include <gtest/gtest.h>

namespace {

// G.711 in its textbook form: the complemented code gives sign, a 3-bit
// segment and a 4-bit step; the 14-bit magnitude is ((2 m + 33) << e) - 33,
// and 16-bit output is four times that.
int g711Reference(unsigned code) {
    const unsigned u = ~code & 0xFFu;
    const int sign = (u & 0x80u) ? -1 : 1;
    const int e = static_cast<int>((u >> 4) & 7u);
    const int m = static_cast<int>(u & 15u);
    return sign * 4 * (((2 * m + 33) << e) - 33);
}

TEST(MuLaw, AllCodesMatchTheG711Formula) {
    for (unsigned c = 0; c < 256; ++c) {
        EXPECT_EQ(quorl::expandMuLaw(static_cast<std::uint8_t>(c)), g711Reference(c)) << c;
    }
}

TEST(MuLaw, EndPoints) {
    EXPECT_EQ(quorl::expandMuLaw(0x00), -32124);
    EXPECT_EQ(quorl::expandMuLaw(0x80), 32124);
    EXPECT_EQ(quorl::expandMuLaw(0x7F), 0);
    EXPECT_EQ(quorl::expandMuLaw(0xFF), 0);
}

}  // namespace
