#include "vell3core/gf/filter_tables.h"

#include <cmath>

#include "slib/exceptions.h"

namespace vell3::gf {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2 = 1.41421356237309504880;

void checkRate(double sampleRate) {
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        throw slib::BadParameterException("A filter sample rate must be positive and finite.");
    }
}

double designGain(int entry) {
    const double root = (entry + 0.5) / 1024.0;
    return root * root;
}

// The one-pole low-pass y = (1 - a) x + a y[-1] with amplitude G at the
// frequency whose cosine is c (solving (1 - a)^2 / (1 - 2ac + a^2) = G^2).
double lowPassPole(double G, double c) {
    const double G2 = G * G;
    return (1.0 - c * G2 - G * std::sqrt(G2 * (c * c - 1.0) + 2.0 * (1.0 - c))) / (1.0 - G2);
}

// The one-pole high-pass v (1 - z^-1) / (1 - v z^-1) with amplitude G at the
// frequency whose cosine is c. The quotient form has 0 / 0 where
// G^2 = 2 - 2c; there the equal quotient of the other root pair is used.
double highPassPole(double G, double c) {
    const double G2 = G * G;
    const double root = G * std::sqrt(G2 * (c * c - 1.0) + 2.0 * (1.0 - c));
    const double denominator = 2.0 - 2.0 * c - G2;
    const double other = c * G2 + root;
    if (std::fabs(denominator) >= std::fabs(other)) {
        return (root - c * G2) / denominator;
    }
    return G2 / other;
}

// Butterworth sections without pre-warping; above G = 0.97 the cut-off is
// pushed out further so that the entries approach the unity end smoothly.
// The lowest entries at high rates put both poles within a few float steps
// of z = 1, where rounding a1 and a2 alone can leave 1 + a1 + a2 <= 0 (a pole
// on or outside the unit circle: the state grows without bound). The rounded
// a1 is moved towards 0 until the sum is positive, and the low-pass takes b0
// from the rounded denominator so that its DC gain stays exactly 1.
SecondOrderCoefficients butterworth(double cutoffHz, double sampleRate, bool lowPass) {
    const double K = kPi * cutoffHz / sampleRate;
    const double r = 1.0 / (1.0 + kSqrt2 * K + K * K);
    float a1 = static_cast<float>((2.0 * K * K - 2.0) * r);
    const float a2 = static_cast<float>((K * K - kSqrt2 * K + 1.0) * r);
    double dcDenominator = 1.0 + static_cast<double>(a1) + static_cast<double>(a2);
    while (!(dcDenominator > 0.0)) {
        a1 = std::nextafter(a1, 0.0f);
        dcDenominator = 1.0 + static_cast<double>(a1) + static_cast<double>(a2);
    }
    const double b0 = lowPass ? dcDenominator / 4.0 : r;
    return {static_cast<float>(b0), a1, a2};
}

// (1 - pole, pole) with the first float taken from the rounded pole, so the
// pair sums to 1 exactly (for poles from 1/2 to 1) and the low-pass keeps a DC
// gain of 1 even where the pole lies within a few float steps of 1.
FirstOrderCoefficients complementaryPair(double pole) {
    const float rounded = static_cast<float>(pole);
    return {static_cast<float>(1.0 - static_cast<double>(rounded)), rounded};
}

double cutoffShift(double G) {
    const double q = (1.0 - G) * 100.0 / 3.0;
    return q < 1.0 ? 0.8 * q + 0.2 : 1.0;
}

}  // namespace

void FilterTables::prepare(double sampleRate, bool firstOrderOnly) {
    checkRate(sampleRate);
    prepareHighStage(5000.0, firstOrderOnly, sampleRate);
    prepareLowStage(250.0, firstOrderOnly, sampleRate);
    const double block = std::floor(sampleRate / 10000.0 + 0.5);
    rampBlock = block < 1.0 ? 1 : block > 1e6 ? 1000000 : static_cast<std::int32_t>(block);
    // 1e10 per second in amplitude: 200 dB per 0.1 s, 2000 dB per second.
    rampUp = static_cast<float>(std::pow(10.0, 10.0 * 10.0 * rampBlock / sampleRate));
    rampDown = 1.0f / rampUp;
    rampFloor = 0.001f;
}

void FilterTables::prepareHighStage(double referenceHz, bool firstOrderOnly, double sampleRate) {
    checkRate(sampleRate);
    hfReference = static_cast<float>(referenceHz);
    const double c = std::cos(2.0 * kPi * referenceHz / sampleRate);
    hf1[0] = {0.0f, 0.0f};
    hf1[1024] = {1.0f, 0.0f};
    for (int i = 1; i < 1024; ++i) {
        hf1[i] = complementaryPair(lowPassPole(designGain(i), c));
    }
    if (firstOrderOnly) {
        return;
    }
    hf2[0] = {0.0f, 0.0f, 0.0f};
    hf2[1024] = {1.0f, 0.0f, 0.0f};
    for (int i = 1; i < 1024; ++i) {
        const double G = designGain(i);
        const double F = std::pow(1.0 / (G * G) - 1.0, 0.25);
        hf2[i] = butterworth(referenceHz / F / cutoffShift(G), sampleRate, true);
    }
}

void FilterTables::prepareLowStage(double referenceHz, bool firstOrderOnly, double sampleRate) {
    checkRate(sampleRate);
    lfReference = static_cast<float>(referenceHz);
    const double c = std::cos(2.0 * kPi * referenceHz / sampleRate);
    lf1[0] = {1.0f, 0.0f};
    lf1[1024] = {0.0f, 0.0f};
    for (int i = 1; i < 1024; ++i) {
        lf1[i] = complementaryPair(highPassPole(designGain(i), c));
    }
    if (firstOrderOnly) {
        return;
    }
    lf2[0] = {0.0f, 0.0f, 0.0f};
    lf2[1024] = {1.0f, 0.0f, 0.0f};
    for (int i = 1; i < 1024; ++i) {
        const double G = designGain(i);
        const double F = std::pow(1.0 / (G * G) - 1.0, 0.25);
        lf2[i] = butterworth(referenceHz * F * cutoffShift(G), sampleRate, false);
    }
}

std::int32_t FilterTables::entryFor(float gain) noexcept {
    const float scaled = 1024.0f * std::sqrt(gain);
    if (!(scaled > 0.0f)) {
        return 0;  // also not-a-number (negative gains give a NaN root)
    }
    if (scaled >= 1024.0f) {
        return 1024;
    }
    return static_cast<std::int32_t>(scaled);
}

}  // namespace vell3::gf
