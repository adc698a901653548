/*
 * Holds independent helpers for setting up rendering: a settings lookup with a fallback, the fit
 * of the decoding order to a transform, and a log line for exceptions.
 */
#include "quorl/render_setup.h"

#include <cmath>
#include <cstdint>

#include "slib/exceptions.h"
#include "slib/registry_store.h"

namespace quorl {

std::string getFormatLibraryPath() {
    const slib::RegistryStore store("Corvane", 1);
    const std::string afl = store.read("/Formats/AFL", "");
    if (!afl.empty()) {
        return afl;
    }
    return store.read("/Formats/UFL", "");
}

void resolveDecoderOrder(vell3::QuorlConfig& settings,
                         vell3::strans::TimeDomainTransform<float, 1>& transform) {
    const std::uint32_t inputs = transform.filters.getRows();
    // Adding 0.5 rounds the root to the nearest integer: 16 inputs give 3.5, so order 3, but 15
    // give about 3.37 and also order 3.
    int order = static_cast<int>(std::sqrt(static_cast<float>(inputs)) + 0.5f - 1.0f);
    if (order < 1) {
        throw slib::BadDataException("Invalid transform (less that first order).");
    }
    if (settings.Order < order) {
        order = settings.Order;
    }
    settings.Order = order;
    const std::uint32_t needed = static_cast<std::uint32_t>((order + 1) * (order + 1));
    // Catches a root that was rounded up: 15 inputs at order 3 need 16 and throw, while a
    // configured order of 2 needs 9 and passes.
    if (needed > inputs) {
        throw slib::BadDataException(
            "Unable to resolve the decoding order because the configured transform had an "
            "input channel count of " +
            std::to_string(inputs) + ".");
    }
    if (needed < inputs) {
        transform.filters.resizeKeeping(needed, transform.filters.getCols());
    }
}

void logException(slib::Log& log, const std::exception& e) {
    log.log(std::string("Exception: ") + e.what(), true);
}

}  // namespace quorl
