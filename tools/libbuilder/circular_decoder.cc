#include "libbuilder/circular_decoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

namespace libbuilder {

namespace {

double wrapAngle(double a) {
    while (a > M_PI)
        a -= 2 * M_PI;
    while (a < -M_PI)
        a += 2 * M_PI;
    return a;
}

double stepAzimuth(int step) { return 2 * M_PI * step / kCircleSteps; }

// What the design minimises, averaged over the circle, with r = rE (high) or
// the pressure-normalised velocity (low) and t the target direction:
//   high: wEnergy (ln E)^2 + wAlong (1 - r.t)^2 + wAcross (r x t)^2
//   low:  (P - 1)^2 + wAlong |V - t|^2 + wSize E
// plus, in both bands, what keeps speakers in phase and playing:
//   wInverted * (energy of negative gains) / E
//   wCoherent * max(0, kCoherentAim - P^2 / E)^2
// and, once per speaker at its own direction, wOwn * sum over the others of
// max(0, lead * g_other - g_own)^2, lead being how close the others may come.
struct Weights {
    double energy;
    double along;
    double across;
    double size;
    double inverted;
    double coherent;
    double own;
};

// A little above 1, so that rounding in the stored filters cannot take the
// coherent sum below 0 dB.
constexpr double kCoherentAim = 1.01;
// Own-direction leads aimed at, with a margin on what is demanded.
constexpr double kPlaysLead = 0.6;  // -4.4 dB (demanded: -6 dB)
constexpr double kLeadAim = 1.03;   // clearly the loudest (+0.26 dB)

// What the order below reached and a design keeps to (empty or 0: nothing):
// per speaker, its lead at its own direction (gain re the loudest other
// speaker there), and the least |rE| over the circle.
struct Floors {
    std::vector<double> leads;
    double minRe = 0;
};

// Basis values and directions for every step, made once per design so that
// the optimiser's inner loop is only multiply-adds.
struct CircleTable {
    int S = 0, B = 0;
    std::vector<double> basis;     // [step][B]
    std::vector<double> tx, ty;    // target direction per step
    std::vector<double> ux, uy;    // speaker directions
    std::vector<double> ownBasis;  // [speaker][B]: a source at the speaker's direction
    std::vector<double> lead;      // per speaker: how close another speaker may come there

    double floorRe = 0;  // |rE| the high band should not fall below anywhere

