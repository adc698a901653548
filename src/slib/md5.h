#pragma once
// MD5 digests (RFC 1321). The format librarians name cached files and notice
// changed library texts by them; the digest names and compares, it guards
// nothing.

#include <cstdint>
#include <string>

namespace slib {

// Fills digest with the MD5 digest of text's bytes up to (not including) its
// first NUL byte.
void md5Digest(const char* text, std::uint8_t digest[16]);

// The 16 digest bytes, first to last, as 32 upper-case hexadecimal digits.
std::string md5Hex(const std::uint8_t digest[16]);

// md5Hex of md5Digest of text (so also up to its first NUL byte).
std::string md5HexOf(const std::string& text);

}  // namespace slib
