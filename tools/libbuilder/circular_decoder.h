#pragma once
// Horizontal decoders designed as panning functions of limited circular order,
// and the figures by which a decoder is judged over the horizontal circle.
//
// A decoder of circular order M gives speaker s, for a source at azimuth phi,
// the gain  sum_j coeff[s][j] * basis_j(phi)  with the basis
// [1, cos phi, sin phi, cos 2phi, sin 2phi, ..., cos M phi, sin M phi].
// On the horizontal plane these are exactly what the sectoral spherical
// harmonics (degree l, order +-l) of a field of order M carry, so such a
// decoder reads only those channels of the field.
//
// Figures follow Gerzon's energy vector rE (high frequencies) and velocity
// vector rV (low frequencies).

#include <functional>
#include <vector>

namespace libbuilder {

// Number of circular basis functions of order M.
inline int circularBasisSize(int order) { return 2 * order + 1; }

// Fills basis (resized to 2M+1) for azimuth phi in radians.
void circularBasis(int order, double phi, std::vector<double>& basis);

// Steps of the circle on which decoders are designed and measured (1 degree).
inline constexpr int kCircleSteps = 360;

struct CircularDecoder {
    int order = 0;
    std::vector<double> azimuths;            // main speakers, radians
    std::vector<std::vector<double>> coeff;  // [speaker][2*order+1]

    // Speaker gains (one per main speaker) for a source at azimuth phi.
    void gainsAt(double phi, std::vector<double>& gains) const;
    // The same decoder at a higher order: the extra coefficients are 0.
    CircularDecoder raisedTo(int order) const;
    // Multiplies every coefficient by factor.
    void scale(double factor);
};

// High band: steady energy and an energy vector that is long and points at the
// target (max-rE). Low band: unit pressure and a velocity vector equal to the
// target direction.
enum class Band { High, Low };

// Where the image of a source at each step of the circle should appear: the
// source direction itself on surround layouts; on a two-speaker layout the
// lateral position folded onto the speakers' arc.
struct ImageTargets {
    std::vector<double> azimuth;  // radians, one per step
    static ImageTargets sourceDirections();
    static ImageTargets foldedOntoArc(double halfArcRadians);
};

// Figures over the horizontal circle at 1 degree steps.
struct CircleMetrics {
    double energySpreadDb = 0;     // max - min of the energy, dB
    double meanAngleErrorDeg = 0;  // mean angle between rE and the target
    double maxAngleErrorDeg = 0;   // largest such angle
    double meanRe = 0;             // mean |rE|
    double minRe = 0;              // smallest |rE|
    double meanVelocityAngleErrorDeg = 0;  // mean angle between rV and the target
    double meanRv = 0;             // mean |rV|
    double meanEnergy = 0;         // mean energy (sum of squared gains)
};

// What a design must keep to; a candidate that breaks one is not taken.
struct DesignLimits {
    double maxSpreadDb = 0.5;
    double maxMeanAngleDeg = 8;
    double maxMaxAngleDeg = 25;
    double minMinRe = 0;
};

// Gains of the main speakers for a source at azimuth phi (radians).
using GainFunction = std::function<void(double phi, std::vector<double>& gains)>;

CircleMetrics measureCircle(const GainFunction& gains, const std::vector<double>& azimuths,
                            const ImageTargets& targets);

bool withinLimits(const CircleMetrics& m, const DesignLimits& limits);

// Designs a decoder of the given order for speakers at the given azimuths.
// High band: several trade-offs between steady energy and a long rE are tried,
// from a sampling decoder and from start (the design of the next lower order,
// when given); of those within the limits the one with the longest mean rE is
// taken, and start itself stays in the running, so a higher order never
// measures worse than a lower one. Low band: the better of the two starts by
// the velocity objective.
CircularDecoder designDecoder(const std::vector<double>& azimuths, int order, Band band,
                              const CircularDecoder* start, const ImageTargets& targets,
                              const DesignLimits& limits);

}  // namespace libbuilder