    CircleTable(const std::vector<double>& az, int order, const ImageTargets& targets,
                const Floors& floors) {
        floorRe = floors.minRe;
        S = static_cast<int>(az.size());
        B = circularBasisSize(order);
        basis.resize(static_cast<size_t>(kCircleSteps * B));
        std::vector<double> b;
        for (int step = 0; step < kCircleSteps; ++step) {
            circularBasis(order, stepAzimuth(step), b);
            std::copy(b.begin(), b.end(), basis.begin() + step * B);
            tx.push_back(std::cos(targets.azimuth[static_cast<size_t>(step)]));
            ty.push_back(std::sin(targets.azimuth[static_cast<size_t>(step)]));
        }
        const int centre = centreSpeaker(az);
        for (int s = 0; s < S; ++s) {
            ux.push_back(std::cos(az[s]));
            uy.push_back(std::sin(az[s]));
            circularBasis(order, az[s], b);
            ownBasis.insert(ownBasis.end(), b.begin(), b.end());
            const bool leads =
                order >= kEveryLeadsFromOrder || (s == centre && order >= kCentreLeadsFromOrder);
            double l = leads ? kLeadAim : kPlaysLead;
            if (static_cast<size_t>(s) < floors.leads.size())
                l = std::max(l, floors.leads[static_cast<size_t>(s)] * 1.003);
            lead.push_back(l);
        }
    }
};

constexpr int kMaxSpeakers = 64;
constexpr double kFloorWeight = 1000;

// Objective and its gradient with respect to every coefficient (flattened
// [speaker][basis]).
double objective(const CircleTable& t, const std::vector<double>& c, Band band, const Weights& w,
                 std::vector<double>* grad) {
    const int S = t.S, B = t.B;
    double g[kMaxSpeakers], dJdg[kMaxSpeakers];
    if (grad)
        grad->assign(static_cast<size_t>(S * B), 0.0);
    double total = 0;
    for (int step = 0; step < kCircleSteps; ++step) {
        const double* basis = &t.basis[static_cast<size_t>(step * B)];
        const double cx = t.tx[step], cy = t.ty[step];
        double P = 0, E = 0, negative = 0;
        for (int s = 0; s < S; ++s) {
            double v = 0;
            for (int j = 0; j < B; ++j)
                v += c[static_cast<size_t>(s * B + j)] * basis[j];
            g[s] = v;
            P += v;
            E += v * v;
            if (v < 0)
                negative += v * v;
        }
        E = std::max(E, 1e-12);
        double J = 0;
        if (band == Band::High) {
            double ex = 0, ey = 0;
            for (int s = 0; s < S; ++s) {
                const double e = g[s] * g[s];
                ex += e * t.ux[s];
                ey += e * t.uy[s];
            }
            const double rx = ex / E, ry = ey / E;
            const double lnE = std::log(E);
            const double along = 1 - (rx * cx + ry * cy);
            const double across = -rx * cy + ry * cx;
            // |rE| held above the order below's least |rE|, a little over it.
            const double re = std::hypot(rx, ry);
            const double below = t.floorRe > 0 ? std::max(0.0, t.floorRe + 0.002 - re) : 0.0;
            J = w.energy * lnE * lnE + w.along * along * along + w.across * across * across +
                kFloorWeight * below * below;
            if (grad) {
                for (int s = 0; s < S; ++s) {
                    const double drx = 2 * g[s] * (t.ux[s] - rx) / E;
                    const double dry = 2 * g[s] * (t.uy[s] - ry) / E;
                    dJdg[s] = w.energy * 4 * lnE * g[s] / E +
                              w.along * 2 * along * (-(drx * cx + dry * cy)) +
                              w.across * 2 * across * (-drx * cy + dry * cx);
                    if (below > 0 && re > 0)
                        dJdg[s] += kFloorWeight * 2 * below * -((rx * drx + ry * dry) / re);
                }
            }
        } else {
            double vx = 0, vy = 0;
            for (int s = 0; s < S; ++s) {
                vx += g[s] * t.ux[s];
                vy += g[s] * t.uy[s];
            }
            const double dp = P - 1;
            const double ax = vx - cx, ay = vy - cy;
            J = dp * dp + w.along * (ax * ax + ay * ay) + w.size * E;
            if (grad)
                for (int s = 0; s < S; ++s)
                    dJdg[s] =
                        2 * dp + w.along * 2 * (ax * t.ux[s] + ay * t.uy[s]) + w.size * 2 * g[s];
        }
        // Polarity: negative gains and partial cancellation.
        const double share = negative / E;
        const double shortfall = std::max(0.0, kCoherentAim - P * P / E);
        J += w.inverted * share + w.coherent * shortfall * shortfall;
        if (grad)
            for (int s = 0; s < S; ++s) {
                const double dNeg = g[s] < 0 ? 2 * g[s] : 0.0;
                dJdg[s] += w.inverted * (dNeg / E - share * 2 * g[s] / E);
                if (shortfall > 0)
                    dJdg[s] +=
                        w.coherent * 2 * shortfall * -(2 * P / E - P * P * 2 * g[s] / (E * E));
            }
        total += J;
        if (grad)
            for (int s = 0; s < S; ++s) {
                double* gr = &(*grad)[static_cast<size_t>(s * B)];
                for (int j = 0; j < B; ++j)
                    gr[j] += dJdg[s] * basis[j];
            }
    }
    // Every speaker plays at its own direction, the centre leading.
    double ownTotal = 0;
    if (w.own > 0) {
        for (int s = 0; s < S; ++s) {
            const double* basis = &t.ownBasis[static_cast<size_t>(s * B)];
            for (int k = 0; k < S; ++k) {
                double v = 0;
                for (int j = 0; j < B; ++j)
                    v += c[static_cast<size_t>(k * B + j)] * basis[j];
                g[k] = v;
                dJdg[k] = 0;
            }
            for (int k = 0; k < S; ++k) {
                if (k == s)
                    continue;
                const double r = t.lead[s] * g[k] - g[s];
                if (r <= 0)
                    continue;
                ownTotal += w.own * r * r;
                dJdg[k] += w.own * 2 * r * t.lead[s];
                dJdg[s] -= w.own * 2 * r;
            }
            if (grad)
                for (int k = 0; k < S; ++k) {
                    double* gr = &(*grad)[static_cast<size_t>(k * B)];
                    for (int j = 0; j < B; ++j)
                        gr[j] += kCircleSteps * dJdg[k] * basis[j];
                }
        }
    }
    if (grad)
        for (double& v : *grad)
            v /= kCircleSteps;
    return total / kCircleSteps + ownTotal;
}

std::vector<double> flatten(const CircularDecoder& d) {
    std::vector<double> c;
    for (const auto& row : d.coeff)
        c.insert(c.end(), row.begin(), row.end());
    return c;
}

void unflatten(const std::vector<double>& c, CircularDecoder& d) {
    const size_t B = static_cast<size_t>(circularBasisSize(d.order));
    for (size_t s = 0; s < d.coeff.size(); ++s)
        for (size_t j = 0; j < B; ++j)
            d.coeff[s][j] = c[s * B + j];
}

// The sampling decoder (with max-rE order weights for the high band): a good
// start on any layout and the optimum on a regular polygon.
CircularDecoder samplingDecoder(const std::vector<double>& az, int order, Band band) {
    CircularDecoder d;
    d.order = order;
    d.azimuths = az;
    const int S = static_cast<int>(az.size());
    const int B = circularBasisSize(order);
    d.coeff.assign(S, std::vector<double>(B, 0.0));
    for (int s = 0; s < S; ++s) {
        d.coeff[s][0] = 1.0 / S;
        for (int m = 1; m <= order; ++m) {
            const double wm = band == Band::High ? std::cos(m * M_PI / (2 * order + 2)) : 1.0;
            d.coeff[s][2 * m - 1] = 2.0 / S * wm * std::cos(m * az[s]);
            d.coeff[s][2 * m] = 2.0 / S * wm * std::sin(m * az[s]);
        }
    }
    return d;
}

// A pair of speakers panned by the source's lateral position, both always in
// phase: a start from which the optimiser finds in-phase stereo decoders.
CircularDecoder pairPanningDecoder(const std::vector<double>& az, int order) {
    CircularDecoder d;
    d.order = order;
    d.azimuths = az;
    d.coeff.assign(az.size(),
                   std::vector<double>(static_cast<size_t>(circularBasisSize(order)), 0.0));
    for (size_t s = 0; s < az.size(); ++s) {
        d.coeff[s][0] = 0.5;
        d.coeff[s][2] = std::sin(az[s]) > 0 ? 0.25 : -0.25;
    }
    return d;
}

// Adam on the objective; keeps the best point seen.
CircularDecoder optimise(CircularDecoder d, Band band, const Weights& w,
                         const ImageTargets& targets, const Floors& floors, int iterations) {
    const CircleTable table(d.azimuths, d.order, targets, floors);
    std::vector<double> c = flatten(d), best = c, grad;
    const size_t n = c.size();
    std::vector<double> m1(n, 0.0), m2(n, 0.0);
    double bestJ = objective(table, c, band, w, nullptr);
    const double beta1 = 0.9, beta2 = 0.999, eps = 1e-12;
    double rate = 0.01;
    for (int it = 1; it <= iterations; ++it) {
        const double J = objective(table, c, band, w, &grad);
        if (J < bestJ) {
            bestJ = J;
            best = c;
        }
        if (it == iterations / 2 || it == (3 * iterations) / 4)
            rate *= 0.3;  // settle into the minimum
        const double c1 = 1 - std::pow(beta1, it), c2 = 1 - std::pow(beta2, it);
        for (size_t i = 0; i < n; ++i) {
            m1[i] = beta1 * m1[i] + (1 - beta1) * grad[i];
            m2[i] = beta2 * m2[i] + (1 - beta2) * grad[i] * grad[i];
            c[i] -= rate * (m1[i] / c1) / (std::sqrt(m2[i] / c2) + eps);
        }
    }
    if (objective(table, c, band, w, nullptr) < bestJ)
        best = c;
    unflatten(best, d);
    return d;
}

CircleMetrics metricsOf(const CircularDecoder& d, const ImageTargets& targets) {
    return measureCircle([&](double phi, std::vector<double>& g) { d.gainsAt(phi, g); }, d.azimuths,
                         targets);
}

// How far a candidate is outside the limits (0 when within).
double violation(const CircleMetrics& m, const DesignLimits& l) {
    return std::max(0.0, m.energySpreadDb - l.maxSpreadDb) +
           std::max(0.0, m.meanAngleErrorDeg - l.maxMeanAngleDeg) / 10 +
           std::max(0.0, m.maxAngleErrorDeg - l.maxMaxAngleDeg) / 10 +
           std::max(0.0, l.minMinRe - m.minRe) * 10;
}

// How far a candidate is from the polarity and speaker demands (0 when it
// meets them).
double polarityViolation(const CircleMetrics& m, Band band, int order, int centre) {
    double v = std::max(0.0, kMinCoherentDb - m.minCoherentDb) +
               std::max(0.0, kPlaysDb - m.weakestOwnDirectionDb) / 10;
    if (band == Band::High)
        v += std::max(0.0, m.maxOppositeShare - kMaxOppositeShareHigh) * 10;
    if (centre >= 0 && order >= kCentreLeadsFromOrder)
        v += std::max(0.0, -m.ownDirectionDb[static_cast<size_t>(centre)]) / 10;
    if (order >= kEveryLeadsFromOrder)
        v += std::max(0.0, -m.weakestOwnDirectionDb) / 10;
    return meetsPolarityAndSpeakerDemands(m, band, order, centre) ? 0.0 : std::max(v, 1e-6);
}

// How much worse than the lower order's decoder a candidate measures, with
// half the tolerance the stored filters are held to (0 when no figure is).
double worseThan(const CircleMetrics& m, const CircleMetrics& p, Band band) {
    NoWorseTolerance half;
    half.spreadDb /= 2;
    half.angleDeg /= 2;
    half.length /= 2;
    half.levelDb /= 2;
    if (noFigureWorse(m, p, band, half))
        return 0;
    double v = std::max(0.0, m.energySpreadDb - p.energySpreadDb) +
               std::max(0.0, p.weakestOwnDirectionDb - m.weakestOwnDirectionDb);
    if (band == Band::High)
        v += std::max(0.0, m.meanAngleErrorDeg - p.meanAngleErrorDeg) / 10 +
             std::max(0.0, m.maxAngleErrorDeg - p.maxAngleErrorDeg) / 10 +
             std::max(0.0, p.meanRe - m.meanRe) * 10 + std::max(0.0, p.minRe - m.minRe) * 10;
    else
        v += std::max(0.0, m.meanVelocityAngleErrorDeg - p.meanVelocityAngleErrorDeg) / 10 +
             std::max(0.0, p.meanRv - m.meanRv) * 10;
    return std::max(v, 1e-6);
}

constexpr int kIterations = 1200;

// Low band: unit pressure and a velocity vector equal to the target, with a
// small penalty on the energy so that gains stay moderate. The residuals are
// linear in the coefficients, so the least-squares optimum comes from the
// normal equations directly.
CircularDecoder velocityDecoder(const std::vector<double>& az, int order,
                                const ImageTargets& targets, double sizeWeight) {
    const int S = static_cast<int>(az.size());
    const int B = circularBasisSize(order);
    const int n = S * B;
    std::vector<double> ata(static_cast<size_t>(n * n), 0.0), aty(static_cast<size_t>(n), 0.0);
    std::vector<double> basis, row(static_cast<size_t>(n));
    auto accumulate = [&](double target) {
        for (int i = 0; i < n; ++i) {
            if (row[i] == 0)
                continue;
            aty[i] += row[i] * target;
            for (int j = 0; j < n; ++j)
                ata[static_cast<size_t>(i * n + j)] += row[i] * row[j];
        }
    };
    for (int step = 0; step < kCircleSteps; ++step) {
        circularBasis(order, stepAzimuth(step), basis);
        const double t = targets.azimuth[static_cast<size_t>(step)];
        // Pressure, velocity x and velocity y rows.
        for (int k = 0; k < 3; ++k) {
            for (int s = 0; s < S; ++s) {
                const double f = k == 0 ? 1.0 : (k == 1 ? std::cos(az[s]) : std::sin(az[s]));
                for (int j = 0; j < B; ++j)
                    row[s * B + j] = f * basis[j];
            }
            accumulate(k == 0 ? 1.0 : (k == 1 ? std::cos(t) : std::sin(t)));
        }
        // Energy penalty rows, one per speaker.
        for (int s = 0; s < S; ++s) {
            std::fill(row.begin(), row.end(), 0.0);
            for (int j = 0; j < B; ++j)
                row[s * B + j] = std::sqrt(sizeWeight) * basis[j];
            accumulate(0.0);
        }
    }
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(ata[static_cast<size_t>(r * n + col)]) >
                std::fabs(ata[static_cast<size_t>(pivot * n + col)]))
                pivot = r;
        if (pivot != col) {
            for (int j = 0; j < n; ++j)
                std::swap(ata[static_cast<size_t>(col * n + j)],
                          ata[static_cast<size_t>(pivot * n + j)]);
            std::swap(aty[col], aty[pivot]);
        }
        const double d = ata[static_cast<size_t>(col * n + col)];
        if (std::fabs(d) < 1e-300)
            continue;
        for (int r = col + 1; r < n; ++r) {
            const double f = ata[static_cast<size_t>(r * n + col)] / d;
            if (f == 0)
                continue;
            for (int j = col; j < n; ++j)
                ata[static_cast<size_t>(r * n + j)] -= f * ata[static_cast<size_t>(col * n + j)];
            aty[r] -= f * aty[col];
        }
    }
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    for (int r = n - 1; r >= 0; --r) {
        double v = aty[r];
        for (int j = r + 1; j < n; ++j)
            v -= ata[static_cast<size_t>(r * n + j)] * x[j];
        const double d = ata[static_cast<size_t>(r * n + r)];
        x[r] = std::fabs(d) < 1e-300 ? 0.0 : v / d;
    }
    CircularDecoder dec;
    dec.order = order;
    dec.azimuths = az;
    dec.coeff.assign(S, std::vector<double>(B, 0.0));
    unflatten(x, dec);
    return dec;
}

}  // namespace

