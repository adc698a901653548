/*
 * Draws a decoder's high-band speaker gains over the horizontal circle as an SVG text. One pass
 * over the source directions collects each speaker's curve, cut where its sign changes, along with
 * the total energy curve; the drawing is then written from back to front: rings, speaker curves
 * with their labels, energy, captions. All radii are relative to decoderLevel, so layouts with
 * different speaker counts can be compared.
 */
#include "libbuilder/svg_plot.h"

#include <cmath>
#include <cstdio>

namespace libbuilder {

namespace {

// The rings and the picture size are written as literal numbers further down and must be changed
// together with this centre.
constexpr double kCentre = 280;
constexpr double kRadius = 200;

// Colours repeat after eight speakers; the modulo in the drawing loop has to match this length.
const char* const kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"};

struct Point {
    double x, y;
};

// Screen position of a polar point: azimuth 0 (front) points up, left is left.
Point polar(double azimuth, double r) {
    // Both terms are subtracted because screen y grows downwards and left is the smaller x:
    // azimuth 90 degrees at radius 200 lands at (80, 280).
    return {kCentre - r * std::sin(azimuth), kCentre - r * std::cos(azimuth)};
}

std::string coords(Point p) {
    char buf[48];
    // The trailing space separates the points once they are joined into a list.
    std::snprintf(buf, sizeof buf, "%.1f,%.1f ", p.x, p.y);
    return buf;
}

// The last point is kept apart from the joined text so that the next run can start from it.
struct SignedRun {
    bool negative;
    std::string points;
    std::string lastPoint;
};

std::string escape(const std::string& s) {
    std::string out;
    // Working character by character keeps the ampersands of inserted entities from being escaped
    // again. Quotes pass unchanged, so the result suits element text, not attribute values.
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string polarPlotSvg(const LayoutDesign& design, const OrderDesign& od,
                         const FieldEncoder& encoder) {
    const std::vector<double> az = mainSpeakerAzimuths(design.layout);
    const double k = decoderLevel(static_cast<int>(az.size()));
    // The high band is what the matrix of the high-band design gives.
    const GainMatrix high = fieldMatrix(od.high, od.order, design.layout);
    // Entry i here and entry i of the azimuths mean the same speaker, which the labels rely on.
    std::vector<int> cols;
    for (size_t s = 0; s < design.layout.speakers.size(); ++s)
        if (!design.layout.speakers[s].bass)
            cols.push_back(static_cast<int>(s));

    // Each speaker's curve is cut into runs of one sign, so that the lobes
    // where it plays inverted can be drawn apart from the in-phase ones.
    std::vector<std::vector<SignedRun>> speakerRuns(cols.size());
    std::string energyLine;
    // The last step repeats the front direction, which closes the curves.
    for (int step = 0; step <= kCircleSteps; ++step) {
        const double phi = 2 * M_PI * step / kCircleSteps;
        float field[36];
        encoder(std::cos(phi), std::sin(phi), 0.0, field);
        double e = 0;
        for (size_t i = 0; i < cols.size(); ++i) {
            double g = 0;
            for (int r = 0; r < high.rows; ++r)
                g += field[r] * high.at(r, cols[i]);
            e += g * g;
            // The radius shows the size of the gain without its sign: a gain of k reaches the
            // outer ring at 200, half of k the ring at 100. Larger gains run beyond the rings.
            const std::string point = coords(polar(phi, kRadius * std::fabs(g) / k));
            std::vector<SignedRun>& runs = speakerRuns[i];
            const bool negative = g < 0;
            // For gains 0.2, 0.1 and -0.1 the first run holds points one and two, and the second
            // holds points two and three. A gain of exactly zero counts as positive.
            if (runs.empty() || runs.back().negative != negative) {
                // The new run starts where the last one ended, so the curve stays joined.
                runs.push_back({negative, runs.empty() ? std::string() : runs.back().lastPoint,
                                std::string()});
            }
            runs.back().points += point;
            runs.back().lastPoint = point;
        }
        energyLine += coords(polar(phi, kRadius * std::sqrt(e) / k));
    }

    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"560\" height=\"600\" "
        "font-family=\"sans-serif\" font-size=\"12\">\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    // The rings stand at 50, 100, 150 and 200, a quarter of k apart.
    for (int ring = 1; ring <= 4; ++ring)
        svg += "<circle cx=\"280\" cy=\"280\" r=\"" +
               std::to_string(static_cast<int>(kRadius * ring / 4)) +
               "\" fill=\"none\" stroke=\"#ccc\"/>\n";
    for (size_t i = 0; i < cols.size(); ++i) {
        const char* colour = kColours[i % 8];
        for (const SignedRun& run : speakerRuns[i]) {
            // Inverted lobes: the speaker's colour, lighter and dotted.
            const std::string style = run.negative
                                          ? "\" stroke-width=\"1.5\" stroke-opacity=\"0.45\" "
                                            "stroke-dasharray=\"3,3\" points=\""
                                          : "\" stroke-width=\"1.5\" points=\"";
            svg += std::string("<polyline fill=\"none\" stroke=\"") + colour + style + run.points +
                   "\"/>\n";
        }
        const Point label = polar(az[i], kRadius + 20);
        char pos[64];
        // SVG places text by its baseline, so the 4 units downwards roughly centre the label on
        // its direction.
        std::snprintf(pos, sizeof pos, "x=\"%.1f\" y=\"%.1f\"", label.x, label.y + 4);
        svg += std::string("<text ") + pos + " fill=\"" + colour + "\" text-anchor=\"middle\">" +
               escape(design.layout.speakers[static_cast<size_t>(cols[i])].label) + "</text>\n";
    }
    // Later elements are painted over earlier ones, so the energy curve stays visible on top of
    // the speaker curves.
    svg +=
        "<polyline fill=\"none\" stroke=\"black\" stroke-width=\"2\" stroke-dasharray=\"6,3\" points=\"" +
        energyLine + "\"/>\n";
    svg +=
        "<text x=\"10\" y=\"570\">" + escape(design.layout.name) + ", order " +
        std::to_string(od.order) +
        ", high band: |gain|/k per speaker (colours), root energy/k (dashed black)</text>\n"
        "<text x=\"10\" y=\"588\">Pale dotted lobes: the speaker plays in inverted polarity there.</text>\n</svg>\n";
    return svg;
}

}  // namespace libbuilder
