/*
 * Sizes, sets up and clears the filter and resampler state a source carries from one block to the
 * next. setUpResampler prepares the state for an approach from its table, while resetResampler
 * takes no table and only returns that state to its start.
 */
#include "quorl/source_renderer_state.h"

namespace quorl {

void SourceRendererState::resizeSends(std::uint32_t sendCount) {
    const std::uint32_t old = sends.getLength();
    if (old == sendCount) {
        return;
    }
    // The filter state holds no pointers: a plain copy keeps the entries.
    hcml::GenericVector<SourceFilterState> resized(sendCount);
    for (std::uint32_t i = 0; i < sendCount; ++i) {
        if (i < old) {
            resized[i] = sends[i];
        } else {
            resized[i].reset();
        }
    }
    // Assigned once the new vector is filled, so a failed allocation of `resized` leaves the old
    // sends untouched.
    sends = resized;
}

void SourceRendererState::resetFilters() noexcept {
    // The gains reached earlier stay stored, but with the ramp flag cleared the next mix does not
    // start from them.
    direct.reset();
    for (SourceFilterState& send : sends) {
        send.reset();
    }
}

void SourceRendererState::setUpResampler(vell3::src::Approach approach,
                                         const vell3::src::SincTable* table) {
    switch (approach) {
    case vell3::src::Approach::Off:
        break;
    case vell3::src::Approach::Linear:
        for (float& h : linearHistory) {
            h = 0.0f;
        }
        break;
    default:
        // Without loaded coefficients the sinc states stay as they were.
        if (table != nullptr && table->coefficients != nullptr) {
            sincMono.setUp(*table);
            sincMulti.setUp(*table);
        }
        break;
    }
}

void resetResampler(vell3::src::Approach approach, SourceRendererState& state) noexcept {
    switch (approach) {
    case vell3::src::Approach::Off:
        break;
    case vell3::src::Approach::Linear:
        for (float& h : state.linearHistory) {
            h = 0.0f;
        }
        break;
    default:
        state.sincMono.reset();
        state.sincMulti.reset();
        break;
    }
}

}  // namespace quorl