void circularBasis(int order, double phi, std::vector<double>& basis) {
    basis.resize(static_cast<size_t>(circularBasisSize(order)));
    basis[0] = 1.0;
    for (int m = 1; m <= order; ++m) {
        basis[2 * m - 1] = std::cos(m * phi);
        basis[2 * m] = std::sin(m * phi);
    }
}

ImageTargets ImageTargets::sourceDirections() {
    ImageTargets t;
    for (int step = 0; step < kCircleSteps; ++step)
        t.azimuth.push_back(stepAzimuth(step));
    return t;
}

ImageTargets ImageTargets::foldedOntoArc(double halfArc) {
    // The lateral angle asin(sin phi) spans -90..90 degrees; scale it onto the
    // speakers' arc, so front and back sources image alike.
    ImageTargets t;
    for (int step = 0; step < kCircleSteps; ++step)
        t.azimuth.push_back(std::asin(std::sin(stepAzimuth(step))) * (halfArc / (M_PI / 2)));
    return t;
}

void CircularDecoder::gainsAt(double phi, std::vector<double>& gains) const {
    std::vector<double> basis;
    circularBasis(order, phi, basis);
    gains.assign(azimuths.size(), 0.0);
    for (size_t s = 0; s < azimuths.size(); ++s) {
        double v = 0;
        for (size_t j = 0; j < basis.size(); ++j)
            v += coeff[s][j] * basis[j];
        gains[s] = v;
    }
}

