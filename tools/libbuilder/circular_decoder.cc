#include "libbuilder/circular_decoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace libbuilder {

namespace {

double wrapAngle(double a) {
    while (a > M_PI) a -= 2 * M_PI;
    while (a < -M_PI) a += 2 * M_PI;
    return a;
}

double stepAzimuth(int step) { return 2 * M_PI * step / kCircleSteps; }

// What the design minimises, averaged over the circle, with r = rE (high) or
// the pressure-normalised velocity (low) and t the target direction:
//   high: wEnergy (ln E)^2 + wAlong (1 - r.t)^2 + wAcross (r x t)^2
//   low:  (P - 1)^2 + wAlong |V - t|^2 + wSize E
struct Weights {
    double energy;
    double along;
    double across;
    double size;
};

// Basis values and directions for every step, made once per design so that
// the optimiser's inner loop is only multiply-adds.
struct CircleTable {
    int S = 0, B = 0;
    std::vector<double> basis;  // [step][B]
    std::vector<double> tx, ty; // target direction per step
    std::vector<double> ux, uy; // speaker directions

    CircleTable(const std::vector<double>& az, int order, const ImageTargets& targets) {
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
        for (double a : az) {
            ux.push_back(std::cos(a));
            uy.push_back(std::sin(a));
        }
    }
};

constexpr int kMaxSpeakers = 64;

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
        for (int s = 0; s < S; ++s) {
            double v = 0;
            for (int j = 0; j < B; ++j) v += c[static_cast<size_t>(s * B + j)] * basis[j];
            g[s] = v;
        }
        double J = 0;
        if (band == Band::High) {
            double E = 0, ex = 0, ey = 0;
            for (int s = 0; s < S; ++s) {
                const double e = g[s] * g[s];
                E += e;
                ex += e * t.ux[s];
                ey += e * t.uy[s];
            }
            E = std::max(E, 1e-12);
            const double rx = ex / E, ry = ey / E;
            const double lnE = std::log(E);
            const double along = 1 - (rx * cx + ry * cy);
            const double across = -rx * cy + ry * cx;
            J = w.energy * lnE * lnE + w.along * along * along + w.across * across * across;
            if (grad) {
                for (int s = 0; s < S; ++s) {
                    const double drx = 2 * g[s] * (t.ux[s] - rx) / E;
                    const double dry = 2 * g[s] * (t.uy[s] - ry) / E;
                    dJdg[s] = w.energy * 4 * lnE * g[s] / E +
                              w.along * 2 * along * (-(drx * cx + dry * cy)) +
                              w.across * 2 * across * (-drx * cy + dry * cx);
                }
            }
        } else {
            double P = 0, vx = 0, vy = 0, E = 0;
            for (int s = 0; s < S; ++s) {
                P += g[s];
                vx += g[s] * t.ux[s];
                vy += g[s] * t.uy[s];
                E += g[s] * g[s];
            }
            const double dp = P - 1;
            const double ax = vx - cx, ay = vy - cy;
            J = dp * dp + w.along * (ax * ax + ay * ay) + w.size * E;
            if (grad)
                for (int s = 0; s < S; ++s)
                    dJdg[s] = 2 * dp + w.along * 2 * (ax * t.ux[s] + ay * t.uy[s]) + w.size * 2 * g[s];
        }
        total += J;
        if (grad)
            for (int s = 0; s < S; ++s) {
                double* gr = &(*grad)[static_cast<size_t>(s * B)];
                for (int j = 0; j < B; ++j) gr[j] += dJdg[s] * basis[j];
            }
    }
    if (grad)
        for (double& v : *grad) v /= kCircleSteps;
    return total / kCircleSteps;
}

std::vector<double> flatten(const CircularDecoder& d) {
    std::vector<double> c;
    for (const auto& row : d.coeff) c.insert(c.end(), row.begin(), row.end());
    return c;
}

