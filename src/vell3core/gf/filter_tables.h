#pragma once
// Coefficient tables of the filter kernels for one sample rate, so that no
// filter is designed while rendering. Each table has 1025 entries indexed by
// trunc(1024 * sqrt(G)) for a stage gain G; entry i (1..1023) is designed for
// the amplitude G_i = ((i + 0.5) / 1024)^2 at the stage's reference frequency.
// The end entries are fixed: hf1 0 = (0, 0), 1024 = (1, 0); lf1 0 = (1, 0),
// 1024 = (0, 0); hf2 and lf2 0 = (0, 0, 0), 1024 = (1, 0, 0).
//
// Built once when a renderer or a reverb is made for a rate; read-only after
// that, on the render thread.

#include <array>
#include <cstdint>

namespace vell3::gf {

// First-order stage: low-pass y = c0 * x + c1 * y[-1]; the high-pass is
// x minus that low-pass.
struct FirstOrderCoefficients {
    float c0;
    float c1;
};

// Second-order stage in direct form II: w = x - a1 * w[-1] - a2 * w[-2],
// y = b0 * (w + 2 w[-1] + w[-2]) (low-pass) or b0 * (w - 2 w[-1] + w[-2])
// (high-pass).
struct SecondOrderCoefficients {
    float b0;
    float a1;
    float a2;
};

class FilterTables {
public:
    static constexpr int kEntries = 1025;

    // Builds hf1 (and hf2) for 5000 Hz, lf1 (and lf2) for 250 Hz, the second-
    // order tables only when firstOrderOnly is false, then the ramp fields.
    // `sampleRate` in Hz must be positive and finite, else
    // slib::BadParameterException.
    void prepare(double sampleRate, bool firstOrderOnly);

    // Rebuild one stage's tables and its reference field for another
    // reference frequency (Hz).
    void prepareHighStage(double referenceHz, bool firstOrderOnly, double sampleRate);
    void prepareLowStage(double referenceHz, bool firstOrderOnly, double sampleRate);

    // Table entry of a stage gain: trunc(1024 * sqrt(gain)), 0 for gains at or
    // below 0 (or not a number), 1024 for gains of 1 and above. Second-order
    // stages skip gains of 1 and above and use at most entry 1023.
    static std::int32_t entryFor(float gain) noexcept;

    std::int32_t rampBlock = 1;   // frames per ramp step: fs / 10000 rounded, at least 1
    float rampUp = 1.0f;          // factor per step upward: 2000 dB per second
    float rampDown = 1.0f;        // 1 / rampUp
    float rampFloor = 0.001f;     // -60 dB: a rising gain starts here
    float hfReference = 5000.0f;  // Hz
    float lfReference = 250.0f;   // Hz
    std::array<FirstOrderCoefficients, kEntries> hf1{};
    std::array<FirstOrderCoefficients, kEntries> lf1{};
    std::array<SecondOrderCoefficients, kEntries> hf2{};
    std::array<SecondOrderCoefficients, kEntries> lf2{};
};

}  // namespace vell3::gf
