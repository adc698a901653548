// qvlibbuild: designs the decoders of the project's own format library,
// prints their figures over the horizontal circle, draws one polar plot per
// layout and writes the library.
//
//   qvlibbuild [--out LIBRARY.afl|.dfl] [--plots DIR] [--table FILE]
//   qvlibbuild --register LIBRARY
//
// --register makes LIBRARY the user's format library ("/Formats/AFL") when no
// library is set yet, as an installer would; a library already chosen stays.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/command_line.h"
#include "libbuilder/library_design.h"
#include "libbuilder/library_writer.h"
#include "libbuilder/svg_plot.h"
#include "slib/registry_store.h"

using namespace libbuilder;

namespace {

// Replaces each space, bracket and dot one for one, so "Surround 5.1 (ITU)" becomes
// "Surround_5_1__ITU_.svg". Layout names that differ only in these characters would share one
// file, the later plot overwriting the earlier.
std::string plotFileName(const std::string& layoutName) {
    std::string file;
    for (char c : layoutName)
        file += (c == ' ' || c == '(' || c == ')' || c == '.') ? '_' : c;
    return file + ".svg";
}

// Share of energy as a percentage, coherent sum and own-direction level as
// dB; the polarity columns are read from the signed gains.
std::string polarityColumns(const CircleMetrics& m) {
    char buf[64];
    // Adding 0.0 turns a negative zero into a positive one, so the column doesn't show "-0.00".
    std::snprintf(buf, sizeof buf, " %6.1f %7.2f %7.2f", 100 * m.maxOppositeShare, m.minCoherentDb,
                  m.weakestOwnDirectionDb + 0.0);
    return buf;
}

// Gives one row per order of each layout and a second, "low" row beneath it for dual-band orders.
// A row is put together from three pieces, and only the last ends in a newline. The pieces share
// one buffer, so each has to be streamed out before the next is formatted.
std::string figuresTable(const std::vector<LayoutDesign>& designs, const FieldEncoder& encoder) {
    std::ostringstream out;
    char line[256];
    std::snprintf(line, sizeof line, "%-21s %5s %4s %9s %8s %8s %7s %7s %6s %7s %7s %13s\n",
                  "layout", "order", "band", "spread dB", "mean err", "max err", "mean rE",
                  "min rE", "opp %", "coh dB", "own dB", "level dB");
    out << line;
    for (const LayoutDesign& d : designs)
        for (const OrderDesign& od : d.orders) {
            // The figures describe the finished filters at 48 kHz; decoders for other rates are
            // not measured here.
            const FirDecoder fir = makeDecoder(d, od, 48000);
            const CircleMetrics m =
                measureDecoder(fir, d.layout, kHighBandProbeHz, encoder, d.targets);
            // The bounds start crossed, so the first ordinary level replaces both.
            double lo = 1e9, hi = -1e9;
            for (double l : speakerDirectionLevelsDb(fir, d.layout, kHighBandProbeHz, encoder,
                                                     LevelMeasure::Energy)) {
                lo = std::min(lo, l);
                hi = std::max(hi, l);
            }
            std::snprintf(line, sizeof line, "%-21s %5d %4s %9.3f %8.2f %8.2f %7.3f %7.3f",
                          d.layout.name.c_str(), od.order, od.dualBand ? "high" : "all",
                          m.energySpreadDb, m.meanAngleErrorDeg, m.maxAngleErrorDeg, m.meanRe,
                          m.minRe);
            out << line << polarityColumns(m);
            std::snprintf(line, sizeof line, " %6.2f..%5.2f\n", lo + 0.0, hi + 0.0);
            out << line;
            if (od.dualBand) {
                const CircleMetrics lm =
                    measureDecoder(fir, d.layout, kLowBandProbeHz, encoder, d.targets);
                // The low row keeps the header's column widths but changes some meanings: the "max
                // err" column stays blank, the text |rV| fills "mean rE", and the mean |rV| itself
                // lands under "min rE". The legend below explains this, so both must change
                // together.
                std::snprintf(line, sizeof line, "%-21s %5s %4s %9.3f %8.2f %8s %7s %7.3f", "", "",
                              "low", lm.energySpreadDb, lm.meanVelocityAngleErrorDeg, "", "|rV|",
                              lm.meanRv);
                out << line << polarityColumns(lm);
                // A ratio of energies takes 10 log10, not 20: equal bands print +0.00, and a low
                // band with twice the energy prints +3.01.
                std::snprintf(line, sizeof line, "  E %+5.2f\n",
                              10 * std::log10(lm.meanEnergy / m.meanEnergy) + 0.0);
                out << line;
            }
        }
    out << "Figures at 4 kHz (high band; 'all' = single band) and 100 Hz (low band), sources on the horizontal\n"
           "circle at 1 degree steps. Angles between rE (rV) and the source; on two-speaker layouts the target is\n"
           "the source's lateral position folded onto the speakers' arc. Low rows: 'mean err' is rV's and the\n"
           "next figure the mean |rV|. opp %: the largest share of the energy in speakers opposite in sign to\n"
           "the loudest one; coh dB: the smallest coherent sum (sum g)^2 / sum g^2; own dB: for a source at\n"
           "each main speaker's direction, the weakest such speaker's gain re the loudest speaker there (0:\n"
           "every speaker leads at its own direction; -99: one is silent or inverted). Level: a source at each\n"
           "main speaker's direction, dB re the centre speaker's dialogue level sqrt(4 pi) N^(1/4); E: the low\n"
           "band's mean energy over the circle, dB re the high band's.\n";
    return out.str();
}

// The setting is read first and written only when it is empty. An existing value counts as success
// even if it differs from path, so running the registration again returns 0. The path is stored
// exactly as given.
int registerLibrary(const std::string& path) {
    const slib::RegistryStore store("Corvane", 1);
    const std::string current = store.read("/Formats/AFL", "");
    if (!current.empty()) {
        std::printf("Format library already set: %s\n", current.c_str());
        return 0;
    }
    if (!store.write("/Formats/AFL", path)) {
        std::fprintf(stderr,
                     "qvlibbuild: the format library path could not be stored in the settings.\n");
        return 1;
    }
    std::printf("Format library set to %s\n", path.c_str());
    return 0;
}

const char* const kUsage =
    "usage: qvlibbuild [--out LIBRARY.afl|.dfl] [--plots DIR] [--table FILE]\n"
    "       qvlibbuild --register LIBRARY\n"
    "\n"
    "  Designs the decoders of the project's format library and writes it (--out),\n"
    "  one polar plot per layout (--plots) and the decoders' figures (--table).\n"
    "  --register makes LIBRARY the user's format library when none is set.\n";

}  // namespace

