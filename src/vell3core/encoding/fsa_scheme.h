#pragma once
// The acoustic model of a spherical-harmonic sound-field format of order N:
// (N + 1)^2 channels in ACN order (harmonic conventions: math/
// spherical_harmonics.h). Channel (l, m) at distance r in direction u and
// angular frequency d is the regular spherical wave
//   i^l j_l(k r) Y_lm(u),   k = d / 346.4 (speed of sound in m/s).
//
// SXML: "FSAScheme" with one attribute "Order"; no children.
// Fixed at construction; any number of threads may evaluate one scheme.

#include <cstdint>
#include <string>

#include "math/spherical_harmonics.h"
#include "vell3core/encoding/scheme.h"

namespace vell3 {

class FSAScheme : public Scheme {
public:
    // Highest order accepted when reading: a larger one would not give a
    // 32-bit channel count.
    static constexpr std::uint32_t maxOrder = 65534;

    // Highest order accepted from a library file: the largest whose channels
    // still fit a transform (31 gives 1024). A larger one could never be
    // decoded, and building its harmonics would take gigabytes and minutes.
    static constexpr std::uint32_t maxReadOrder = 31;

    // order must not exceed maxOrder (slib::BadParameterException).
    explicit FSAScheme(std::uint32_t order);
    ~FSAScheme() override;

    // "FSAScheme" with "Order".
    slib::SXMLNode* writeXml() const override;
    // A scheme of the same order.
    aspace::Acoustic* clone() const override;
    // "Order <N> FSA".
    std::string getName() const override;
    // "L=<l> M=<m>" of ACN channel i.
    std::string getChannelName(std::uint32_t channel) const override;
    // (N + 1)^2.
    std::uint32_t getChannelCount() const override;
    // One complex value per channel (even degrees real, odd degrees
    // imaginary). At the origin, or with a NaN coordinate, only channel 0 is
    // non-zero: (Y_00, 0). Boost.Math errors of the Bessel function (an
    // overflow) pass through.
    void evaluate(double x, double y, double z, double d,
                  aspace::ComplexVector& out) const override;
    // "FSA (order: <N>)".
    std::string getDescription() const override;

    const std::uint32_t order;  // N, the highest degree

private:
    hcml::RealSphericalHarmonicTable harmonics;  // (N + 1)^2 harmonics, ACN order
};

// A new scheme read from an "FSAScheme" element. "Order" is read like an
// unsigned stream extraction: leading blanks skipped, the leading decimal
// number taken, the rest ignored; text without a leading number gives order
// 0. Orders above FSAScheme::maxReadOrder (including the wrapped values of a
// negative text) throw slib::BadDataException.
FSAScheme* readFSAScheme(const slib::SXMLNode& element);

}  // namespace vell3