void unflatten(const std::vector<double>& c, CircularDecoder& d) {
    const size_t B = static_cast<size_t>(circularBasisSize(d.order));
    for (size_t s = 0; s < d.coeff.size(); ++s)
        for (size_t j = 0; j < B; ++j) d.coeff[s][j] = c[s * B + j];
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

// Adam on the objective; keeps the best point seen.
CircularDecoder optimise(CircularDecoder d, Band band, const Weights& w, const ImageTargets& targets,
                         int iterations) {
    const CircleTable table(d.azimuths, d.order, targets);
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

constexpr int kIterations = 3000;

// Low band: unit pressure and a velocity vector equal to the target, with a
// small penalty on the energy so that gains stay moderate. The residuals are
// linear in the coefficients, so the least-squares optimum comes from the
// normal equations directly.
CircularDecoder velocityDecoder(const std::vector<double>& az, int order, const ImageTargets& targets) {
    const double sizeWeight = 0.02;
    const int S = static_cast<int>(az.size());
    const int B = circularBasisSize(order);
    const int n = S * B;
    std::vector<double> ata(static_cast<size_t>(n * n), 0.0), aty(static_cast<size_t>(n), 0.0);
    std::vector<double> basis, row(static_cast<size_t>(n));
    auto accumulate = [&](double target) {
        for (int i = 0; i < n; ++i) {
            if (row[i] == 0) continue;
            aty[i] += row[i] * target;
            for (int j = 0; j < n; ++j) ata[static_cast<size_t>(i * n + j)] += row[i] * row[j];
        }
    };
    for (int step = 0; step < kCircleSteps; ++step) {
        circularBasis(order, stepAzimuth(step), basis);
        const double t = targets.azimuth[static_cast<size_t>(step)];
        // Pressure, velocity x and velocity y rows.
        for (int k = 0; k < 3; ++k) {
            for (int s = 0; s < S; ++s) {
                const double f = k == 0 ? 1.0 : (k == 1 ? std::cos(az[s]) : std::sin(az[s]));
                for (int j = 0; j < B; ++j) row[s * B + j] = f * basis[j];
            }
            accumulate(k == 0 ? 1.0 : (k == 1 ? std::cos(t) : std::sin(t)));
        }
        // Energy penalty rows, one per speaker.
        for (int s = 0; s < S; ++s) {
            std::fill(row.begin(), row.end(), 0.0);
            for (int j = 0; j < B; ++j) row[s * B + j] = std::sqrt(sizeWeight) * basis[j];
            accumulate(0.0);
        }
    }
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(ata[static_cast<size_t>(r * n + col)]) > std::fabs(ata[static_cast<size_t>(pivot * n + col)]))
                pivot = r;
        if (pivot != col) {
            for (int j = 0; j < n; ++j) std::swap(ata[static_cast<size_t>(col * n + j)], ata[static_cast<size_t>(pivot * n + j)]);
            std::swap(aty[col], aty[pivot]);
        }
        const double d = ata[static_cast<size_t>(col * n + col)];
        if (std::fabs(d) < 1e-300) continue;
        for (int r = col + 1; r < n; ++r) {
            const double f = ata[static_cast<size_t>(r * n + col)] / d;
            if (f == 0) continue;
            for (int j = col; j < n; ++j) ata[static_cast<size_t>(r * n + j)] -= f * ata[static_cast<size_t>(col * n + j)];
            aty[r] -= f * aty[col];
        }
    }
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    for (int r = n - 1; r >= 0; --r) {
        double v = aty[r];
        for (int j = r + 1; j < n; ++j) v -= ata[static_cast<size_t>(r * n + j)] * x[j];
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
    for (int step = 0; step < kCircleSteps; ++step) t.azimuth.push_back(stepAzimuth(step));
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
        for (size_t j = 0; j < basis.size(); ++j) v += coeff[s][j] * basis[j];
        gains[s] = v;
    }
}

CircularDecoder CircularDecoder::raisedTo(int newOrder) const {
    CircularDecoder d = *this;
    d.order = std::max(order, newOrder);
    for (auto& row : d.coeff) row.resize(static_cast<size_t>(circularBasisSize(d.order)), 0.0);
    return d;
}

void CircularDecoder::scale(double factor) {
    for (auto& row : coeff)
        for (double& c : row) c *= factor;
}

