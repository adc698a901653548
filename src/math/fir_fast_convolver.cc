/*
 * Convolves audio with a FIR filter by FFT and overlap-add. Set-up sizes the transform and stores
 * the filter's spectrum; each block is then zero-padded, transformed, multiplied by that spectrum
 * and transformed back. What reaches past the block is kept in tail and added to the start of the
 * next one, so blocks must come in order. The filter class feeds this one sample at a time through
 * two block buffers.
 */
#include "math/fir_fast_convolver.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "math/sinc_low_pass.h"
#include "slib/exceptions.h"

namespace hcml {

void FIRFastConvolver::setup(const SincLowPassFilter& filter, std::uint32_t maxBlock) {
    setupTaps(filter.taps, maxBlock);
}

void FIRFastConvolver::setupTaps(const GenericVector<float>& taps, std::uint32_t maxBlock) {
    const std::uint32_t tapCount = taps.getLength();
    if (tapCount == 0) {
        throw slib::BadParameterException("A FIR filter needs at least one tap.");
    }
    blockSize = 0;  // not usable until the set-up has completed

    // N > L + max(L, maxBlock) - 1, so that a block of max(L, maxBlock)
    // samples and its L - 1 samples of reach fit one transform.
    const std::uint64_t span = std::uint64_t{tapCount} + std::max(tapCount, maxBlock) - 1;
    const std::uint64_t n = std::bit_ceil(span + 1);
    // Sizes beyond 32 bits are passed on as 2^31, which RealDFT refuses.
    transform.setSize(static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 1ull << 31)));
    const std::uint32_t size = transform.getSize();

    tail.resize(tapCount);
    std::fill(tail.begin(), tail.end(), 0.0f);

    float* real = transform.realBuffer();
    std::fill(real, real + size, 0.0f);
    for (std::uint32_t i = 0; i < tapCount; ++i) {
        // The taps go in reversed, so the last tap weights the newest sample and taps[0] the
        // oldest.
        real[tapCount - 1 - i] = taps[i];
    }
    transform.executeForward();
    const std::uint32_t bins = size / 2 + 1;
    filterSpectrum.resize(bins);
    std::copy(transform.spectrumBuffer(), transform.spectrumBuffer() + bins,
              filterSpectrum.begin());

    // Never less than max(tapCount, maxBlock), so the whole tail fits within one output block. For
    // 3 taps and maxBlock 4, span is 6, the transform size 8 and the block size 5.
    blockSize = size - tapCount;
    // Must follow the line above, as the filter class sizes its buffers from blockSize.
    onSetUp();
}

void FIRFastConvolver::clearTail() noexcept { std::fill(tail.begin(), tail.end(), 0.0f); }

void FIRFastConvolver::process(const GenericVector<float>& in, GenericVector<float>& out) {
    if (blockSize == 0) {
        throw slib::BadStateException("The convolver has not been set up.");
    }
    if (in.getLength() > blockSize) {
        throw slib::BadParameterException(
            "A convolver block may not be longer than the convolver's block size.");
    }
    out.resize(blockSize);
    processBlock(in.getData(), in.getLength(), out.getData());
}

// Makes no checks of its own: length must not exceed blockSize, and out must hold blockSize
// samples. A shorter input counts as a full block ending in zeros.
void FIRFastConvolver::processBlock(const float* in, std::uint32_t length, float* out) noexcept {
    const std::uint32_t size = transform.getSize();
    const std::uint32_t tapCount = tail.getLength();
    float* real = transform.realBuffer();
    if (length != 0) {
        std::memcpy(real, in, sizeof(float) * length);
    }
    std::fill(real + length, real + size, 0.0f);
    transform.executeForward();

    // Bin-wise complex product with the filter's spectrum, written out so
    // that no library range check runs per bin.
    std::complex<float>* bins = transform.spectrumBuffer();
    const std::complex<float>* filter = filterSpectrum.getData();
    const std::uint32_t binCount = filterSpectrum.getLength();
    for (std::uint32_t k = 0; k < binCount; ++k) {
        const float ar = bins[k].real();
        const float ai = bins[k].imag();
        const float br = filter[k].real();
        const float bi = filter[k].imag();
        bins[k] = std::complex<float>(ar * br - ai * bi, ar * bi + ai * br);
    }
    transform.executeInverse();

    const float scale = transform.scale();
    for (std::uint32_t i = 0; i < blockSize; ++i) {
        out[i] = real[i] * scale;
    }
    float* carried = tail.getData();
    // The old tail has to be added before the next loop replaces it with this block's overhang.
    for (std::uint32_t i = 0; i < tapCount; ++i) {
        out[i] += carried[i];
    }
    for (std::uint32_t i = 0; i < tapCount; ++i) {
        carried[i] = real[blockSize + i] * scale;
    }
}

void FIRFastConvolverFilter::onSetUp() {
    input.resize(blockSize);
    output.resize(blockSize);
    reset();
}

// The next blockSize results are zeros. input needs no clearing, since every entry is rewritten
// before the next block is processed.
void FIRFastConvolverFilter::reset() noexcept {
    std::fill(output.begin(), output.end(), 0.0f);
    position = 0;
}

// Delays the signal by blockSize samples. With a block size of 5, calls 1 to 5 return zeros after
// a reset, and call 6 processes the full block and returns the result for sample 1.
float FIRFastConvolverFilter::filterSample(float x) noexcept {
    if (position == blockSize) {
        processBlock(input.getData(), blockSize, output.getData());
        position = 0;
    }
    input[position] = x;
    const float result = output[position];
    ++position;
    return result;
}

}  // namespace hcml
