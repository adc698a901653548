#include "vell3core/decoder/unbuffered_partitioned_transformer_v4.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <new>

#include "math/cpu_features.h"
#include "math/flush_to_zero_guard.h"
#include "slib/exceptions.h"
#include "vell3core/decoder/low_rank_filters.h"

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

// spectrum[b] = +0 + spectrum[b] x (hRe[b] + i hIm[b]) for b < bins, on the
// interleaved spectrum: the real part xr hr - xi hi, the imaginary part
// xr hi + xi hr, rounded as the accumulating multiply rounds them (its
// accumulator starts at +0). Two bins per vector; negating a product and
// adding it is exactly subtracting it.
void multiplySpectrumInPlace(float* spectrum, const float* hRe, const float* hIm,
                             std::uint32_t bins) noexcept {
    const __m128 zero = _mm_setzero_ps();
    const __m128 negateReal = _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, 0, INT32_MIN, 0));
    std::uint32_t b = 0;
    for (; b + 4 <= bins; b += 4) {
        const __m128 hr = _mm_loadu_ps(hRe + b);
        const __m128 hi = _mm_loadu_ps(hIm + b);
        for (int half = 0; half < 2; ++half) {
            float* at = spectrum + 2 * b + 4 * half;
            const __m128 x = _mm_loadu_ps(at);  // xr xi xr' xi'
            const __m128 hrPair = half == 0 ? _mm_unpacklo_ps(hr, hr) : _mm_unpackhi_ps(hr, hr);
            const __m128 hiPair = half == 0 ? _mm_unpacklo_ps(hi, hi) : _mm_unpackhi_ps(hi, hi);
            const __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));  // xi xr
            const __m128 direct = _mm_mul_ps(x, hrPair);                           // xr hr, xi hr
            const __m128 crossed = _mm_mul_ps(swapped, hiPair);                    // xi hi, xr hi
            const __m128 product = _mm_add_ps(direct, _mm_xor_ps(crossed, negateReal));
            _mm_storeu_ps(at, _mm_add_ps(zero, product));
        }
    }
    for (; b < bins; ++b) {
        const float xr = spectrum[2 * b];
        const float xi = spectrum[2 * b + 1];
        spectrum[2 * b] = 0.0f + (xr * hRe[b] - xi * hIm[b]);
        spectrum[2 * b + 1] = 0.0f + (xr * hIm[b] + xi * hRe[b]);
    }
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
      ops_(&hcml::blockOpsFor(hcml::cpuFeatures)),
      mix_(weightedMixForThisProcessor()) {}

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
    factored_ = false;
    productFused_ = false;
    mixTerms_.clear();
    mixStart_.clear();
    delayTerms_.clear();
    delayStart_.clear();
    delayOutputs_.clear();
    delay_ = 0;
    delayLines_.resize(0, 0);
    commonRe_.resize(0);
    commonIm_.resize(0);
    gathered_.resize(0, 0);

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
    commonRe_.resize(0);
    commonIm_.resize(0);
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
                    partitionSpectrum(re, im);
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
    if (factoringAllowed_) {
        factorIfCheaper(transform);
    }
}

void UnbufferedPartitionedTransformer_v4::partitionSpectrum(hcml::FloatTupleVector& re,
                                                            hcml::FloatTupleVector& im) {
    const std::uint32_t bins = dftSize_ / 2 + 1;
    re.resize(bins);
    im.resize(bins);
    zeroFloats(re.data, binStride_);
    zeroFloats(im.data, binStride_);
    dft_.forwardSplit(dftInput_.data, re.data, im.data);
    for (std::uint32_t b = 0; b < bins; ++b) {
        re.data[b] = withoutDenormal(re.data[b]);
        im.data[b] = withoutDenormal(im.data[b]);
    }
}

