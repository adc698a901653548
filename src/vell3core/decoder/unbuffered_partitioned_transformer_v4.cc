#include "vell3core/decoder/unbuffered_partitioned_transformer_v4.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <new>

#include "math/cpu_features.h"
#include "math/flush_to_zero_guard.h"
#include "slib/exceptions.h"

namespace vell3 {

namespace {

// Values this small would become denormals in later arithmetic; adding and
// removing 1e-20 in single precision turns them into exact zeros.
inline float withoutDenormal(float x) noexcept { return (x + 1e-20f) - 1e-20f; }

// The smallest power of two not below n (n > 0, n <= 2^31).
std::uint32_t powerOfTwoNotBelow(std::uint32_t n) noexcept {
    std::uint32_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

void zeroFloats(float* data, std::uint64_t count) noexcept {
    if (count != 0) {
        std::memset(data, 0, sizeof(float) * count);
    }
}

}  // namespace

UnbufferedPartitionedTransformer_v4::UnbufferedPartitionedTransformer_v4()
    : sse_(hcml::cpuFeatures.sse),
      sse2_(hcml::cpuFeatures.sse2),
      ops_(&hcml::blockOpsFor(hcml::cpuFeatures)) {}

UnbufferedPartitionedTransformer_v4::~UnbufferedPartitionedTransformer_v4() = default;

void UnbufferedPartitionedTransformer_v4::setVectorFormForTesting(bool sse) noexcept {
    sse_ = sse;
    ops_ = sse ? &hcml::sseBlockOps : &hcml::scalarBlockOps;
}

void UnbufferedPartitionedTransformer_v4::setUp(
    const strans::TimeDomainTransform<float, 1>& transform, float threshold,
    std::uint32_t blockSize) {
    if (blockSize == 0) {
        throw slib::BadParameterException("A transformer block size may not be zero.");
    }
    if (transform.filters.getCount() == 0) {
        throw slib::BadParameterException("A transformer needs a transform with filters.");
    }
    // The walk over the window indexes the filters by start, width and L.
    transform.validate();

    blockSize_ = blockSize;
    sampleRate_ = transform.sampleRate;
    inputs_ = transform.filters.getRows();
    outputs_ = transform.filters.getCols();
    terms_.clear();
    termStart_.clear();
    inputUsed_.assign(inputs_, false);
    outputUsed_.assign(outputs_, false);

    if (transform.width == 1) {
        setUpTimeDomain(transform, threshold);
    } else {
        setUpFrequencyDomain(transform, threshold);
    }

    inputPointers_.assign(inputs_, nullptr);
    outputPointers_.assign(outputs_, nullptr);
    ringIndex_ = 0;
    repeatedBlocks_ = 0;
    zeroFloats(tails_.getData(), tails_.getCount());
    // Only the frequency-domain mode has work worth skipping for a block
    // that repeats: a gain matrix costs no more than the comparison.
    if (frequencyDomain_) {
        try {
            repeatTracker_.setUp(inputs_, outputs_, blockSize_, partitionCount_ + 1);
        } catch (const std::bad_alloc&) {
            throw slib::OutOfMemoryException();
        }
    } else {
        repeatTracker_.setUp(0, 0, 0, 0);
    }
}

void UnbufferedPartitionedTransformer_v4::setUpTimeDomain(
    const strans::TimeDomainTransform<float, 1>& transform, float threshold) {
    frequencyDomain_ = false;
    startLatency_ = 0;
    releaseFrequencyDomain();
    gains_.resize(inputs_, outputs_);
    for (std::uint32_t i = 0; i < inputs_; ++i) {
        for (std::uint32_t j = 0; j < outputs_; ++j) {
            const float g = withoutDenormal(transform.filters(i, j)[transform.start]);
            gains_(i, j) = std::fabs(g) <= threshold ? 0.0f : g;
            inputUsed_[i] = inputUsed_[i] || gains_(i, j) != 0.0f;
        }
    }
}

void UnbufferedPartitionedTransformer_v4::releaseFrequencyDomain() noexcept {
    partitions_.resize(0);
    ring_.resize(0);
    dftInput_.resize(0);
    inputSpectraRe_.resize(0);
    inputSpectraIm_.resize(0);
    tails_.resize(0, 0);
    partitionCount_ = 0;
    dftSize_ = 0;
    binTuples_ = 0;
    binStride_ = 0;
}

void UnbufferedPartitionedTransformer_v4::setUpFrequencyDomain(
    const strans::TimeDomainTransform<float, 1>& transform, float threshold) {
    frequencyDomain_ = true;
    gains_.resize(0, 0);
    const std::uint32_t length = transform.filterLength();
    const std::uint32_t start = transform.start;
    const std::uint32_t width = transform.width;
    startLatency_ = start < length / 2 ? 0 : length - start;

    if (blockSize_ > (1u << 29)) {
        throw slib::BadParameterException("DFT size is too large.");
    }
    const std::uint32_t n = 2 * powerOfTwoNotBelow(blockSize_);
    dft_.setSize(n);
    dftSize_ = n;
    const std::uint32_t bins = n / 2 + 1;
    binTuples_ = (bins + 3) / 4;
    binStride_ = 4 * binTuples_;
    partitionCount_ =
        static_cast<std::uint32_t>((std::uint64_t{width} + blockSize_ - 1) / blockSize_);

    partitions_.resize(0);
    partitions_.resize(partitionCount_);
    for (PartitionTransform& p : partitions_) {
        p.re.resize(inputs_, outputs_);
        p.im.resize(inputs_, outputs_);
    }

    // Each filter's window, partition by partition.
    dftInput_.resize(n);
    for (std::uint32_t i = 0; i < inputs_; ++i) {
        for (std::uint32_t j = 0; j < outputs_; ++j) {
            const float* taps = transform.filters(i, j).getData();
            for (std::uint32_t k = 0; k < partitionCount_; ++k) {
                zeroFloats(dftInput_.data, n);
                float peak = 0.0f;
                const std::uint64_t first = std::uint64_t{k} * blockSize_;
                for (std::uint32_t t = 0; t < blockSize_ && first + t < width; ++t) {
                    const float v = taps[(start + first + t) % length];
                    dftInput_.data[t] = v;
                    peak = std::max(peak, std::fabs(v));
                }
                hcml::FloatTupleVector& re = partitions_[k].re(i, j);
                hcml::FloatTupleVector& im = partitions_[k].im(i, j);
                if (peak > threshold) {
                    re.resize(bins);
                    im.resize(bins);
                    zeroFloats(re.data, binStride_);
                    zeroFloats(im.data, binStride_);
                    dft_.forwardSplit(dftInput_.data, re.data, im.data);
                    for (std::uint32_t b = 0; b < bins; ++b) {
                        re.data[b] = withoutDenormal(re.data[b]);
                        im.data[b] = withoutDenormal(im.data[b]);
                    }
                } else {
                    re.resize(0);
                    im.resize(0);
                }
            }
        }
    }

    // Working buffers.
    zeroFloats(dftInput_.data, n);
    const std::uint64_t spectraFloats = std::uint64_t{inputs_} * binStride_;
    const std::uint64_t ringFloats = std::uint64_t{outputs_} * binStride_;
    if (spectraFloats > UINT32_MAX || ringFloats > UINT32_MAX) {
        throw slib::OutOfMemoryException();
    }
    inputSpectraRe_.resize(static_cast<std::uint32_t>(spectraFloats));
    inputSpectraIm_.resize(static_cast<std::uint32_t>(spectraFloats));
    zeroFloats(inputSpectraRe_.data, spectraFloats);
    zeroFloats(inputSpectraIm_.data, spectraFloats);
    ring_.resize(0);
    ring_.resize(partitionCount_);
    for (PartitionBuffer& slot : ring_) {
        slot.re.resize(static_cast<std::uint32_t>(ringFloats));
        slot.im.resize(static_cast<std::uint32_t>(ringFloats));
        zeroFloats(slot.re.data, ringFloats);
        zeroFloats(slot.im.data, ringFloats);
    }
    tails_.resize(outputs_, blockSize_);

    // The terms of every (partition, output), inputs in order.
    termStart_.assign(std::size_t{partitionCount_} * outputs_ + 1, 0);
    for (std::uint32_t k = 0; k < partitionCount_; ++k) {
        for (std::uint32_t j = 0; j < outputs_; ++j) {
            termStart_[std::size_t{k} * outputs_ + j] = static_cast<std::uint32_t>(terms_.size());
            for (std::uint32_t i = 0; i < inputs_; ++i) {
                const hcml::FloatTupleVector& re = partitions_[k].re(i, j);
                if (re.length == 0) {
                    continue;
                }
                inputUsed_[i] = true;
                outputUsed_[j] = true;
                const std::size_t offset = std::size_t{i} * binStride_;
                terms_.push_back({inputSpectraRe_.data + offset, inputSpectraIm_.data + offset,
                                  re.data, partitions_[k].im(i, j).data});
            }
        }
    }
    termStart_.back() = static_cast<std::uint32_t>(terms_.size());
}

void UnbufferedPartitionedTransformer_v4::processInterleaved(
    const hcml::GenericMatrix<float>& input, hcml::GenericMatrix<float>& output) {
    const std::uint32_t frames = input.getRows();
    output.resize(frames, outputs_);
    const std::uint32_t stride = input.getCols();
    for (std::uint32_t i = 0; i < inputs_; ++i) {
        inputPointers_[i] = input.getData() + i;
    }
    for (std::uint32_t j = 0; j < outputs_; ++j) {
        outputPointers_[j] = output.getData() + j;
    }
    for (std::uint32_t f = 0; f < frames; f += blockSize_) {
        processBlock(stride);
        for (const float*& p : inputPointers_) {
            p += std::size_t{blockSize_} * stride;
        }
        for (float*& p : outputPointers_) {
            p += std::size_t{blockSize_} * outputs_;
        }
    }
}

void UnbufferedPartitionedTransformer_v4::processPlanar(const hcml::ac::Bus& bus,
                                                        float* output) noexcept {
    for (std::uint32_t i = 0; i < inputs_; ++i) {
        inputPointers_[i] = bus.channels[i];
    }
    for (std::uint32_t j = 0; j < outputs_; ++j) {
        outputPointers_[j] = output + j;
    }
    for (std::uint32_t f = 0; f < bus.frames; f += blockSize_) {
        processBlock(1);
        for (const float*& p : inputPointers_) {
            p += blockSize_;
        }
        for (float*& p : outputPointers_) {
            p += std::size_t{blockSize_} * outputs_;
        }
    }
}

void UnbufferedPartitionedTransformer_v4::processBlock(std::uint32_t inStride) noexcept {
    hcml::FlushToZeroGuard flushToZero;
    if (frequencyDomain_) {
        processBlockFrequencyDomain(inStride);
    } else {
        processBlockTimeDomain(inStride);
    }
}

void UnbufferedPartitionedTransformer_v4::processBlockTimeDomain(std::uint32_t inStride) noexcept {
    const std::uint32_t outStride = outputs_;
    for (std::uint32_t j = 0; j < outputs_; ++j) {
        float* out = outputPointers_[j];
        const float g0 = gains_(0, j);
        const float* in0 = inputPointers_[0];
        if (g0 != 0.0f) {
            for (std::uint32_t t = 0; t < blockSize_; ++t) {
                out[std::size_t{t} * outStride] = g0 * in0[std::size_t{t} * inStride];
            }
        } else {
            for (std::uint32_t t = 0; t < blockSize_; ++t) {
                out[std::size_t{t} * outStride] = 0.0f;
            }
        }
        for (std::uint32_t i = 1; i < inputs_; ++i) {
            const float g = gains_(i, j);
            if (g == 0.0f) {
                continue;
            }
            const float* in = inputPointers_[i];
            for (std::uint32_t t = 0; t < blockSize_; ++t) {
                out[std::size_t{t} * outStride] += g * in[std::size_t{t} * inStride];
            }
        }
    }
}

void UnbufferedPartitionedTransformer_v4::processBlockFrequencyDomain(
    std::uint32_t inStride) noexcept {
    // 1. Every input block into its spectrum. The DFT runs on its own buffers:
    // the block goes into the first block-size samples, the rest is zero (the
    // inverse transforms of the last block left samples there).
    // A steady input (a silent field) gives the last output again, exactly.
    if (repeatTracker_.observe(inputPointers_.data(), inStride)) {
        repeatTracker_.repeatOutput(outputPointers_[0]);
        ++repeatedBlocks_;
        return;
    }
    const std::uint32_t n = dftSize_;
    const std::uint32_t bins = n / 2 + 1;
    float* x = dft_.realBuffer();
    const std::complex<float>* spectrum = dft_.spectrumBuffer();
    zeroFloats(x + blockSize_, n - blockSize_);
    for (std::uint32_t i = 0; i < inputs_; ++i) {
        // No filter reads this input's spectrum (a horizontal layout ignores
        // the field's height channels).
        if (!inputUsed_[i]) {
            continue;
        }
        const float* in = inputPointers_[i];
        if (inStride == 1) {
            std::memcpy(x, in, sizeof(float) * blockSize_);
        } else {
            for (std::uint32_t t = 0; t < blockSize_; ++t) {
                x[t] = in[std::size_t{t} * inStride];
            }
        }
        dft_.executeForward();
        const std::size_t offset = std::size_t{i} * binStride_;
        ops_->splitComplex(bins, reinterpret_cast<const float*>(spectrum),
                           inputSpectraRe_.data + offset, inputSpectraIm_.data + offset);
    }

    // 2. Partition k's products go to the accumulator due k blocks from now.
    for (std::uint32_t k = 0; k < partitionCount_; ++k) {
        const std::uint32_t slot = (ringIndex_ + k) % partitionCount_;
        PartitionBuffer& acc = ring_[slot];
        for (std::uint32_t j = 0; j < outputs_; ++j) {
            const std::size_t group = std::size_t{k} * outputs_ + j;
            const std::uint32_t first = termStart_[group];
            const std::uint32_t count = termStart_[group + 1] - first;
            if (count == 0) {
                continue;
            }
            const std::size_t offset = std::size_t{j} * binStride_;
            ops_->spectrumMultiplyAccumulate(binTuples_, acc.re.data + offset, acc.im.data + offset,
                                             terms_.data() + first, count);
        }
    }

    // 3. The due accumulator back to time (scaled by 1/N, as the inverse
    // transform of hcml::RealDFT scales), overlap-added with the tails.
    PartitionBuffer& due = ring_[ringIndex_];
    std::complex<float>* bins2 = dft_.spectrumBuffer();
    const float* y = dft_.realBuffer();
    const float scale = dft_.scale();
    const std::uint32_t outStride = outputs_;
    for (std::uint32_t j = 0; j < outputs_; ++j) {
        if (!outputUsed_[j]) {
            // No filter feeds it: its accumulator and tail stay zero, and so
            // would the inverse transform.
            float* out = outputPointers_[j];
            for (std::uint32_t t = 0; t < blockSize_; ++t) {
                out[std::size_t{t} * outStride] = 0.0f;
            }
            continue;
        }
        const std::size_t offset = std::size_t{j} * binStride_;
        ops_->joinComplex(bins, due.re.data + offset, due.im.data + offset,
                          reinterpret_cast<float*>(bins2));
        dft_.executeInverse();
        ops_->overlapAddStrided(blockSize_, outputPointers_[j], outStride, y, tails_.getRow(j),
                                scale);
    }
    zeroFloats(due.re.data, std::uint64_t{outputs_} * binStride_);
    zeroFloats(due.im.data, std::uint64_t{outputs_} * binStride_);
    ringIndex_ = (ringIndex_ + 1) % partitionCount_;
    repeatTracker_.keepOutput(outputPointers_[0]);
}

}  // namespace vell3