CircularDecoder CircularDecoder::raisedTo(int newOrder) const {
    CircularDecoder d = *this;
    d.order = std::max(order, newOrder);
    for (auto& row : d.coeff)
        row.resize(static_cast<size_t>(circularBasisSize(d.order)), 0.0);
    return d;
}

void CircularDecoder::scale(double factor) {
    for (auto& row : coeff)
        for (double& c : row)
            c *= factor;
}

bool withinLimits(const CircleMetrics& m, const DesignLimits& l) { return violation(m, l) == 0; }

CircularDecoder designDecoder(const std::vector<double>& azimuths, int order, Band band,
                              const CircularDecoder* start, bool noWorseThanStart,
                              const ImageTargets& targets, const DesignLimits& limits) {
    if (azimuths.empty() || azimuths.size() > static_cast<size_t>(kMaxSpeakers))
        return CircularDecoder{order, azimuths, {}};
    const int centre = centreSpeaker(azimuths);

    // Starting points, and the weights each is optimised with.
    std::vector<CircularDecoder> starts;
    std::vector<Weights> weights;
    if (band == Band::High) {
        starts.push_back(samplingDecoder(azimuths, order, band));
        if (start)
            starts.push_back(start->raisedTo(order));
        if (azimuths.size() == 2)
            starts.push_back(pairPanningDecoder(azimuths, order));
        // Trade-offs from steady energy (small wAlong) to long rE (large
        // wAlong), with a loose and a tight hold on the direction; inverted
        // speakers, partial cancellation and silent speakers always weigh.
        for (double along : {1.0, 3.0, 8.0})
            weights.push_back({4, along, 4, 0, 5, 100, 100});
        for (double along : {1.0, 8.0})
            weights.push_back({4, along, 40, 0, 5, 100, 100});
        // Held hard to steady energy and the exact direction, for when the
        // order below leaves little room in either.
        weights.push_back({400, 3, 200, 0, 5, 100, 100});
        weights.push_back({400, 1, 400, 0, 5, 100, 100});
        weights.push_back({40, 3, 40, 0, 5, 100, 100});
    } else {
        // Velocity decoders of a few sizes; each then kept in phase.
        for (double size : {0.02, 0.1})
            starts.push_back(velocityDecoder(azimuths, order, targets, size));
        if (start)
            starts.push_back(start->raisedTo(order));
        weights.push_back({0, 1, 0, 0.02, 0, 100, 100});
    }

    std::optional<CircleMetrics> startMetrics;
    Floors floors;
    if (start && noWorseThanStart) {
        startMetrics = metricsOf(start->raisedTo(order), targets);
        // Where the order below has a speaker lead at its own direction, this
        // one keeps it there, and its rE no shorter anywhere than the least
        // of the order below.
        for (double db : startMetrics->ownDirectionDb)
            floors.leads.push_back(std::pow(10.0, db / 20));
        if (band == Band::High)
            floors.minRe = startMetrics->minRe;
    }

    std::vector<CircularDecoder> candidates(weights.size() * starts.size());
    std::vector<std::thread> workers;
    for (size_t a = 0; a < weights.size(); ++a)
        for (size_t s = 0; s < starts.size(); ++s)
            workers.emplace_back([&, a, s] {
                candidates[a * starts.size() + s] =
                    optimise(starts[s], band, weights[a], targets, floors, kIterations);
            });
    for (std::thread& t : workers)
        t.join();
    candidates.insert(candidates.end(), starts.begin(), starts.end());

    const CircularDecoder* best = nullptr;
    double bestViolation = std::numeric_limits<double>::infinity(), bestScore = 0;
    for (const CircularDecoder& c : candidates) {
        const CircleMetrics m = metricsOf(c, targets);
        double v = polarityViolation(m, band, order, centre) * 100;
        if (band == Band::High)
            v += violation(m, limits);
        if (startMetrics)
            v += worseThan(m, *startMetrics, band);
        // High band: the longest rE; low band: the longest rV.
        const double score =
            band == Band::High ? m.meanRe : m.meanRv - m.meanVelocityAngleErrorDeg / 100;
        const bool better = v < bestViolation - 1e-12 ||
                            (std::fabs(v - bestViolation) <= 1e-12 && score > bestScore);
        if (!best || better) {
            best = &c;
            bestViolation = v;
            bestScore = score;
        }
    }
    return *best;
}

