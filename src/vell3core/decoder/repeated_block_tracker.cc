#include "vell3core/decoder/repeated_block_tracker.h"

#include <cmath>
#include <cstring>

namespace vell3 {

namespace {
// Samples looked at to decide whether a block is worth remembering: a block
// that starts loud is sound that changes, and copying it every block would
// cost more than its repetition could save.
constexpr std::uint32_t kQuietProbeFrames = 32;
constexpr float kQuietLevel = 1e-6f;
}  // namespace

void RepeatedBlockTracker::setUp(std::uint32_t inputs, std::uint32_t outputs, std::uint32_t frames,
                                 std::uint32_t history) {
    inputs_ = inputs;
    outputs_ = outputs;
    frames_ = frames;
    history_ = history;
    lastInput_.assign(std::size_t{inputs} * frames, 0.0f);
    lastOutput_.assign(std::size_t{outputs} * frames, 0.0f);
    reset();
}

void RepeatedBlockTracker::reset() noexcept {
    haveInput_ = false;
    haveOutput_ = false;
    repeats_ = 0;
}

bool RepeatedBlockTracker::looksQuiet(const float* channel, std::uint32_t stride,
                                      std::uint32_t frames) noexcept {
    const std::uint32_t n = frames < kQuietProbeFrames ? frames : kQuietProbeFrames;
    for (std::uint32_t t = 0; t < n; ++t) {
        // Written so that a NaN counts as loud.
        if (!(std::fabs(channel[std::size_t{t} * stride]) < kQuietLevel)) {
            return false;
        }
    }
    return true;
}

bool RepeatedBlockTracker::sameAsLast(const float* const* inputs,
                                      std::uint32_t stride) const noexcept {
    // Bit patterns, so that -0.0 and 0.0 differ and a NaN equals itself: the
    // block repeats only when every operand of the arithmetic is the same.
    for (std::uint32_t i = 0; i < inputs_; ++i) {
        const float* last = lastInput_.data() + std::size_t{i} * frames_;
        const float* in = inputs[i];
        if (stride == 1) {
            if (std::memcmp(last, in, sizeof(float) * frames_) != 0) {
                return false;
            }
            continue;
        }
        for (std::uint32_t t = 0; t < frames_; ++t) {
            if (std::memcmp(last + t, in + std::size_t{t} * stride, sizeof(float)) != 0) {
                return false;
            }
        }
    }
    return true;
}

void RepeatedBlockTracker::remember(const float* const* inputs, std::uint32_t stride) noexcept {
    for (std::uint32_t i = 0; i < inputs_; ++i) {
        float* last = lastInput_.data() + std::size_t{i} * frames_;
        const float* in = inputs[i];
        if (stride == 1) {
            std::memcpy(last, in, sizeof(float) * frames_);
        } else {
            for (std::uint32_t t = 0; t < frames_; ++t) {
                last[t] = in[std::size_t{t} * stride];
            }
        }
    }
}

bool RepeatedBlockTracker::observe(const float* const* inputs, std::uint32_t stride) noexcept {
    if (frames_ == 0 || inputs_ == 0) {
        return false;
    }
    if (haveInput_ && sameAsLast(inputs, stride)) {
        if (repeats_ < history_) {
            ++repeats_;
        }
        return repeats_ >= history_ && haveOutput_;
    }
    repeats_ = 0;
    haveOutput_ = false;
    haveInput_ = looksQuiet(inputs[0], stride, frames_);
    if (haveInput_) {
        remember(inputs, stride);
    }
    return false;
}

void RepeatedBlockTracker::keepOutput(const float* output) noexcept {
    if (!haveInput_ || repeats_ + 1 < history_) {
        // Only the output of a block that may repeat is worth keeping.
        haveOutput_ = false;
        return;
    }
    std::memcpy(lastOutput_.data(), output, sizeof(float) * lastOutput_.size());
    haveOutput_ = true;
}

void RepeatedBlockTracker::repeatOutput(float* output) const noexcept {
    std::memcpy(output, lastOutput_.data(), sizeof(float) * lastOutput_.size());
}

}  // namespace vell3
