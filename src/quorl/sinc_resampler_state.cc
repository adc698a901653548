/*
 * Turns an input stream into resampled output by sliding a windowed kernel over a ring of recent
 * frames. Setup takes the table's layout and primes the position, prepareStep picks increment and
 * kernel set for a ratio, and schedule says how many frames to write before how many outputs can
 * be read. The caller then pushes those inputs first and draws the outputs after, since the
 * interpolators check nothing themselves. Mono and multichannel rings share this position
 * arithmetic and differ only in storage and summing.
 */
#include "quorl/sinc_resampler_state.h"

#include <cstring>

#include "math/sinc_dot.h"

namespace quorl {

namespace {

// 64 bits wide so that products with frame counts in schedule don't wrap: 8192 frames already
// reach 2^32.
constexpr std::uint64_t kFrame = std::uint64_t{1} << 19;  // one frame in 19-bit fixed point

}  // namespace

void SincResamplerState::setUpFields(const vell3::src::SincTable& table) noexcept {
    coefficients = table.coefficients;
    log2Taps = table.log2Taps;
    log2Phases = table.log2Phases;
    tableCount = table.tableCount;
    tableScale = table.tableScale;
    // With log2Phases 8 the shift is 11 and the mask 255, so a position half way between frames
    // (2^18) selects phase 128.
    phaseShift = 19 - log2Phases;
    phaseMask = (1 << log2Phases) - 1;
    taps = 1 << log2Taps;
    writeStart = taps / 2 - 1;
    log2SetSize = log2Phases + log2Taps;
    kernelSet = coefficients;
    // Non-zero because schedule divides by it, even if prepareStep has not run yet.
    step = 1;
    restartPosition();
}

// Leaves writeCount and readPhase alone, so a ratio change carries on from the current position
// and history.
void SincResamplerState::prepareStep(double ratio) noexcept {
    step = vell3::src::sincPositionStep(ratio);
    const std::int32_t set = vell3::src::sincKernelSet(ratio, tableScale, tableCount);
    kernelSet = coefficients + (static_cast<std::size_t>(set) << log2SetSize);
}

SincSchedule SincResamplerState::schedule(std::uint32_t outputsWanted,
                                          std::uint32_t inputsAvailable) noexcept {
    // Keep both positions small: once a whole ring has been read past, move
    // both back by 1024 frames (the ring rows stay the same).
    if (writeCount >= kSincRingFrames && readPhase >= kSincRingFrames * kFrame) {
        writeCount -= kSincRingFrames;
        readPhase -= static_cast<std::uint32_t>(kSincRingFrames * kFrame);
    }
    // The ring may hold frames up to 1024 ahead of the oldest tap in use.
    std::uint64_t limit = (readPhase & ~(kFrame - 1)) + kSincRingFrames * kFrame;
    const std::uint64_t written = std::uint64_t{writeCount} * kFrame;
    if (inputsAvailable < kSincRingFrames) {
        const std::uint64_t available = written + std::uint64_t{inputsAvailable} * kFrame;
        if (available < limit) {
            limit = available;
        }
    }
    // The newest tap of the next output.
    const std::uint64_t last = readPhase + static_cast<std::uint64_t>(taps - 1) * kFrame;
    SincSchedule result{0, 0};
    // Example: 4 taps, fresh state, step of one frame, 10 inputs available. One frame counts as
    // written, limit is 11 and last is 3, so 8 outputs are possible. If 5 are wanted, end is 8 and
    // 7 inputs are requested.
    const std::uint64_t possible = limit > last ? (limit - last) / step : 0;
    if (possible != 0) {
        result.outputs =
            possible < outputsWanted ? static_cast<std::uint32_t>(possible) : outputsWanted;
        // No output wanted means no input is consumed either.
        if (result.outputs == 0) {
            return result;
        }
        const std::uint64_t end = static_cast<std::uint64_t>(taps) * kFrame +
                                  std::uint64_t{step} * (result.outputs - 1) + readPhase;
        result.inputs = end >= written ? static_cast<std::uint32_t>((end - written) >> 19) : 0;
    } else {
        // Too little input for an output: take what fits anyway, so the next call continues from
        // it.
        result.inputs = limit > written ? static_cast<std::uint32_t>((limit - written) >> 19) : 0;
    }
    return result;
}

void MonoSincState::setUp(const vell3::src::SincTable& table) noexcept {
    setUpFields(table);
    std::memset(ring, 0, sizeof(ring));
}

void MonoSincState::reset() noexcept {
    std::memset(ring, 0, sizeof(ring));
    restartPosition();
}

// The caller must pick the variant matching taps: the kernel row stride follows log2Taps, but the
// sum's length follows the function chosen.
float MonoSincState::interpolate4() noexcept { return interpolateWith(hcml::sincDot4); }
float MonoSincState::interpolate8() noexcept { return interpolateWith(hcml::sincDot8); }
float MonoSincState::interpolate16() noexcept { return interpolateWith(hcml::sincDot16); }

void MultiSincState::setUp(const vell3::src::SincTable& table) {
    setUpFields(table);
    ring.resize(kSincRingFrames, 2);
    reset();
}

void MultiSincState::reset() noexcept {
    if (ring.getCount() != 0) {
        std::memset(ring.getData(), 0, sizeof(float) * ring.getCount());
    }
    restartPosition();
}

void MultiSincState::resizeChannels(std::uint32_t channels) {
    // An unchanged layout keeps history and position, so repeated calls don't interrupt the sound.
    if (ring.getCols() == channels && ring.getRows() == kSincRingFrames) {
        return;
    }
    ring.resize(kSincRingFrames, channels);
    reset();
}

void MultiSincState::pushFrame(const float* frame) noexcept {
    const std::uint32_t columns = ring.getCols();
    float* row = ring.getRow(writeCount & (kSincRingFrames - 1));
    for (std::uint32_t c = 0; c < columns; ++c) {
        row[c] = frame[c];
    }
    ++writeCount;
}

void MultiSincState::outputFrame(float* frame) noexcept {
    const std::uint32_t columns = ring.getCols();
    const std::uint32_t p = readPhase;
    const std::uint32_t j = p >> 19;
    const std::uint32_t phase = (p >> phaseShift) & static_cast<std::uint32_t>(phaseMask);
    const float* kernel = kernelSet + phase * static_cast<std::uint32_t>(taps);
    for (std::uint32_t c = 0; c < columns; ++c) {
        frame[c] = 0.0f;
    }
    for (std::int32_t k = 0; k < taps; ++k) {
        // Masked per tap because this ring has no mirrored rows: from row 1022, four taps read
        // 1022, 1023, 0 and 1.
        const float* row = ring.getRow((j + static_cast<std::uint32_t>(k)) & (kSincRingFrames - 1));
        const float g = kernel[k];
        for (std::uint32_t c = 0; c < columns; ++c) {
            frame[c] += g * row[c];
        }
    }
    readPhase += step;
}

}  // namespace quorl
