#pragma once
// Small steps of the render thread's set-up, open for tests: where the
// format library is, which decoding order a transform allows, and the error
// line for a failure.

#include <exception>
#include <string>

#include "slib/log.h"
#include "vell3core/config/quorl_config.h"
#include "vell3core/strans/time_domain_transform.h"

namespace quorl {

// The format library's path: the setting "/Formats/AFL" of the vendor key
// "Corvane" (the user's value, else the machine-wide one), or "/Formats/UFL"
// when that is empty; empty when neither is set. Throws what the settings
// store throws.
std::string getFormatLibraryPath();

// Fits the decoding order to the transform's input count n (its rows):
// the order n allows is trunc(sqrt(n) + 0.5 - 1); the smaller of that and
// settings.Order becomes settings.Order, and a transform with more inputs
// than (order + 1)^2 keeps only its first (order + 1)^2 rows. Throws
// slib::BadDataException "Invalid transform (less that first order)." for
// an order below 1, and "Unable to resolve the decoding order because the
// configured transform had an input channel count of <n>." when n is not
// enough for the order.
void resolveDecoderOrder(vell3::QuorlConfig& settings,
                         vell3::strans::TimeDomainTransform<float, 1>& transform);

// Writes the error line "Exception: " + e.what() to `log`.
void logException(slib::Log& log, const std::exception& e);

}  // namespace quorl
