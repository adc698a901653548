#pragma once
// Polyphase windowed-sinc kernels for the sinc sample readers, one kernel set
// per band of downsampling ratio so that downsampling stays free of aliasing.
//
// Layout: single-precision floats; kernel set s (0 <= s < tableCount), phase p
// (0 <= p < P = 2^log2Phases), tap k (0 <= k < N = 2^log2Taps) at index
// ((s * P) + p) * N + k. Set s serves the ratios from e^(s / tableScale) up.
//
// How a reader uses a table (sincPositionStep, sincKernelSet, sincPhase):
// the read position is a 32-bit accumulator with 19 fractional bits whose
// integer part i indexes a ring of 1024 input samples; the output is
// sum over k of row[k] * ring[(i + k) & 1023] and stands for input time
// i + N/2 - 1 + fraction. Phases are not interpolated.
//
// The coefficient data is generated once per approach, at first use, and is
// shared read-only by every table and every thread afterwards.

#include <cstddef>
#include <cstdint>

#include "slib/no_copy.h"
#include "vell3core/src/approach.h"

namespace vell3::src {

class SincTable : private slib::NoCopy {
public:
    SincTable() noexcept = default;
    virtual ~SincTable();

    // Points the fields at the table for `approach`: stores the approach,
    // frees owned coefficients, then calls the loader. Approaches other than
    // SincLow, SincMedium and SincHigh throw slib::IntegrityFailureException
    // with the approach already stored and the previous table left in place.
    // Not thread-safe; the render thread owns its table.
    void setApproach(Approach approach);

    virtual void loadSincLow() = 0;
    virtual void loadSincMedium() = 0;
    virtual void loadSincHigh() = 0;

    std::int32_t approach = 0;            // current approach (Approach value)
    std::int32_t log2Taps = 0;            // 2, 3 or 4 (N = 4, 8, 16) once loaded
    std::int32_t log2Phases = 0;          // 7, 8 or 9 (P = 128, 256, 512)
    std::int32_t tableCount = 0;          // kernel sets: 32, 64 or 128
    float tableScale = 0.0f;              // kernel sets per natural-log unit of the ratio
    const float* coefficients = nullptr;  // first float of the table; read-only
    bool ownsCoefficients = false;        // true: delete[] on change and destruction
};

// The system's table: the loaders point at the shared generated data and
// leave ownsCoefficients false.
class VELL3SincTable : public SincTable {
public:
    void loadSincLow() override;
    void loadSincMedium() override;
    void loadSincHigh() override;
};

// Accumulator step per output sample for `ratio` input samples per output
// sample: ratio * 2^19 rounded to the nearest integer, within 1 .. 2^28. A
// ratio that is not a number gives 1, an infinite one 2^28.
std::uint32_t sincPositionStep(double ratio) noexcept;

// Kernel set for `ratio`: 0 for ratios up to 1 (and for not-a-number), else
// trunc(ln(ratio) * tableScale) limited to tableCount - 1.
std::int32_t sincKernelSet(double ratio, float tableScale, std::int32_t tableCount) noexcept;

// Phase of a position: the top log2Phases bits of its 19-bit fraction.
inline std::uint32_t sincPhase(std::uint32_t position, std::int32_t log2Phases) noexcept {
    return (position & 0x7FFFFu) >> (19 - log2Phases);
}

// The N coefficients of (set, phase) of a loaded table.
inline const float* sincRow(const SincTable& table, std::int32_t set,
                            std::uint32_t phase) noexcept {
    return table.coefficients + ((static_cast<std::size_t>(set) << table.log2Phases) + phase) *
                                    (std::size_t{1} << table.log2Taps);
}

}  // namespace vell3::src
