#include "vell3core/decoder/low_rank_filters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vell3 {

namespace {

double dot(const std::vector<double>& a, const std::vector<double>& b) noexcept {
    double sum = 0.0;
    for (std::size_t t = 0; t < a.size(); ++t) {
        sum += a[t] * b[t];
    }
    return sum;
}

}  // namespace

bool findLowRankFilters(const std::vector<std::vector<double>>& filters, std::uint32_t maxRank,
                        double tolerance, LowRankFilters& out) {
    out.basis.clear();
    out.weights.assign(filters.size(), {});
    std::vector<double> norms(filters.size());
    for (std::size_t f = 0; f < filters.size(); ++f) {
        norms[f] = std::sqrt(dot(filters[f], filters[f]));
    }
    // Modified Gram-Schmidt, taking next the filter worst represented so
    // far: the residuals shrink fastest and the first filters found are the
    // strongest directions of the set.
    std::vector<std::vector<double>> residuals = filters;
    for (;;) {
        std::size_t worst = filters.size();
        double worstShare = 0.0;
        for (std::size_t f = 0; f < filters.size(); ++f) {
            if (norms[f] == 0.0) {
                continue;
            }
            const double share = std::sqrt(dot(residuals[f], residuals[f])) / norms[f];
            if (share > tolerance && share > worstShare) {
                worstShare = share;
                worst = f;
            }
        }
        if (worst == filters.size()) {
            break;
        }
        if (out.basis.size() == maxRank) {
            return false;
        }
        std::vector<double> next = residuals[worst];
        const double length = std::sqrt(dot(next, next));
        for (double& v : next) {
            v /= length;
        }
        for (std::vector<double>& residual : residuals) {
            const double along = dot(residual, next);
            for (std::size_t t = 0; t < residual.size(); ++t) {
                residual[t] -= along * next[t];
            }
        }
        out.basis.push_back(std::move(next));
    }
    // The impulse whose tap the span holds best: its part in the span has
    // squared norm sum_k basis[k][p]^2, 1 when it lies wholly inside.
    out.impulseAt = -1;
    const std::size_t length = filters.empty() ? 0 : filters[0].size();
    double best = 0.0;
    std::size_t bestTap = 0;
    for (std::size_t p = 0; p < length; ++p) {
        double inside = 0.0;
        for (const std::vector<double>& b : out.basis) {
            inside += b[p] * b[p];
        }
        if (inside > best) {
            best = inside;
            bestTap = p;
        }
    }
    if (!out.basis.empty() && std::sqrt(std::max(0.0, 1.0 - best)) <= tolerance) {
        // The impulse first, then the rest of the span orthogonal to it
        // (which is every filter with its tap p removed).
        std::vector<std::vector<double>> rest;
        std::vector<double> impulse(length, 0.0);
        impulse[bestTap] = 1.0;
        for (std::vector<double> b : out.basis) {
            b[bestTap] = 0.0;
            for (const std::vector<double>& r : rest) {
                const double along = dot(b, r);
                for (std::size_t t = 0; t < length; ++t) {
                    b[t] -= along * r[t];
                }
            }
            const double norm = std::sqrt(dot(b, b));
            // One of the old filters is (nearly) the impulse itself: nothing
            // of it is left.
            if (norm > tolerance) {
                for (double& v : b) {
                    v /= norm;
                }
                rest.push_back(std::move(b));
            }
            if (rest.size() + 1 == out.basis.size()) {
                break;
            }
        }
        out.basis.assign(1, std::move(impulse));
        for (std::vector<double>& r : rest) {
            out.basis.push_back(std::move(r));
        }
        out.impulseAt = static_cast<std::int64_t>(bestTap);
    }
    // Weights straight from the orthonormal set; exact up to the tolerance.
    for (std::size_t f = 0; f < filters.size(); ++f) {
        out.weights[f].resize(out.basis.size());
        for (std::size_t k = 0; k < out.basis.size(); ++k) {
            out.weights[f][k] = norms[f] == 0.0 ? 0.0 : dot(filters[f], out.basis[k]);
        }
    }
    return true;
}

}  // namespace vell3
