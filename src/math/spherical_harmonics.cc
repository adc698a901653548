#include "math/spherical_harmonics.h"

#include <cmath>

namespace hcml {

double associatedLegendre(int l, int m, double x) noexcept {
    using Ext = long double;
    const Ext xe = x;
    // P(m, m) = (-1)^m (2m - 1)!! (1 - x^2)^(m/2).
    Ext p0 = 1.0L;
    if (m > 0) {
        const Ext s = std::sqrt((1.0L - xe) * (1.0L + xe));
        for (int k = 1; k <= m; ++k) {
            p0 = p0 * -static_cast<Ext>(2 * k - 1) * s;
        }
    }
    if (l == m) {
        return static_cast<double>(p0);
    }
    Ext p1 = xe * static_cast<Ext>(2 * m + 1) * p0;
    if (l == m + 1) {
        return static_cast<double>(p1);
    }
    if (l < m + 2) {
        return 0.0;
    }
    Ext pj = 0.0L;
    for (int j = m + 2; j <= l; ++j) {
        pj = (xe * static_cast<Ext>(2 * j - 1) * p1 - static_cast<Ext>(j + m - 1) * p0) /
             static_cast<Ext>(j - m);
        p0 = p1;
        p1 = pj;
    }
    return static_cast<double>(pj);
}

void RealSphericalHarmonic::normalise() noexcept {
    const int a = order < 0 ? -order : order;
    double product = 1.0;  // (l - a + 1)(l - a + 2) ... (l + a)
    for (int k = degree - a + 1; k <= degree + a; ++k) {
        product *= static_cast<double>(k);
    }
    const double twoPi = 6.283185307179586;
    norm = std::sqrt(static_cast<double>(2 * degree + 1) / twoPi / product);
}

double RealSphericalHarmonic::evaluate(double azimuth, double x) const noexcept {
    if (order > 0) {
        return norm * associatedLegendre(degree, order, x) * std::cos(order * azimuth);
    }
    if (order < 0) {
        return norm * associatedLegendre(degree, -order, x) * std::sin(-order * azimuth);
    }
    // The zonal product is formed in extended precision and rounded once, so
    // that degree 0 is exactly the double nearest 1/sqrt(4 pi).
    return static_cast<double>(static_cast<long double>(norm) *
                               static_cast<long double>(associatedLegendre(degree, 0, x)) *
                               std::sqrt(0.5L));
}

void makeACNHarmonics(std::uint32_t n, RealSphericalHarmonicTable& table) {
    table.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const int l = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(i) + 1.0))) - 1;
        const int m = static_cast<int>(i) - l * (l + 1);
        RealSphericalHarmonic& h = table[i];
        h.degree = l;
        h.order = m;
        if (m <= 0) {
            h.normalise();
        } else {
            // The norm depends on |m| only: order -m of the same degree is
            // already filled, 2m entries earlier.
            h.norm = table[i - 2 * static_cast<std::uint32_t>(m)].norm;
        }
    }
}

}  // namespace hcml
