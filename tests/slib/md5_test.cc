/*
 * Checks the MD5 code against known digests. Text goes through md5Digest, which fills a 16-byte
 * buffer the caller provides, and md5Hex turns that buffer into 32 upper-case hex digits; md5HexOf
 * does both in one call. Input is read as C text, so hashing ends at the first NUL even when a
 * std::string holds more.
 */
#include "slib/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hexOf(const std::string& text) {
    std::uint8_t digest[16];
    slib::md5Digest(text.c_str(), digest);
    return slib::md5Hex(digest);
}

TEST(Md5, Rfc1321TestSuite) {
    struct Case {
        const char* text;
        const char* hex;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexOf(c.text), c.hex) << '"' << c.text << '"';
}

// Lengths around the padding boundaries; expected digests from md5sum.
TEST(Md5, PaddingBoundaries) {
    // MD5 appends one marker byte and an 8-byte length, then fills up to 64-byte blocks. 55 bytes
    // just fit one block (55 + 1 + 8 = 64), while 56 need a second; 64 and 128 fill their blocks
    // exactly, so the padding gets a block of its own.
    struct Case {
        std::size_t length;
        const char* repeatedA;
        const char* mixed;
    };
    const Case cases[] = {
        {55, "EF1772B6DFF9A122358552954AD0DF65", "C92B107EEC160B9CCF2F649EE6CAC817"},
        {56, "3B0C8AC703F828B04C6C197006D17218", "1509FDDC85D3C20C737F988F89652C51"},
        {63, "B06521F39153D618550606BE297466D5", "7A924AA17310A9C1F19C4E9E00BC7BFF"},
        {64, "014842D480B571495A4A0363793F7367", "31956126171E5EA08AB85B5DFCDFC583"},
        {65, "C743A45E0D2E6A95CB859ADAE0248435", "6B2DCA9F235A38E2DB7D615B50C1D601"},
        {127, "020406E1D05CDC2AA287641F7AE2CC39", nullptr},
        {128, "E510683B3F5FFE4093D021808BC6FF70", nullptr},
    };
    // Unlike a run of one letter, mixed text also reveals bytes taken from the wrong position.
    // Three copies of 54 characters give 162, enough for the longest mixed case, 65.
    std::string mixedSource;
    for (int i = 0; i < 3; ++i)
        mixedSource += "The quick brown fox jumps over the lazy dog 0123456789";
    for (const auto& c : cases) {
        EXPECT_EQ(hexOf(std::string(c.length, 'a')), c.repeatedA) << c.length;
        if (c.mixed) {
            EXPECT_EQ(hexOf(mixedSource.substr(0, c.length)), c.mixed) << c.length;
        }
    }
}

TEST(Md5, StopsAtFirstNul) {
    // The explicit length 7 keeps the NUL and the tail in the string; without it the constructor
    // would stop at "abc" itself.
    const std::string withTail("abc\0def", 7);
    std::uint8_t a[16], b[16];
    slib::md5Digest(withTail.c_str(), a);
    slib::md5Digest("abc", b);
    EXPECT_EQ(slib::md5Hex(a), slib::md5Hex(b));
}

TEST(Md5, HexOfTextIsTheDigestOfItsBytesUpToTheFirstNul) {
    EXPECT_EQ(slib::md5HexOf("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(slib::md5HexOf(std::string("abc\0def", 7)), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(slib::md5HexOf(""), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5, HexIsUpperCaseAndOrdered) {
    std::uint8_t digest[16];
    // Multiples of 17 repeat one hex digit: 10 * 17 = 170 gives AA, and 15 * 17 = 255 still fits a
    // byte.
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(slib::md5Hex(digest), "00112233445566778899AABBCCDDEEFF");
}

}  // namespace
