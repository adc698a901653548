/*
 * Fills the gains in two steps: an encoder chosen by order writes them for the direction, then a
 * finite ratio scales them order by order. An unsupported order throws in the first step, before
 * anything is written to the output.
 */
#include "quorl/encode_direction.h"

#include <cmath>

#include "slib/exceptions.h"
#include "vell3core/encoding/sh_gains.h"

namespace quorl {

void encodeDirection(int order, const float* e, float radiusRatio,
                     const vell3::OrderGainTable& orderGains, float* out) {
    switch (order) {
    case 1:
        // For e = (0, 0, 1) this gives 3.5449078 and 6.1399603 in channels 0 and 2, and zero in
        // channels 1 and 3.
        out[0] = 3.5449078f;
        out[1] = -6.1399603f * e[1];
        out[2] = 6.1399603f * e[2];
        out[3] = -6.1399603f * e[0];
        break;
    case 2:
        vell3::computeShGainsOrder2(out, e[0], e[1], e[2]);
        break;
    case 3:
        vell3::computeShGainsOrder3(out, e[0], e[1], e[2]);
        break;
    case 4:
        vell3::computeShGainsOrder4(out, e[0], e[1], e[2]);
        break;
    case 5:
        vell3::computeShGainsOrder5(out, e[0], e[1], e[2]);
        break;
    default:
        throw slib::IntegrityFailureException("..\\src\\quorl\\renderer", 925);
    }
    if (std::isfinite(radiusRatio)) {
        float perOrder[vell3::OrderGainTable::maxOrder + 1];
        orderGains.lookup(radiusRatio, perOrder);
        for (int l = 1; l <= order; ++l) {
            // Order l owns channels l * l up to (l + 1)^2 - 1; l = 2 covers 4 to 8, five gains.
            for (int k = l * l; k < (l + 1) * (l + 1); ++k) {
                out[k] *= perOrder[l];
            }
        }
        out[0] *= perOrder[0];
    }
}

}  // namespace quorl
