#pragma once
// Recognises a decoder input that repeats itself block after block, as the
// field of a context with nothing playing does (it carries only the
// anti-denormal offsets). A convolution whose last P + 2 input blocks were
// identical (P partitions) is in a steady state: its accumulators and tails
// hold, relative to the ring position, exactly what they held a block before,
// so its next output is the last one, bit for bit, and skipping the block
// leaves a state that is equivalent to having computed it.

#include <cstdint>
#include <vector>

namespace vell3 {

class RepeatedBlockTracker {
public:
    // For blocks of `frames` frames of `inputs` input channels and `outputs`
    // interleaved output channels; a block repeats its output once it and the
    // `history` blocks before it had identical inputs. Forgets every block
    // seen. Throws std::bad_alloc.
    void setUp(std::uint32_t inputs, std::uint32_t outputs, std::uint32_t frames,
               std::uint32_t history);

    // Looks at the inputs of the next block (channel i at inputs[i], samples
    // `stride` apart); true when its output is the last block's output.
    bool observe(const float* const* inputs, std::uint32_t stride) noexcept;

    // The output just computed for the block last observed (frames x outputs
    // interleaved floats, contiguous); kept when the block may repeat.
    void keepOutput(const float* output) noexcept;

    // Writes the kept output (frames x outputs interleaved floats).
    void repeatOutput(float* output) const noexcept;

    // Forgets every block seen.
    void reset() noexcept;

private:
    bool sameAsLast(const float* const* inputs, std::uint32_t stride) const noexcept;
    void remember(const float* const* inputs, std::uint32_t stride) noexcept;
    static bool looksQuiet(const float* channel, std::uint32_t stride,
                           std::uint32_t frames) noexcept;

    std::uint32_t inputs_ = 0;
    std::uint32_t outputs_ = 0;
    std::uint32_t frames_ = 0;
    std::uint32_t history_ = 0;
    std::vector<float> lastInput_;   // inputs x frames, channel after channel
    std::vector<float> lastOutput_;  // frames x outputs, interleaved
    bool haveInput_ = false;         // lastInput_ holds the last block's inputs
    bool haveOutput_ = false;        // lastOutput_ holds the last block's output
    std::uint32_t repeats_ = 0;      // blocks in a row equal to the one before (at most history_)
};

}  // namespace vell3
