#pragma once
// The settings of a four-band parametric equalizer: a low shelf, two peaks
// and a high shelf. Gains are linear amplitudes, frequencies in Hz, widths
// in octaves as a share of the centre frequency's radian frequency. Plain
// values; the owner chooses ranges and defaults.

namespace vell3::fx {

template <typename T>
struct ParametricEQParameters {
    T lowGain = 1;     // low shelf gain below lowCutoff
    T lowCutoff = 0;   // Hz
    T mid1Gain = 1;    // first peak gain at mid1Center
    T mid1Center = 0;  // Hz
    T mid1Width = 1;   // bandwidth factor, 0 .. 1
    T mid2Gain = 1;    // second peak gain at mid2Center
    T mid2Center = 0;  // Hz
    T mid2Width = 1;
    T highGain = 1;    // high shelf gain above highCutoff
    T highCutoff = 0;  // Hz
};

}  // namespace vell3::fx
