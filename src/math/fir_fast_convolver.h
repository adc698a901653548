#pragma once
// FIR filtering by FFT overlap-add. A filter of L taps is applied in blocks of
// `blockSize` = N - L samples with an FFT of size N, the smallest power of two
// above L + max(L, maxBlock) - 1; each block's result reaches L samples into
// the next block, which the convolver keeps as its tail.
//
// Successive blocks of exactly blockSize samples give the linear convolution
// of the input stream with the reversed taps (for a symmetric design, with
// the taps themselves), block by block and without delay inside a block.
//
// One object is used by one thread at a time. Set-up plans the FFT (under
// hcml::fftPlannerMutex) and allocates; processing allocates nothing once the
// output has the block size.

#include <complex>
#include <cstdint>

#include "math/generic_vector.h"
#include "math/real_dft.h"

namespace hcml {

class SincLowPassFilter;

class FIRFastConvolver {
public:
    // Empty: no transform size, no spectrum, no tail.
    FIRFastConvolver() = default;
    virtual ~FIRFastConvolver() = default;

    FIRFastConvolver(const FIRFastConvolver&) = delete;
    FIRFastConvolver& operator=(const FIRFastConvolver&) = delete;

    // Prepares the convolver for the filter's taps and blocks of up to
    // maxBlock samples, then calls onSetUp. Throws
    // slib::BadParameterException for a filter without taps, the errors of
    // RealDFT::setSize, and slib::OutOfMemoryException.
    void setup(const SincLowPassFilter& filter, std::uint32_t maxBlock);
    // The same for a plain list of taps.
    void setupTaps(const GenericVector<float>& taps, std::uint32_t maxBlock);

    // Zeroes the tail: the next block starts from silence.
    virtual void clearTail() noexcept;

    // One block of overlap-add: `in` (at most blockSize samples; a shorter
    // block is zero-padded) gives blockSize samples in `out` (destructive
    // resize). Throws slib::BadStateException before set-up and
    // slib::BadParameterException for a block longer than blockSize.
    void process(const GenericVector<float>& in, GenericVector<float>& out);

    // Samples per block, N - L; 0 before set-up.
    std::uint32_t getBlockSize() const noexcept { return blockSize; }
    // L, the number of taps.
    std::uint32_t getTapCount() const noexcept { return tail.getLength(); }
    // N, the FFT size.
    std::uint32_t getTransformSize() const noexcept { return transform.getSize(); }

protected:
    // Called at the end of every successful set-up, whichever of the two
    // entry points ran and through whichever type it was called, so that a
    // derived class sizes its own state for the new block size.
    virtual void onSetUp() {}

    // The work of `process` without checks: `length` (at most blockSize)
    // samples in, blockSize samples out. Allocates nothing.
    void processBlock(const float* in, std::uint32_t length, float* out) noexcept;

    RealDFT<float> transform;                           // size N
    GenericVector<std::complex<float>> filterSpectrum;  // N/2 + 1 bins of the reversed taps
    GenericVector<float> tail;                          // L samples carried into the next block
    std::uint32_t blockSize = 0;                        // N - L
};

// A streaming FIR filter on top of the convolver: one sample in, one sample
// out, delayed by blockSize samples (zeros until the first block is done).
class FIRFastConvolverFilter : public FIRFastConvolver {
public:
    FIRFastConvolverFilter() = default;
    ~FIRFastConvolverFilter() override = default;

    // After the convolver's set-up (setup or setupTaps), the filter starts
    // with an empty block: output zeroed, position 0.

    // Zeroes the output and starts a new block; the tail and the collected
    // input remain, so the first block after a reset still carries the tail
    // of the block before.
    virtual void reset() noexcept;

    // Takes one sample and returns the output of blockSize samples earlier.
    // Requires a set-up.
    float filterSample(float x) noexcept;

protected:
    // Sizes the collected input and the output to the block size and resets.
    void onSetUp() override;

private:
    std::uint32_t position = 0;   // next slot of the current block, 0 to blockSize
    GenericVector<float> input;   // blockSize samples being collected
    GenericVector<float> output;  // blockSize samples of the previous block's result
};

}  // namespace hcml