CircleMetrics measureCircle(const GainFunction& gainFn, const std::vector<double>& az,
                            const ImageTargets& targets) {
    CircleMetrics m;
    const size_t S = az.size();
    std::vector<double> g;
    double minE = std::numeric_limits<double>::infinity(), maxE = 0;
    double minCoherent = std::numeric_limits<double>::infinity();
    m.minRe = std::numeric_limits<double>::infinity();
    for (int step = 0; step < kCircleSteps; ++step) {
        const double phi = stepAzimuth(step);
        const double target = targets.azimuth[static_cast<size_t>(step)];
        gainFn(phi, g);
        double E = 0, ex = 0, ey = 0, P = 0, vx = 0, vy = 0;
        size_t loudest = 0;
        for (size_t s = 0; s < S; ++s) {
            const double e = g[s] * g[s];
            E += e;
            ex += e * std::cos(az[s]);
            ey += e * std::sin(az[s]);
            P += g[s];
            vx += g[s] * std::cos(az[s]);
            vy += g[s] * std::sin(az[s]);
            if (std::fabs(g[s]) > std::fabs(g[loudest]))
                loudest = s;
        }
        minE = std::min(minE, E);
        maxE = std::max(maxE, E);
        m.meanEnergy += E;
        const double rx = E > 0 ? ex / E : 0, ry = E > 0 ? ey / E : 0;
        const double re = std::hypot(rx, ry);
        const double err =
            re > 0 ? std::fabs(wrapAngle(std::atan2(ry, rx) - target)) * 180 / M_PI : 180.0;
        m.meanRe += re;
        m.minRe = std::min(m.minRe, re);
        m.meanAngleErrorDeg += err;
        m.maxAngleErrorDeg = std::max(m.maxAngleErrorDeg, err);
        const double rvx = P != 0 ? vx / P : 0, rvy = P != 0 ? vy / P : 0;
        const double rv = std::hypot(rvx, rvy);
        m.meanRv += rv;
        m.meanVelocityAngleErrorDeg +=
            rv > 0 ? std::fabs(wrapAngle(std::atan2(rvy, rvx) - target)) * 180 / M_PI : 180.0;
        if (E > 0) {
            double opposite = 0;
            for (size_t s = 0; s < S; ++s)
                if (g[s] * g[loudest] < 0)
                    opposite += g[s] * g[s];
            m.maxOppositeShare = std::max(m.maxOppositeShare, opposite / E);
            minCoherent = std::min(minCoherent, P * P / E);
        }
    }
    m.meanEnergy /= kCircleSteps;
    m.meanRe /= kCircleSteps;
    m.meanAngleErrorDeg /= kCircleSteps;
    m.meanRv /= kCircleSteps;
    m.meanVelocityAngleErrorDeg /= kCircleSteps;
    m.energySpreadDb =
        minE > 0 ? 10 * std::log10(maxE / minE) : std::numeric_limits<double>::infinity();
    m.minCoherentDb =
        std::isfinite(minCoherent) && minCoherent > 0 ? 10 * std::log10(minCoherent) : kSilentDb;

    // A source at each speaker's own direction (exactly, not the nearest step).
    m.weakestOwnDirectionDb = 0;
    for (size_t s = 0; s < S; ++s) {
        gainFn(az[s], g);
        double loudest = 0;
        for (double v : g)
            loudest = std::max(loudest, std::fabs(v));
        double db = kSilentDb;
        if (loudest > 0 && g[s] > 0)
            db = std::max(kSilentDb, 20 * std::log10(g[s] / loudest));
        m.ownDirectionDb.push_back(db);
        m.weakestOwnDirectionDb = std::min(m.weakestOwnDirectionDb, db);
    }
    return m;
}

