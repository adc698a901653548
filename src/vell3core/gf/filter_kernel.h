#pragma once
// The two kernels behind every EFX filter (direct paths, sends, the reverb's
// output filter). A filter is a high-frequency stage (a gain with a low-pass
// whose amplitude at the tables' hfReference is gainHF) followed by a
// low-frequency stage (a high-pass whose amplitude at lfReference is gainLF),
// each of first or second order, applied to every channel of one block.
//
// Gain changes ramp exponentially (2000 dB per second, one step per
// tables.rampBlock frames, see FilterTables) from the state's current gains
// to the targets:
//   gain x gainScale, gainHF x hfScale and gainLF,
// rising gains starting at tables.rampFloor x floorScale. The callers choose
// the scales. Coefficients come from the tables; nothing is designed and
// nothing is allocated per call. Flush-to-zero and denormals-are-zero are set
// for the call and restored on return.
//
// Result: 1 when the filter is silent (a gain that is 0 and stays 0): the
// output was not written and must be treated as silence, the history is
// zeroed and the current gains are 0, so the next audible call ramps up from
// the floor. 0 when the output holds the filtered block.
//
// A change of the channel count since the last call zeroes the history and
// starts at the targets without a ramp. A stage gain of 1 or more skips the
// stage's filter (the high stage still applies the overall gain).
//
// Render thread only. Input and output may be the same channels (in place).
// A state holds at most FilterState::kMaxChannels channels; more throw
// slib::BadParameterException before anything is touched.

#include <cstdint>

#include "math/bus.h"
#include "vell3core/gf/filter_parameters.h"
#include "vell3core/gf/filter_state.h"
#include "vell3core/gf/filter_tables.h"

namespace vell3::gf {

// Resizes `output` to the input's frames and channels, then runs the second-
// order kernel when parameters.slope is 2 (or 0 with defaultOrder 2), else the
// first-order one, over every channel. `sseFlag` picks the SSE form of the
// pure-gain scaling; both forms give the same samples.
std::int32_t filterBus(const FilterParameters& parameters, FilterState& state,
                       const hcml::ac::Bus& input, hcml::ac::Bus& output,
                       const FilterTables& tables, float gainScale, float hfScale, float floorScale,
                       bool sseFlag, std::int32_t defaultOrder);

// The same on one channel of `frames` samples. Both pointers are 16-byte
// aligned and hold whole tuples ((frames + 3) / 4 of them): the pure-gain
// path may write the spare lanes of the last tuple.
std::int32_t filterChannel(const FilterParameters& parameters, FilterState& state,
                           const float* input, float* output, std::uint32_t frames,
                           const FilterTables& tables, float gainScale, float hfScale,
                           float floorScale, bool sseFlag, std::int32_t defaultOrder);

// The kernel on `channels` channel pointers (what the two calls above use).
std::int32_t filterChannels(const FilterParameters& parameters, FilterState& state,
                            const float* const* input, float* const* output, std::uint32_t channels,
                            std::uint32_t frames, const FilterTables& tables, float gainScale,
                            float hfScale, float floorScale, bool sseFlag,
                            std::int32_t defaultOrder);

}  // namespace vell3::gf
