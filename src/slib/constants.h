#pragma once
// Constants of the system library shared by every subsystem. All are constant
// initialised (no code runs to build them), so they are valid before any
// static initialiser of any library runs and are never destroyed.

#include <bit>
#include <cstdint>

namespace slib {

// The quiet NaN with bit pattern 0x7FFFFFFFFFFFFFFF (sign clear, every exponent
// and mantissa bit set): what the number parsers give for "nan" and what
// documents and transform files store for "no value".
inline constexpr double notANumber = std::bit_cast<double>(std::uint64_t{0x7FFFFFFFFFFFFFFFull});

// The name by which the decoder set-up finds the DirectSound output framework.
inline constexpr char directSoundFrameworkName[] = "DirectSound";

// The identifier the DirectSound output framework reports.
inline constexpr char directSoundFrameworkId[] = "DirectSound";

// The layout word that marks a user-defined speaker layout.
inline constexpr char customLayoutWord[] = "custom";

// The square root of 3 in single precision (the reverb's diffusion matrix).
// The literal rounds to the same float as sqrtf(3.0f).
inline constexpr float squareRootOf3 = 1.7320508075688772f;

}  // namespace slib