void UnbufferedPartitionedTransformer_v4::factorIfCheaper(
    const strans::TimeDomainTransform<float, 1>& transform) {
    const std::uint32_t length = transform.filterLength();
    const std::uint32_t start = transform.start;
    const std::uint32_t width = transform.width;
    const std::uint32_t partitions = partitionCount_;

    // The kept filters' windows, without the partitions that were dropped.
    std::vector<std::vector<double>> windows;
    std::vector<std::uint32_t> owners;  // i x outputs + j
    for (std::uint32_t i = 0; i < inputs_; ++i) {
        for (std::uint32_t j = 0; j < outputs_; ++j) {
            std::vector<double> window;
            for (std::uint32_t k = 0; k < partitions; ++k) {
                if (partitions_[k].re(i, j).length == 0) {
                    continue;
                }
                window.resize(width, 0.0);
                const float* taps = transform.filters(i, j).getData();
                const std::uint64_t first = std::uint64_t{k} * blockSize_;
                for (std::uint32_t t = 0; t < blockSize_ && first + t < width; ++t) {
                    window[first + t] = taps[(start + first + t) % length];
                }
            }
            if (!window.empty()) {
                windows.push_back(std::move(window));
                owners.push_back(i * outputs_ + j);
            }
        }
    }
    std::uint32_t readInputs = 0;
    std::uint32_t fedOutputs = 0;
    for (std::uint32_t i = 0; i < inputs_; ++i) {
        readInputs += inputUsed_[i] ? 1 : 0;
    }
    for (std::uint32_t j = 0; j < outputs_; ++j) {
        fedOutputs += outputUsed_[j] ? 1 : 0;
    }
    if (windows.empty()) {
        return;
    }
    // The filters are stored in single precision: a set of sums of a few
    // filters has residuals far below this, a general set far above.
    constexpr double kTolerance = 1e-6;
    constexpr std::uint32_t kMaxCommonFilters = 8;
    LowRankFilters common;
    if (!findLowRankFilters(windows, kMaxCommonFilters, kTolerance, common)) {
        return;
    }
    const std::uint32_t rank = static_cast<std::uint32_t>(common.basis.size());
    const bool delayFirst = common.impulseAt >= 0;
    const std::uint32_t convolved = rank - (delayFirst ? 1 : 0);
    // What a block costs, in spectrum products (measured with the library's
    // decoders: a forward transform costs about five, adding one weighted
    // input to a mix about half of one). The terms' form transforms every
    // read input and multiplies every term; the mixed form adds up the mixes,
    // transforms one per fed output and convolved common filter and
    // multiplies it by that filter's partitions (a delay costs neither). The
    // inverse transforms are the same in both. Only a cheaper mixed form is
    // worth its other rounding.
    std::uint64_t mixTermCount = 0;
    for (std::size_t f = 0; f < owners.size(); ++f) {
        for (std::uint32_t r = 0; r < rank; ++r) {
            mixTermCount += static_cast<float>(common.weights[f][r]) != 0.0f ? 1 : 0;
        }
    }
    const std::uint64_t termsCost = 10 * (5 * std::uint64_t{readInputs} + terms_.size());
    const std::uint64_t mixedCost =
        10 * std::uint64_t{fedOutputs} * convolved * (5 + partitions) + 5 * mixTermCount;
    if (mixedCost >= termsCost) {
        return;
    }

    // Every partition of every convolved common filter into its spectrum.
    const std::uint32_t n = dftSize_;
    commonRe_.resize(std::size_t{convolved} * partitions);
    commonIm_.resize(std::size_t{convolved} * partitions);
    for (std::uint32_t c = 0; c < convolved; ++c) {
        const std::vector<double>& filter = common.basis[c + (delayFirst ? 1 : 0)];
        for (std::uint32_t k = 0; k < partitions; ++k) {
            zeroFloats(dftInput_.data, n);
            const std::uint64_t first = std::uint64_t{k} * blockSize_;
            for (std::uint32_t t = 0; t < blockSize_ && first + t < width; ++t) {
                dftInput_.data[t] = static_cast<float>(filter[first + t]);
            }
            partitionSpectrum(commonRe_[std::size_t{c} * partitions + k],
                              commonIm_[std::size_t{c} * partitions + k]);
        }
    }
    zeroFloats(dftInput_.data, n);

    // Output j's mix for common filter r: its inputs weighted by their
    // filters' weights of r.
    const auto addMix = [&](std::uint32_t j, std::uint32_t r, std::vector<WeightedInput>& terms,
                            std::vector<std::uint32_t>& starts) {
        for (std::size_t f = 0; f < owners.size(); ++f) {
            const float weight = static_cast<float>(common.weights[f][r]);
            if (owners[f] % outputs_ == j && weight != 0.0f) {
                terms.push_back({owners[f] / outputs_, weight});
            }
        }
        starts.push_back(static_cast<std::uint32_t>(terms.size()));
    };
    std::vector<std::uint32_t> firstMix(outputs_, 0);
    mixStart_.assign(1, 0);
    delayStart_.assign(1, 0);
    delayOutputs_.clear();
    for (std::uint32_t j = 0; j < outputs_; ++j) {
        if (!outputUsed_[j]) {
            continue;
        }
        if (delayFirst) {
            addMix(j, 0, delayTerms_, delayStart_);
            delayOutputs_.push_back(j);
        }
        firstMix[j] = static_cast<std::uint32_t>(mixStart_.size() - 1);
        for (std::uint32_t c = 0; c < convolved; ++c) {
            addMix(j, c + (delayFirst ? 1 : 0), mixTerms_, mixStart_);
        }
    }
    delay_ = delayFirst ? static_cast<std::uint32_t>(common.impulseAt) : 0;
    delayLines_.resize(static_cast<std::uint32_t>(delayOutputs_.size()), delay_ + blockSize_);
    zeroFloats(delayLines_.getData(), delayLines_.getCount());
    const std::uint64_t mixes = mixStart_.size() - 1;
    inputSpectraRe_.resize(static_cast<std::uint32_t>(mixes * binStride_));
    inputSpectraIm_.resize(static_cast<std::uint32_t>(mixes * binStride_));
    zeroFloats(inputSpectraRe_.data, mixes * binStride_);
    zeroFloats(inputSpectraIm_.data, mixes * binStride_);

    // Output j's terms in partition k: its mixes times the common filters.
    terms_.clear();
    termStart_.assign(std::size_t{partitions} * outputs_ + 1, 0);
    for (std::uint32_t k = 0; k < partitions; ++k) {
        for (std::uint32_t j = 0; j < outputs_; ++j) {
            termStart_[std::size_t{k} * outputs_ + j] = static_cast<std::uint32_t>(terms_.size());
            if (!outputUsed_[j]) {
                continue;
            }
            for (std::uint32_t c = 0; c < convolved; ++c) {
                const std::size_t offset = std::size_t{firstMix[j] + c} * binStride_;
                const std::size_t filter = std::size_t{c} * partitions + k;
                terms_.push_back({inputSpectraRe_.data + offset, inputSpectraIm_.data + offset,
                                  commonRe_[filter].data, commonIm_[filter].data});
            }
        }
    }
    termStart_.back() = static_cast<std::uint32_t>(terms_.size());
    gathered_.resize(inputs_, blockSize_);
    gatheredPointers_.assign(inputs_, nullptr);
    // The per-filter spectra are no longer read.
    partitions_.resize(0);
    factored_ = true;
    // One product per output and block, whose accumulator would only carry
    // it from the multiply to the inverse transform.
    productFused_ = fusedProductAllowed_ && partitions == 1 && convolved == 1;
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

void UnbufferedPartitionedTransformer_v4::transformInputs(std::uint32_t inStride) noexcept {
    const std::uint32_t n = dftSize_;
    const std::uint32_t bins = n / 2 + 1;
    float* x = dft_.realBuffer();
    const std::complex<float>* spectrum = dft_.spectrumBuffer();
    zeroFloats(x + blockSize_, n - blockSize_);
    if (factored_) {
        gatherMixInputs(inStride);
        const std::size_t mixes = mixStart_.size() - 1;
        for (std::size_t m = 0; m < mixes; ++m) {
            mix_(x, mixTerms_.data() + mixStart_[m], mixStart_[m + 1] - mixStart_[m], mixInputs_,
                 blockSize_);
            dft_.executeForward();
            const std::size_t offset = m * binStride_;
            ops_->splitComplex(bins, reinterpret_cast<const float*>(spectrum),
                               inputSpectraRe_.data + offset, inputSpectraIm_.data + offset);
        }
        return;
    }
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
}

void UnbufferedPartitionedTransformer_v4::gatherMixInputs(std::uint32_t inStride) noexcept {
    // Interleaved inputs are gathered once, so that every mix reads
    // contiguous samples.
    mixInputs_ = inputPointers_.data();
    if (inStride == 1) {
        return;
    }
    for (std::uint32_t i = 0; i < inputs_; ++i) {
        if (!inputUsed_[i]) {
            continue;
        }
        float* planar = gathered_.getRow(i);
        const float* in = inputPointers_[i];
        for (std::uint32_t t = 0; t < blockSize_; ++t) {
            planar[t] = in[std::size_t{t} * inStride];
        }
        gatheredPointers_[i] = planar;
    }
    mixInputs_ = gatheredPointers_.data();
}

void UnbufferedPartitionedTransformer_v4::silenceOutput(float* out,
                                                        std::uint32_t stride) const noexcept {
    for (std::uint32_t t = 0; t < blockSize_; ++t) {
        out[std::size_t{t} * stride] = 0.0f;
    }
}

void UnbufferedPartitionedTransformer_v4::processFusedProducts(std::uint32_t inStride) noexcept {
    // The same arithmetic as the accumulating path: the accumulator starts
    // at +0 and takes one product, (xr hr - xi hi) and (xr hi + xi hr), so the
    // product plus 0 is what its inverse transform read (adding 0 turns a
    // -0 into +0, as the accumulator did).
    gatherMixInputs(inStride);
    addDelayedMixes();
    const std::uint32_t n = dftSize_;
    const std::uint32_t bins = n / 2 + 1;
    float* x = dft_.realBuffer();
    float* spectrum = reinterpret_cast<float*>(dft_.spectrumBuffer());
    const float* y = x;
    const float* hRe = commonRe_[0].data;
    const float* hIm = commonIm_[0].data;
    const float scale = dft_.scale();
    const std::uint32_t outStride = outputs_;
    std::size_t m = 0;
    for (std::uint32_t j = 0; j < outputs_; ++j) {
        float* out = outputPointers_[j];
        if (!outputUsed_[j]) {
            silenceOutput(out, outStride);
            continue;
        }
        // The inverse transform of the last output left samples past the
        // block.
        zeroFloats(x + blockSize_, n - blockSize_);
        mix_(x, mixTerms_.data() + mixStart_[m], mixStart_[m + 1] - mixStart_[m], mixInputs_,
             blockSize_);
        ++m;
        dft_.executeForward();
        multiplySpectrumInPlace(spectrum, hRe, hIm, bins);
        dft_.executeInverse();
        ops_->overlapAddStrided(blockSize_, out, outStride, y, tails_.getRow(j), scale);
    }
    repeatTracker_.keepOutput(outputPointers_[0]);
}

void UnbufferedPartitionedTransformer_v4::addDelayedMixes() noexcept {
    // Each line holds the mix's last `delay_` samples, then this block's:
    // sample t of the line is the mix delayed by delay_. It goes into the
    // output's tail, which the overlap-add adds to the block.
    for (std::size_t d = 0; d < delayOutputs_.size(); ++d) {
        float* line = delayLines_.getRow(static_cast<std::uint32_t>(d));
        mix_(line + delay_, delayTerms_.data() + delayStart_[d],
             delayStart_[d + 1] - delayStart_[d], mixInputs_, blockSize_);
        float* tail = tails_.getRow(delayOutputs_[d]);
        for (std::uint32_t t = 0; t < blockSize_; ++t) {
            tail[t] += line[t];
        }
        std::memmove(line, line + blockSize_, sizeof(float) * delay_);
    }
}

void UnbufferedPartitionedTransformer_v4::processBlockFrequencyDomain(
    std::uint32_t inStride) noexcept {
    // 1. Every input block (or mix) into its spectrum. The DFT runs on its
    // own buffers: the block goes into the first block-size samples, the rest
    // is zero (the inverse transforms of the last block left samples there).
    // A steady input (a silent field) gives the last output again, exactly.
    if (repeatTracker_.observe(inputPointers_.data(), inStride)) {
        repeatTracker_.repeatOutput(outputPointers_[0]);
        ++repeatedBlocks_;
        return;
    }
    if (productFused_) {
        processFusedProducts(inStride);
        return;
    }
    transformInputs(inStride);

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
    // transform of hcml::RealDFT scales), overlap-added with the tails, which
    // first take the delayed mixes.
    addDelayedMixes();
    PartitionBuffer& due = ring_[ringIndex_];
    const std::uint32_t bins = dftSize_ / 2 + 1;
    std::complex<float>* bins2 = dft_.spectrumBuffer();
    const float* y = dft_.realBuffer();
    const float scale = dft_.scale();
    const std::uint32_t outStride = outputs_;
    for (std::uint32_t j = 0; j < outputs_; ++j) {
        if (!outputUsed_[j]) {
            // No filter feeds it: its accumulator and tail stay zero, and so
            // would the inverse transform.
            silenceOutput(outputPointers_[j], outStride);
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
