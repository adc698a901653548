#pragma once
// The parameters of one EFX filter (low-pass, high-pass or band-pass): the
// API's filter object and the direct-path and send filters of a source. The
// kernels (filter_kernel.h) read only slope and the three gains: a low-pass
// keeps gainLF at 1 and a high-pass keeps gainHF at 1, and a stage whose gain
// is 1 is skipped.

#include <cstdint>
#include <string>

namespace vell3::gf {

struct FilterParameters {
    static constexpr std::int32_t kNull = 0;
    static constexpr std::int32_t kLowPass = 1;
    static constexpr std::int32_t kHighPass = 2;
    static constexpr std::int32_t kBandPass = 3;

    std::int32_t type = kNull;  // kNull, kLowPass, kHighPass or kBandPass
    std::int32_t slope = 0;     // 0 the context's default order, 1 first, 2 second order
    float gain = 1.0f;          // overall amplitude gain, 0..1
    float gainHF = 1.0f;        // amplitude at the high reference (5000 Hz), 0..1
    float gainLF = 1.0f;        // amplitude at the low reference (250 Hz), 0..1

    // Stores the type and resets the three gains to 1; the slope stays.
    void setType(std::int32_t newType) noexcept {
        type = newType;
        gain = 1.0f;
        gainHF = 1.0f;
        gainLF = 1.0f;
    }
};

// The API's filter record: the parameters and whether the name is deleted.
struct FilterParametersWithDeletedFlag : FilterParameters {
    bool deleted = false;
};

// Diagnostic text: "Null", "LowPass(gain=g,gainHF=h,slope=s)",
// "HighPass(gain=g,gainLF=l,slope=s)" or
// "BandPass(gain=g,gainLF=l,gainHF=h,slope=s)", floats in the default stream
// format of the classic locale. Any other type throws
// slib::IntegrityFailureException.
std::string filterParametersText(const FilterParameters& parameters);

}  // namespace vell3::gf