int centreSpeaker(const std::vector<double>& azimuths) {
    if (azimuths.size() < 3)
        return -1;
    for (size_t s = 0; s < azimuths.size(); ++s)
        if (std::fabs(azimuths[s]) < 1e-9)
            return static_cast<int>(s);
    return -1;
}

bool meetsPolarityAndSpeakerDemands(const CircleMetrics& m, Band band, int order, int centreIndex) {
    if (band == Band::High && m.maxOppositeShare > kMaxOppositeShareHigh)
        return false;
    if (m.minCoherentDb < kMinCoherentDb - 1e-3)
        return false;
    if (m.weakestOwnDirectionDb < kPlaysDb)
        return false;
    if (centreIndex >= 0 && order >= kCentreLeadsFromOrder &&
        m.ownDirectionDb[static_cast<size_t>(centreIndex)] < -1e-6)
        return false;
    if (order >= kEveryLeadsFromOrder && m.weakestOwnDirectionDb < -1e-6)
        return false;
    return true;
}

bool noFigureWorse(const CircleMetrics& m, const CircleMetrics& p, Band band,
                   const NoWorseTolerance& tol) {
    bool ok = m.energySpreadDb <= p.energySpreadDb + tol.spreadDb &&
              m.weakestOwnDirectionDb >= p.weakestOwnDirectionDb - tol.levelDb;
    if (band == Band::High)
        ok = ok && m.meanAngleErrorDeg <= p.meanAngleErrorDeg + tol.angleDeg &&
             m.maxAngleErrorDeg <= p.maxAngleErrorDeg + tol.angleDeg &&
             m.meanRe >= p.meanRe - tol.length && m.minRe >= p.minRe - tol.length;
    else
        ok = ok && m.meanVelocityAngleErrorDeg <= p.meanVelocityAngleErrorDeg + tol.angleDeg &&
             m.meanRv >= p.meanRv - tol.length;
    return ok;
}

}  // namespace libbuilder
