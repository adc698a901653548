/*
 * Works out the decoders for each standard layout and turns a finished design into filters.
 * Layouts are designed on separate threads, while the orders within a layout run one after
 * another, since each is seeded with the result of the order below. Levels are set only after that
 * seed is copied. makeDecoder then builds filters from the stored coefficients for whatever sample
 * rate is asked.
 */
#include "libbuilder/library_design.h"

#include <cmath>
#include <thread>

namespace libbuilder {

namespace {

bool isSurround(const LayoutSpec& l) { return mainSpeakerAzimuths(l).size() >= 4; }

// A lone speaker plays the omnidirectional component.
CircularDecoder omniDecoder(const std::vector<double>& az, int order) {
    CircularDecoder d;
    d.order = order;
    d.azimuths = az;
    // Only the constant basis function has weight, so the gain is 1 at every azimuth: order 2
    // gives the row 1, 0, 0, 0, 0.
    d.coeff.assign(az.size(),
                   std::vector<double>(static_cast<size_t>(circularBasisSize(order)), 0.0));
    for (auto& row : d.coeff)
        row[0] = 1.0;
    return d;
}

LayoutDesign designLayout(const LayoutSpec& layout) {
    LayoutDesign out;
    out.layout = layout;
    const std::vector<double> az = mainSpeakerAzimuths(layout);
    // Only the first speaker's angle is read, so a pair must stand symmetrically: +30 and -30
    // degrees give a half arc of 30.
    out.targets = az.size() == 2 ? ImageTargets::foldedOntoArc(std::fabs(az[0]))
                                 : ImageTargets::sourceDirections();
    out.limits = limitsFor(layout);
    const bool dual = isSurround(layout);
    CircularDecoder prevHigh, prevLow;
    for (int order = 1; order <= kMaxFieldOrder; ++order) {
        OrderDesign od;
        od.order = order;
        od.dualBand = dual;
        if (az.size() == 1) {
            od.high = omniDecoder(az, order);
        } else {
            // Each order starts from the one below and measures no worse.
            const bool chained = order > 1;
            od.high = designDecoder(az, order, Band::High, chained ? &prevHigh : nullptr, chained,
                                    out.targets, out.limits);
            if (dual)
                od.low = designDecoder(az, order, Band::Low, chained ? &prevLow : nullptr, chained,
                                       out.targets, out.limits);
        }
        // Copied before the level changes below, so the next order is compared with the designer's
        // own output.
        prevHigh = od.high;
        prevLow = od.low;
        normaliseLevel(od.high, LevelMeasure::Energy);
        // The high band must be normalised first, because its mean energy is the reference here.
        if (dual)
            matchMeanEnergy(od.low, od.high);
        out.orders.push_back(od);
    }
    return out;
}

}  // namespace

DesignLimits limitsFor(const LayoutSpec& layout) {
    switch (layout.family) {
    case 5:
        // In order: energy spread in dB, mean and largest angle error in degrees, least rE length.
        return {0.1, 8, 25, 0.707};  // quad
    case 6:
        return {0.5, 5, 15, 0};  // 5.1 with back surrounds
    case 7:
        return {0.5, 8, 25, 0};  // 5.1 ITU
    case 8:
        return {0.2, 2.5, 5, 0};  // 7.1
    case 9:
        return {0.2, 5, 10, 0};  // 7.1 wide
    default:
        return {1.0, 90, 180, 0};  // one or two speakers: energy only
    }
}

std::vector<LayoutDesign> designLibrary() {
    const std::vector<LayoutSpec>& layouts = standardLayouts();
    std::vector<LayoutDesign> designs(layouts.size());
    std::vector<std::thread> workers;
    // Each thread writes only its own element of a vector already at full size, so no lock is
    // needed; i is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < layouts.size(); ++i)
        workers.emplace_back([&, i] { designs[i] = designLayout(layouts[i]); });
    for (std::thread& t : workers)
        t.join();
    return designs;
}

FirDecoder makeDecoder(const LayoutDesign& design, const OrderDesign& od, double sampleRate) {
    const GainMatrix high = fieldMatrix(od.high, od.order, design.layout);
    // The flag alone decides, so a copy of a dual-band design with it cleared yields the high band
    // by itself.
    if (!od.dualBand)
        return gainDecoder(high, sampleRate);
    const GainMatrix low = fieldMatrix(od.low, od.order, design.layout);
    return dualBandDecoder(low, high, sampleRate, kCrossoverHz, kCrossoverDelayAt48k);
}

}  // namespace libbuilder
