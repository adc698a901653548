#include "vell3core/encoding/sh_gains.h"

namespace vell3 {

namespace {

// Writes the gains of degrees 0 to maxDegree. Each gain of order m != 0 is a
// constant times a polynomial in z times
//   c_m = r^m sin^m(theta) cos(m phi) = Re((x + iy)^m)   for m > 0,
//   s_m = r^m sin^m(theta) sin(m phi) = Im((x + iy)^m)   for m < 0,
// built up by complex multiplication; the z polynomial is the associated
// Legendre function divided by sin^m(theta), evaluated in z^2 by Horner's
// rule. The constants are 4 pi sqrt(2) N(l, m) (4 pi N(l, 0) for m = 0) times
// the polynomial's coefficients, N(l, m) = sqrt((2l + 1)/(4 pi) (l-m)!/(l+m)!).
template <int maxDegree>
inline void fillGains(float* out, float x, float y, float z) noexcept {
    out[0] = 3.5449078f;  // sqrt(4 pi)
    out[1] = -6.1399603f * y;
    out[2] = 6.1399603f * z;
    out[3] = -6.1399603f * x;
    out[4] = 13.729368f * x * y;
    out[5] = -13.729368f * y * z;
    out[6] = 11.889982f * (z * z) - 3.9633274f;
    out[7] = -13.729368f * x * z;
    out[8] = 6.864684f * (x * x - y * y);
    if constexpr (maxDegree >= 3) {
        // From degree 3 on, the polynomials in z cancel strongly (up to a
        // factor of about 20 for degree 5), so they are evaluated in double
        // precision and each gain is rounded to float once.
        const double xd = x;
        const double yd = y;
        const double zd = z;
        const double z2 = zd * zd;
        const double c1 = xd;
        const double s1 = yd;
        const double c2 = xd * xd - yd * yd;
        const double s2 = 2.0 * xd * yd;
        const double c3 = xd * c2 - yd * s2;
        const double s3 = xd * s2 + yd * c2;
        // Degree 3: ACN 9 to 15 are m = -3 to 3.
        out[9] = static_cast<float>(-7.4147064296451672 * s3);
        out[10] = static_cast<float>(18.162247345164317 * s2 * zd);
        out[11] = static_cast<float>(s1 * (-28.717034519032786 * z2 + 5.7434069038065578));
        out[12] = static_cast<float>(zd * (23.447360499173758 * z2 - 14.068416299504253));
        out[13] = static_cast<float>(c1 * (-28.717034519032786 * z2 + 5.7434069038065578));
        out[14] = static_cast<float>(18.162247345164317 * c2 * zd);
        out[15] = static_cast<float>(-7.4147064296451672 * c3);
        if constexpr (maxDegree >= 4) {
            const double c4 = xd * c3 - yd * s3;
            const double s4 = xd * s3 + yd * c3;
            // Degree 4: ACN 16 to 24 are m = -4 to 4.
            out[16] = static_cast<float>(7.8644837953643885 * s4);
            out[17] = static_cast<float>(-22.244119288935501 * s3 * zd);
            out[18] = static_cast<float>(s2 * (41.614936624863113 * z2 - 5.9449909464090167));
            out[19] = static_cast<float>(s1 * zd * (-58.852407772178253 * z2 + 25.222460473790679));
            out[20] = static_cast<float>((46.526913586269799 * z2 - 39.880211645374111) * z2 +
                                         3.9880211645374111);
            out[21] = static_cast<float>(c1 * zd * (-58.852407772178253 * z2 + 25.222460473790679));
            out[22] = static_cast<float>(c2 * (41.614936624863113 * z2 - 5.9449909464090167));
            out[23] = static_cast<float>(-22.244119288935501 * c3 * zd);
            out[24] = static_cast<float>(7.8644837953643885 * c4);
            if constexpr (maxDegree >= 5) {
                const double c5 = xd * c4 - yd * s4;
                const double s5 = xd * s4 + yd * c4;
                // Degree 5: ACN 25 to 35 are m = -5 to 5.
                out[25] = static_cast<float>(-8.2483401908689462 * s5);
                out[26] = static_cast<float>(26.083541919053854 * s4 * zd);
                out[27] = static_cast<float>(s3 * (-55.33154810497966 * z2 + 6.1479497894421842));
                out[28] =
                    static_cast<float>(s2 * zd * (90.356039690307782 * z2 - 30.118679896769262));
                out[29] = static_cast<float>(
                    s1 * ((-119.529805236618 * z2 + 79.686536824412002) * z2 - 5.6918954874579999));
                out[30] = static_cast<float>(
                    zd * ((92.58738901136752 * z2 - 102.87487667929724) * z2 + 22.04461643127798));
                out[31] = static_cast<float>(
                    c1 * ((-119.529805236618 * z2 + 79.686536824412002) * z2 - 5.6918954874579999));
                out[32] =
                    static_cast<float>(c2 * zd * (90.356039690307782 * z2 - 30.118679896769262));
                out[33] = static_cast<float>(c3 * (-55.33154810497966 * z2 + 6.1479497894421842));
                out[34] = static_cast<float>(26.083541919053854 * c4 * zd);
                out[35] = static_cast<float>(-8.2483401908689462 * c5);
            }
        }
    }
}

}  // namespace

void computeShGainsOrder2(float* out, float x, float y, float z) noexcept {
    fillGains<2>(out, x, y, z);
}

void computeShGainsOrder3(float* out, float x, float y, float z) noexcept {
    fillGains<3>(out, x, y, z);
}

void computeShGainsOrder4(float* out, float x, float y, float z) noexcept {
    fillGains<4>(out, x, y, z);
}

void computeShGainsOrder5(float* out, float x, float y, float z) noexcept {
    fillGains<5>(out, x, y, z);
}

}  // namespace vell3