int main(int argc, char** argv) {
    std::string out, plots, table;
    // Help is looked for in all arguments before anything is parsed, so it wins even over a wrong
    // command line or --register.
    for (int i = 1; i < argc; ++i) {
        if (qvtools::asksForHelp(argv[i]))
            return qvtools::showHelp(kUsage);
    }
    // Registration is recognised only as the first argument and can't be combined with the other
    // options; in an option's place further on, the loop below refuses it.
    if (argc >= 2 && std::strcmp(argv[1], "--register") == 0) {
        if (argc != 3)
            return qvtools::refuseUsage("qvlibbuild", "--register takes one LIBRARY", kUsage);
        try {
            return registerLibrary(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qvlibbuild: %s\n", e.what());
            return 1;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Points at the string the option fills, or at nothing for unknown text. An option given
        // twice keeps its last value.
        std::string* value = a == "--out"     ? &out
                             : a == "--plots" ? &plots
                             : a == "--table" ? &table
                                              : nullptr;
        if (value == nullptr && qvtools::looksLikeOption(a))
            return qvtools::refuseOption("qvlibbuild", a, kUsage);
        if (value == nullptr)
            return qvtools::refuseUsage("qvlibbuild", "unexpected operand '" + a + "'", kUsage);
        // Without this check the step to the next argument would run past the end of the list.
        // Whatever follows is taken as the value, even text that starts with dashes.
        if (i + 1 == argc)
            return qvtools::refuseUsage("qvlibbuild", "'" + a + "' needs a value", kUsage);
        *value = argv[++i];
    }
    try {
        // The designs and all figures are computed before any output is opened, so an exception up
        // to that point leaves existing files untouched.
        const FieldEncoder encoder = referenceEncoder();
        const std::vector<LayoutDesign> designs = designLibrary();
        const std::string figures = figuresTable(designs, encoder);
        if (table.empty())
            std::cout << figures;
        else
            std::ofstream(table) << figures;
        // The plot shows the last entry of the layout's order list, so each design needs at least
        // one order. The directory must already exist, because a file stream does not create it.
        if (!plots.empty())
            for (const LayoutDesign& d : designs)
                std::ofstream(plots + "/" + plotFileName(d.layout.name))
                    << polarPlotSvg(d, d.orders.back(), encoder);
        // Without --out no library is written, which lets the figures be inspected on their own.
        if (!out.empty())
            writeLibrary(designs, out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvlibbuild: %s\n", e.what());
        return 1;
    }
    return 0;
}
