#pragma once
// The decoders of the project's own format library: for each standard layout
// and each field order 1 to 5, a high-band (max-rE) decoder and, on surround
// layouts, a low-band (velocity) decoder, with the limits each is held to.

#include <vector>

#include "libbuilder/circular_decoder.h"
#include "libbuilder/sh_decoder.h"
#include "libbuilder/standard_layouts.h"

namespace libbuilder {

inline constexpr int kMaxFieldOrder = 5;
inline constexpr double kCrossoverHz = 400.0;
inline constexpr int kCrossoverDelayAt48k = 127;    // 255 taps at 48 kHz, 2.6 ms
inline constexpr double kHighBandProbeHz = 4000.0;  // where high-band figures are read
inline constexpr double kLowBandProbeHz = 100.0;

struct OrderDesign {
    int order = 0;
    bool dualBand = false;
    CircularDecoder high;
    CircularDecoder low;  // only when dualBand
};

struct LayoutDesign {
    LayoutSpec layout;
    ImageTargets targets;
    DesignLimits limits;
    std::vector<OrderDesign> orders;  // orders 1 to kMaxFieldOrder
};

// The limits a layout's high-band design is held to (the aims for quad, 5.1
// ITU and 7.1; comparable ones for the rest).
DesignLimits limitsFor(const LayoutSpec& layout);

// Designs every layout (in parallel) and every order (each from the one
// below, so a higher order never measures worse).
std::vector<LayoutDesign> designLibrary();

// The decoder of one layout and order at a sample rate.
FirDecoder makeDecoder(const LayoutDesign& design, const OrderDesign& order, double sampleRate);

}  // namespace libbuilder
