#pragma once
// The spherical-harmonic gains with which a point source enters the sound
// field: a plane wave from a unit direction (engine axes, listener frame),
// its higher orders faded by the source's size. Render thread; once per
// source path per block; no allocation.

#include "vell3core/encoding/order_gain_table.h"

namespace quorl {

// Writes (order + 1)^2 gains in ACN order for unit direction e = (x, y, z).
// When `radiusRatio` (distance / radius) is a finite number, the 2l + 1 gains
// of each order l are multiplied by the table's order gain l for that ratio;
// otherwise the gains are unscaled. The table must be built for `order`.
// An order outside 1..5 throws slib::IntegrityFailureException.
void encodeDirection(int order, const float* e, float radiusRatio,
                     const vell3::OrderGainTable& orderGains, float* out);

}  // namespace quorl