bool withinLimits(const CircleMetrics& m, const DesignLimits& l) { return violation(m, l) == 0; }

CircularDecoder designDecoder(const std::vector<double>& azimuths, int order, Band band,
                              const CircularDecoder* start, const ImageTargets& targets,
                              const DesignLimits& limits) {
    if (azimuths.empty() || azimuths.size() > static_cast<size_t>(kMaxSpeakers))
        return CircularDecoder{order, azimuths, {}};
    std::vector<CircularDecoder> starts{samplingDecoder(azimuths, order, band)};
    if (start)
        starts.push_back(start->raisedTo(order));

    if (band == Band::Low)
        return velocityDecoder(azimuths, order, targets);

    // Trade-offs from steady energy (small wAlong) to long rE (large wAlong).
    const double alongWeights[] = {1, 2, 4, 6, 8};
    std::vector<CircularDecoder> candidates(std::size(alongWeights) * starts.size());
    std::vector<std::thread> workers;
    for (size_t a = 0; a < std::size(alongWeights); ++a)
        for (size_t s = 0; s < starts.size(); ++s)
            workers.emplace_back([&, a, s] {
                const Weights w{4, alongWeights[a], 4, 0};
                candidates[a * starts.size() + s] = optimise(starts[s], band, w, targets, kIterations);
            });
    for (std::thread& t : workers) t.join();
    if (start)
        candidates.push_back(start->raisedTo(order));

    const CircularDecoder* best = nullptr;
    CircleMetrics bestM;
    double bestViolation = std::numeric_limits<double>::infinity();
    for (const CircularDecoder& c : candidates) {
        const CircleMetrics m = metricsOf(c, targets);
        const double v = violation(m, limits);
        const bool better = v < bestViolation - 1e-12 ||
                            (std::fabs(v - bestViolation) <= 1e-12 && m.meanRe > bestM.meanRe);
        if (!best || better) {
            best = &c;
            bestM = m;
            bestViolation = v;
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
    m.minRe = std::numeric_limits<double>::infinity();
    for (int step = 0; step < kCircleSteps; ++step) {
        const double phi = stepAzimuth(step);
        const double target = targets.azimuth[static_cast<size_t>(step)];
        gainFn(phi, g);
        double E = 0, ex = 0, ey = 0, P = 0, vx = 0, vy = 0;
        for (size_t s = 0; s < S; ++s) {
            const double e = g[s] * g[s];
            E += e;
            ex += e * std::cos(az[s]);
            ey += e * std::sin(az[s]);
            P += g[s];
            vx += g[s] * std::cos(az[s]);
            vy += g[s] * std::sin(az[s]);
        }
        minE = std::min(minE, E);
        maxE = std::max(maxE, E);
        m.meanEnergy += E;
        const double rx = E > 0 ? ex / E : 0, ry = E > 0 ? ey / E : 0;
        const double re = std::hypot(rx, ry);
        const double err = re > 0 ? std::fabs(wrapAngle(std::atan2(ry, rx) - target)) * 180 / M_PI : 180.0;
        m.meanRe += re;
        m.minRe = std::min(m.minRe, re);
        m.meanAngleErrorDeg += err;
        m.maxAngleErrorDeg = std::max(m.maxAngleErrorDeg, err);
        const double rvx = P != 0 ? vx / P : 0, rvy = P != 0 ? vy / P : 0;
        const double rv = std::hypot(rvx, rvy);
        m.meanRv += rv;
        m.meanVelocityAngleErrorDeg +=
            rv > 0 ? std::fabs(wrapAngle(std::atan2(rvy, rvx) - target)) * 180 / M_PI : 180.0;
    }
    m.meanEnergy /= kCircleSteps;
    m.meanRe /= kCircleSteps;
    m.meanAngleErrorDeg /= kCircleSteps;
    m.meanRv /= kCircleSteps;
    m.meanVelocityAngleErrorDeg /= kCircleSteps;
    m.energySpreadDb = minE > 0 ? 10 * std::log10(maxE / minE) : std::numeric_limits<double>::infinity();
    return m;
}

}  // namespace libbuilder
