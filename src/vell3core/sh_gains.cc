#include "vell3core/sh_gains.h"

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
        const float z2 = z * z;
        const float c1 = x;
        const float s1 = y;
        const float c2 = x * x - y * y;
        const float s2 = 2.0f * x * y;
        const float c3 = x * c2 - y * s2;
        const float s3 = x * s2 + y * c2;
        out[9] = -7.41470643f * s3;  // l 3, m -3
        out[10] = 18.1622473f * s2 * z;  // l 3, m -2
        out[11] = s1 * (-28.7170345f * z2 + 5.7434069f);  // l 3, m -1
        out[12] = z * (23.4473605f * z2 - 14.0684163f);  // l 3, m 0
        out[13] = c1 * (-28.7170345f * z2 + 5.7434069f);  // l 3, m 1
        out[14] = 18.1622473f * c2 * z;  // l 3, m 2
        out[15] = -7.41470643f * c3;  // l 3, m 3
        if constexpr (maxDegree >= 4) {
            const float c4 = x * c3 - y * s3;
            const float s4 = x * s3 + y * c3;
            out[16] = 7.8644838f * s4;  // l 4, m -4
            out[17] = -22.2441193f * s3 * z;  // l 4, m -3
            out[18] = s2 * (41.6149366f * z2 - 5.94499095f);  // l 4, m -2
            out[19] = s1 * z * (-58.8524078f * z2 + 25.2224605f);  // l 4, m -1
            out[20] = (46.5269136f * z2 - 39.8802116f) * z2 + 3.98802116f;  // l 4, m 0
            out[21] = c1 * z * (-58.8524078f * z2 + 25.2224605f);  // l 4, m 1
            out[22] = c2 * (41.6149366f * z2 - 5.94499095f);  // l 4, m 2
            out[23] = -22.2441193f * c3 * z;  // l 4, m 3
            out[24] = 7.8644838f * c4;  // l 4, m 4
            if constexpr (maxDegree >= 5) {
                const float c5 = x * c4 - y * s4;
                const float s5 = x * s4 + y * c4;
                out[25] = -8.24834019f * s5;  // l 5, m -5
                out[26] = 26.0835419f * s4 * z;  // l 5, m -4
                out[27] = s3 * (-55.3315481f * z2 + 6.14794979f);  // l 5, m -3
                out[28] = s2 * z * (90.3560397f * z2 - 30.1186799f);  // l 5, m -2
                out[29] = s1 * ((-119.529805f * z2 + 79.6865368f) * z2 - 5.69189549f);  // l 5, m -1
                out[30] = z * ((92.587389f * z2 - 102.874877f) * z2 + 22.0446164f);  // l 5, m 0
                out[31] = c1 * ((-119.529805f * z2 + 79.6865368f) * z2 - 5.69189549f);  // l 5, m 1
                out[32] = c2 * z * (90.3560397f * z2 - 30.1186799f);  // l 5, m 2
                out[33] = c3 * (-55.3315481f * z2 + 6.14794979f);  // l 5, m 3
                out[34] = 26.0835419f * c4 * z;  // l 5, m 4
                out[35] = -8.24834019f * c5;  // l 5, m 5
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
