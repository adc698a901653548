// Designs the decoders of the project's own format library and prints their
// figures over the horizontal circle.
#include <cstdio>
#include <fstream>
#include <string>

#include "libbuilder/library_design.h"
#include "libbuilder/svg_plot.h"

using namespace libbuilder;

int main(int argc, char** argv) {
    const std::string plotDir = argc > 1 ? argv[1] : "";
    const FieldEncoder encoder = referenceEncoder();
    const std::vector<LayoutDesign> designs = designLibrary();
    std::printf("%-22s %5s %4s %10s %9s %9s %8s %8s %9s\n", "layout", "order", "band", "spread dB",
                "mean err", "max err", "mean rE", "min rE", "level dB");
    for (const LayoutDesign& d : designs)
        for (const OrderDesign& od : d.orders) {
            const FirDecoder fir = makeDecoder(d, od, 48000);
            const CircleMetrics m = measureDecoder(fir, d.layout, kHighBandProbeHz, encoder, d.targets);
            const std::vector<double> levels = speakerDirectionLevelsDb(fir, d.layout, kHighBandProbeHz, encoder, LevelMeasure::Energy);
            double lo = 1e9, hi = -1e9;
            for (double l : levels) { lo = std::min(lo, l); hi = std::max(hi, l); }
            std::printf("%-22s %5d %4s %10.3f %9.2f %9.2f %8.3f %8.3f %4.2f..%4.2f\n", d.layout.name.c_str(),
                        od.order, od.dualBand ? "dual" : "one", m.energySpreadDb, m.meanAngleErrorDeg,
                        m.maxAngleErrorDeg, m.meanRe, m.minRe, lo, hi);
            if (od.dualBand) {
                const CircleMetrics lm = measureDecoder(fir, d.layout, kLowBandProbeHz, encoder, d.targets);
                std::printf("%-22s %5s %4s %10.3f  rV mean err %6.2f  mean |rV| %.3f\n", "", "", "low",
                            lm.energySpreadDb, lm.meanVelocityAngleErrorDeg, lm.meanRv);
            }
        }
    if (!plotDir.empty())
        for (const LayoutDesign& d : designs) {
            std::string file = d.layout.name;
            for (char& c : file)
                if (c == ' ' || c == '(' || c == ')' || c == '.') c = '_';
            std::ofstream(plotDir + "/" + file + ".svg") << polarPlotSvg(d, d.orders.back(), encoder);
        }
    return 0;
}
