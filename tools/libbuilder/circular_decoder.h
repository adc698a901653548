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
// vector rV (low frequencies). Energy alone cannot tell a speaker playing in
// inverted polarity from one in phase, so the figures also read the signs:
// the share of energy opposite in sign to the loudest speaker and the
// coherent sum (sum g)^2 / sum g^2, which falls below 1 (0 dB) only when
// speakers partly cancel.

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
    double energySpreadDb = 0;             // max - min of the energy, dB
    double meanAngleErrorDeg = 0;          // mean angle between rE and the target
    double maxAngleErrorDeg = 0;           // largest such angle
    double meanRe = 0;                     // mean |rE|
    double minRe = 0;                      // smallest |rE|
    double meanVelocityAngleErrorDeg = 0;  // mean angle between rV and the target
    double meanRv = 0;                     // mean |rV|
    double meanEnergy = 0;                 // mean energy (sum of squared gains)
    double maxOppositeShare = 0;           // largest share of the energy in speakers of the
                                           // opposite sign to the loudest one, 0..1
    double minCoherentDb = 0;              // smallest (sum g)^2 / sum g^2, dB
    // For a source at each main speaker's own direction: that speaker's gain,
    // dB re the loudest speaker's magnitude there (0 when it is the loudest;
    // kSilentDb when it is silent or inverted).
    std::vector<double> ownDirectionDb;
    double weakestOwnDirectionDb = 0;  // the smallest of those
};

// Floor of the own-direction figure: a speaker this far down does not play.
inline constexpr double kSilentDb = -99;

// What "a speaker plays" means: at its own direction it is no more than this
// far below the loudest speaker.
inline constexpr double kPlaysDb = -6;

// Index of the centre speaker (straight ahead, on a layout of three or more
// speakers), or -1.
int centreSpeaker(const std::vector<double>& azimuths);

// The lowest order from which a centre speaker is the loudest for a source
// straight ahead. Every order: one source, one image, and the first order
// so bounds the higher ones' figures under the same demand.
inline constexpr int kCentreLeadsFromOrder = 1;

// The lowest order from which every speaker is the loudest for a source at
// its own direction; below it a speaker need only play (kPlaysDb). Even the
// first order's three coefficients per speaker can do it on every standard
// layout, the wide 7.1's inner front pair (22.5 degrees from the centre and
// the outer front pair) included, within that layout's limits.
inline constexpr int kEveryLeadsFromOrder = 1;

// What a design must keep to; a candidate that breaks one is not taken.
struct DesignLimits {
    double maxSpreadDb = 0.5;
    double maxMeanAngleDeg = 8;
    double maxMaxAngleDeg = 25;
    double minMinRe = 0;
};

// What every decoder keeps to whatever its layout: at most this share of
// opposite-polarity energy in the high band, and a coherent sum that never
// falls below 0 dB in either band.
inline constexpr double kMaxOppositeShareHigh = 0.10;
inline constexpr double kMinCoherentDb = 0.0;

// The polarity and speaker demands on one band's figures (see the figures
// above): the opposite-polarity share (high band only), the coherent sum,
// every speaker playing, from order kCentreLeadsFromOrder the centre loudest
// for a source straight ahead, and from order kEveryLeadsFromOrder every
// speaker loudest at its own direction.
bool meetsPolarityAndSpeakerDemands(const CircleMetrics& m, Band band, int order, int centreIndex);

// Tolerances within which a figure counts as "no worse" than another's: the
// figures move by about this much between the design and the stored filters.
struct NoWorseTolerance {
    double spreadDb = 0.02;
    double angleDeg = 0.1;
    double length = 0.005;  // |rE|, |rV|
    double levelDb = 0.05;  // own-direction level
};

// True when no figure of the band in m is worse than in previous: energy
// spread, angle error (mean and largest) and mean and least |rE| in the high
// band, mean rV angle error and |rV| in the low band, and in both the weakest
// own-direction level. The polarity figures are held to their bounds at
// every order instead: chained, the incidental 0% of a low order would bar
// every higher order from a longer rE.
bool noFigureWorse(const CircleMetrics& m, const CircleMetrics& previous, Band band,
                   const NoWorseTolerance& tol = {});

// Gains of the main speakers for a source at azimuth phi (radians).
using GainFunction = std::function<void(double phi, std::vector<double>& gains)>;

CircleMetrics measureCircle(const GainFunction& gains, const std::vector<double>& azimuths,
                            const ImageTargets& targets);

bool withinLimits(const CircleMetrics& m, const DesignLimits& limits);

// Designs a decoder of the given order for speakers at the given azimuths.
// High band: several trade-offs between steady energy, a long rE and an exact
// direction are tried, from a sampling decoder and from start (the design of
// the next lower order, when given), each kept off inverted speakers and
// partial cancellation; of those within the limits, meeting the polarity and
// speaker demands and no worse than start in any figure, the one with the
// longest mean rE is taken. Low band: velocity decoders of a few sizes, taken
// the same way by the longest mean rV. start itself stays in the running, so
// with noWorseThanStart a higher order never measures worse than a lower one
// (noFigureWorse); without it, start is only a starting point.
CircularDecoder designDecoder(const std::vector<double>& azimuths, int order, Band band,
                              const CircularDecoder* start, bool noWorseThanStart,
                              const ImageTargets& targets, const DesignLimits& limits);

}  // namespace libbuilder
