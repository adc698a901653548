#pragma once
// quorl::SourceRendererState: what the render thread keeps per source
// between blocks: the filter states of the direct path and of each
// auxiliary send, and the resampler state of the sample readers. One per
// source at the same index as the render copy's source. Render thread only.

#include <cstdint>

#include "math/generic_vector.h"
#include "quorl/sinc_resampler_state.h"
#include "vell3core/gf/filter_state.h"
#include "vell3core/src/approach.h"
#include "vell3core/src/sinc_table.h"

namespace quorl {

// One filter use of a source (direct path or one send) and the gains of its
// gain-ramped mix.
struct SourceFilterState {
    vell3::gf::FilterState filter;
    float currentGains[36] = {};  // per-channel gains reached by the ramped mix
    bool rampRunning = false;     // false: the next mix jumps to its targets

    // Filter reset and the ramp flag cleared.
    void reset() noexcept {
        filter.reset();
        rampRunning = false;
    }
};

struct SourceRendererState {
    SourceFilterState direct;
    hcml::GenericVector<SourceFilterState> sends;  // one per auxiliary send of the source
    MonoSincState sincMono;                        // mono sinc readers
    MultiSincState sincMulti;                      // multichannel sinc reader
    float linearHistory[8] = {};                   // last frame of the previous buffer, per channel

    // The send states resized to `sendCount`, keeping the existing ones; new
    // entries are reset. Throws slib::OutOfMemoryException.
    void resizeSends(std::uint32_t sendCount);
    // Direct and every send filter state reset, ramp flags cleared.
    void resetFilters() noexcept;
    // The resampler set up for `approach` (Linear: history zeroed; the sinc
    // approaches: both rings set up from `table`, which must be loaded for
    // that approach; Off: nothing). Throws slib::OutOfMemoryException.
    void setUpResampler(vell3::src::Approach approach, const vell3::src::SincTable* table);
};

// For a source that started: Linear: linearHistory zeroed; the sinc
// approaches: both rings zeroed and both states back at their start
// positions; Off: nothing.
void resetResampler(vell3::src::Approach approach, SourceRendererState& state) noexcept;

}  // namespace quorl
