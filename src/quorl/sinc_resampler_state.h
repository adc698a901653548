#pragma once
// The running state of one polyphase sinc resampler of the sample readers:
// a ring of the last 1024 input frames, how many frames were written into
// it, and the read position in 19-bit fixed point.
//
// Positions: writeCount counts input frames written (ring row = writeCount
// mod 1024); readPhase is the read position (integer part = ring row of the
// oldest tap, 19 fraction bits); step is added per output frame. A read at
// position p uses kernel row (p >> phaseShift) & phaseMask of the current
// kernel set and ring rows p / 2^19 .. p / 2^19 + N - 1; the kernel's centre
// is tap N / 2 - 1, so with writeCount starting at N / 2 - 1 over a zeroed
// ring the first output is centred on the first input frame.
//
// Render thread only; nothing here allocates except MultiSincState::setUp
// and resizeChannels.

#include <cstdint>

#include "math/generic_matrix.h"
#include "vell3core/src/sinc_table.h"

namespace quorl {

// Ring rows; a power of two so positions wrap with a mask.
inline constexpr std::uint32_t kSincRingFrames = 1024;

// What one scheduling step asks of the reader.
struct SincSchedule {
    std::uint32_t inputs;   // frames to write into the ring, from the buffer's current frame
    std::uint32_t outputs;  // frames to produce afterwards
};

// The fields that both rings share.
struct SincResamplerState {
    const float* coefficients = nullptr;  // the table's first coefficient
    std::int32_t log2Taps = 0;            // 2, 3 or 4
    std::int32_t log2Phases = 0;          // 7, 8 or 9
    std::int32_t tableCount = 0;          // kernel sets in the table
    std::int32_t phaseShift = 0;          // 19 - log2Phases
    std::int32_t phaseMask = 0;           // 2^log2Phases - 1
    std::int32_t taps = 0;                // N
    std::int32_t writeStart = 0;          // N / 2 - 1
    float tableScale = 0.0f;              // kernel sets per natural-log unit of the ratio
    std::int32_t log2SetSize = 0;         // log2Phases + log2Taps
    std::uint32_t writeCount = 0;         // input frames written
    std::uint32_t readPhase = 0;          // read position, 19 fraction bits
    std::uint32_t step = 1;               // readPhase increment per output frame
    const float* kernelSet = nullptr;     // first coefficient of the kernel set in use

    // Copies the table's pointer, counts and scale and derives the rest;
    // writeCount = writeStart, readPhase = 0 (the rings are the owners').
    void setUpFields(const vell3::src::SincTable& table) noexcept;

    // Back to the start position: writeCount = writeStart, readPhase = 0.
    void restartPosition() noexcept {
        writeCount = static_cast<std::uint32_t>(writeStart);
        readPhase = 0;
    }

    // step = ratio x 2^19 + 0.5 truncated, within 1 .. 2^28 (a ratio that is
    // not a number gives 1); kernelSet = the set for the ratio (set 0 up to
    // ratio 1, then trunc(ln ratio x tableScale) up to the last set).
    void prepareStep(double ratio) noexcept;

    // How many frames to write and to produce next, given O outputs still
    // wanted and A input frames left in the buffer (see sinc_resampler_state.cc).
    SincSchedule schedule(std::uint32_t outputsWanted, std::uint32_t inputsAvailable) noexcept;
};

// The mono resampler: an embedded ring of 1024 floats. The ring keeps a copy
// of its first 16 rows after its end, so that a kernel reads its taps
// without wrapping.
struct MonoSincState : SincResamplerState {
    alignas(16) float ring[kSincRingFrames + 16] = {};

    // setUpFields and a zeroed ring.
    void setUp(const vell3::src::SincTable& table) noexcept;
    // Zeroed ring and the start position.
    void reset() noexcept;

    void pushFrame(float value) noexcept {
        const std::uint32_t row = writeCount & (kSincRingFrames - 1);
        ring[row] = value;
        if (row < 16) {
            ring[kSincRingFrames + row] = value;
        }
        ++writeCount;
    }

    // Bulk writing: up to writeRoom() frames (the rows left before the
    // ring's end) go to writeSpan() onwards, then commitFrames(n) mirrors
    // what landed in the first 16 rows and advances writeCount by n. The
    // ring ends up as n calls of pushFrame would leave it.
    float* writeSpan() noexcept { return ring + (writeCount & (kSincRingFrames - 1)); }
    std::uint32_t writeRoom() const noexcept {
        return kSincRingFrames - (writeCount & (kSincRingFrames - 1));
    }
    void commitFrames(std::uint32_t n) noexcept {
        const std::uint32_t row = writeCount & (kSincRingFrames - 1);
        for (std::uint32_t r = row; r < row + n && r < 16; ++r) {
            ring[kSincRingFrames + r] = ring[r];
        }
        writeCount += n;
    }

    // One output through `dot` (an N-tap inner product of sinc_dot.h):
    // the kernel row of the read position against ring rows j .. j + N - 1;
    // then readPhase += step.
    float interpolateWith(float (*dot)(const float*, const float*) noexcept) noexcept {
        const std::uint32_t p = readPhase;
        const std::uint32_t j = (p >> 19) & (kSincRingFrames - 1);
        const std::uint32_t phase = (p >> phaseShift) & static_cast<std::uint32_t>(phaseMask);
        const float* row = kernelSet + (phase << log2Taps);
        readPhase = p + step;
        return dot(row, ring + j);
    }

    // One output with 4, 8 or 16 taps (scalar extended-precision sum), then
    // readPhase += step.
    float interpolate4() noexcept;
    float interpolate8() noexcept;
    float interpolate16() noexcept;
};

// The multichannel resampler: a ring of 1024 rows with one column per channel.
struct MultiSincState : SincResamplerState {
    hcml::GenericMatrix<float> ring;

    // setUpFields; the ring resized to 1024 x 2 and zeroed. Throws
    // slib::OutOfMemoryException.
    void setUp(const vell3::src::SincTable& table);
    // Zeroed ring and the start position.
    void reset() noexcept;
    // On a channel count other than the ring's: ring resized to 1024 x
    // channels and zeroed, position restarted. Throws
    // slib::OutOfMemoryException.
    void resizeChannels(std::uint32_t channels);

    // Writes one frame (ring columns floats) into the next row.
    void pushFrame(const float* frame) noexcept;
    // One output frame (ring columns floats): the kernel applied channel by
    // channel; then readPhase += step.
    void outputFrame(float* frame) noexcept;
};

}  // namespace quorl
