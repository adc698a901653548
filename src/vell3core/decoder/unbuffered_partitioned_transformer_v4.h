#pragma once
// Applies a decoding transform (a matrix of FIR filters from inputs to
// outputs) to whole blocks of audio with no latency beyond the transform's
// own window. Two modes, fixed by setUp:
// - time domain, for a transform of width 1: a plain gain matrix; gains whose
//   magnitude is not above the threshold are 0 and cost nothing;
// - frequency domain, for any other width: uniformly partitioned convolution.
//   Each filter window is cut into partitions of one block, each transformed
//   once at set-up with a real DFT of size N = 2 x (the smallest power of two
//   not below the block size). Every input block is transformed once,
//   multiplied into a ring of P frequency-domain accumulators (one per
//   partition) and the due accumulator is transformed back and overlap-added.
//   Partitions whose taps are all below the threshold are not stored.
//   When every kept filter is a weighted sum of a few common filters (a
//   dual-band decoder's filters are sums of one low and one high band) and
//   that is cheaper, each output's inputs are first mixed by the weights, one
//   mix per common filter, and only those mixes are transformed and
//   multiplied (a common filter that is a plain delay, as the sum of a
//   linear-phase crossover's bands is, is a delayed mix): the same
//   convolution, rounded differently.
//
// Output block n is the sum over partitions k of input block n - k convolved
// with partition k: the direct convolution of the input with the filter's
// window (taps start, start + 1, ... mod L), with no extra delay.
//
// "Unbuffered": a call processes exactly the frames it is given, which must
// be a positive whole multiple of the block size; nothing is queued.
//
// Threads: one thread at a time. setUp plans the DFT under
// hcml::fftPlannerMutex and allocates; processing takes no lock, allocates
// nothing (except the interleaved output's resize when the frame count
// changes) and runs with flush-to-zero set on the calling thread.

#include <cstdint>
#include <vector>

#include "math/block_ops.h"
#include "math/block_ops_dispatch.h"
#include "math/bus.h"
#include "math/float_tuple_vector.h"
#include "math/generic_matrix.h"
#include "math/generic_vector.h"
#include "math/real_dft.h"
#include "vell3core/decoder/repeated_block_tracker.h"
#include "vell3core/decoder/weighted_mix.h"
#include "vell3core/strans/time_domain_transform.h"

namespace vell3 {

class UnbufferedPartitionedTransformer_v4 {
public:
    // One partition of every filter: element (i, j) holds the spectrum (N/2 + 1
    // bins as real and imaginary parts) of this partition of the filter from
    // input i to output j; an element of length 0 is a silent partition.
    struct PartitionTransform {
        hcml::GenericMatrix<hcml::FloatTupleVector, 0> re;
        hcml::GenericMatrix<hcml::FloatTupleVector, 0> im;
    };

    // One output accumulator of the ring: for each output, N/2 + 1 bins as real
    // and imaginary parts, stored output after output (binStride floats each).
    struct PartitionBuffer {
        hcml::FloatTupleVector re;
        hcml::FloatTupleVector im;
    };

    // Copies the processor features (hcml::cpuFeatures); no transform yet.
    UnbufferedPartitionedTransformer_v4();
    ~UnbufferedPartitionedTransformer_v4();
    UnbufferedPartitionedTransformer_v4(const UnbufferedPartitionedTransformer_v4&) = delete;
    UnbufferedPartitionedTransformer_v4& operator=(const UnbufferedPartitionedTransformer_v4&) =
        delete;

    // Prepares for `transform` (validated: filters of one length L, a power of
    // two when the width is above 1; start < L; width <= L) and blocks of
    // `blockSize` (> 0) frames. Partitions or gains whose magnitude is not
    // above `threshold` are dropped. May be called again; the running state
    // starts from silence. Throws the errors of hcml::RealDFT::setSize,
    // slib::BadParameterException for a block size of 0 or a transform
    // without filters, and slib::OutOfMemoryException.
    void setUp(const strans::TimeDomainTransform<float, 1>& transform, float threshold,
               std::uint32_t blockSize);

    // input: frames x inputs interleaved (row f = frame f); output: resized to
    // frames x outputs and filled. frames must be a whole multiple of the
    // block size (unchecked).
    void processInterleaved(const hcml::GenericMatrix<float>& input,
                            hcml::GenericMatrix<float>& output);

    // The first `inputs` channels of the bus, bus.frames frames (a whole
    // multiple of the block size, unchecked), into `output`: bus.frames x
    // outputs interleaved floats.
    void processPlanar(const hcml::ac::Bus& bus, float* output) noexcept;

    bool isFrequencyDomain() const noexcept { return frequencyDomain_; }
    double getSampleRate() const noexcept { return sampleRate_; }
    // Frames by which the window starts before its filter's time zero: L -
    // start when start >= L / 2, else 0 (always 0 in time-domain mode). Paths
    // that bypass the transform are delayed by this much to stay aligned.
    std::uint32_t getStartLatency() const noexcept { return startLatency_; }
    std::uint32_t getBlockSize() const noexcept { return blockSize_; }
    std::uint32_t getInputCount() const noexcept { return inputs_; }
    std::uint32_t getOutputCount() const noexcept { return outputs_; }
    // P, the number of partitions (0 in time-domain mode).
    std::uint32_t getPartitionCount() const noexcept { return partitionCount_; }
    // N, the DFT size (0 in time-domain mode).
    std::uint32_t getDftSize() const noexcept { return dftSize_; }

    // Whether any filter (any gain in time-domain mode) from input `input`
    // is kept: the inputs it does not read may hold anything, and the
    // frequency-domain mode does not transform them. False before setUp.
    bool readsInput(std::uint32_t input) const noexcept {
        return input < inputUsed_.size() && inputUsed_[input];
    }

    // Number of non-silent (input, output, partition) spectra; for tests and
    // figures.
    std::uint32_t getStoredSpectrumCount() const noexcept {
        return static_cast<std::uint32_t>(terms_.size());
    }

    // Whether the frequency-domain mode mixes the inputs onto common filters
    // (see above).
    bool isFactored() const noexcept { return factored_; }
    // Allows or forbids that form from the next setUp on (tests and figures;
    // allowed by default).
    void allowFactoringForTesting(bool allow) noexcept { factoringAllowed_ = allow; }

    // Whether the mixed form multiplies each mix's spectrum by its one
    // common filter straight into the inverse transform's input (one
    // partition, one convolved common filter: the library's dual-band
    // decoders at the engine's block sizes).
    bool isProductFused() const noexcept { return productFused_; }
    // Allows or forbids that path from the next setUp on (tests: it must give
    // the accumulating path's samples bit for bit; allowed by default).
    void allowFusedProductForTesting(bool allow) noexcept { fusedProductAllowed_ = allow; }

    // Uses the scalar or the SSE multiply-accumulate from now on (tests).
    void setVectorFormForTesting(bool sse) noexcept;

    // Computes every block, also those of a steady input (tests: the
    // reference for the skipped blocks). Lasts until the next setUp.
    void computeEveryBlockForTesting() noexcept { repeatTracker_.setUp(0, 0, 0, 0); }

    // Blocks of a steady input given as the repeated last output since the
    // last setUp; for tests and figures.
    std::uint64_t getRepeatedBlockCount() const noexcept { return repeatedBlocks_; }

private:
    void setUpTimeDomain(const strans::TimeDomainTransform<float, 1>& transform, float threshold);
    void setUpFrequencyDomain(const strans::TimeDomainTransform<float, 1>& transform,
                              float threshold);
    void releaseFrequencyDomain() noexcept;
    // The spectrum of the partition in dftInput_, into re and im (resized
    // to N/2 + 1 bins, tiny values made 0).
    void partitionSpectrum(hcml::FloatTupleVector& re, hcml::FloatTupleVector& im);
    // Switches to the mixed form when the kept filters allow it and it needs
    // fewer transforms and products than the terms set up.
    void factorIfCheaper(const strans::TimeDomainTransform<float, 1>& transform);
    // Step 1 of a block: the spectra of the inputs or of their mixes.
    void transformInputs(std::uint32_t inStride) noexcept;
    // The mixed form's delayed mixes, added to their outputs.
    void addDelayedMixes() noexcept;

    // One block at the current pointers; input i at inputs[i] with stride
    // inStride, output j at outputs[j] with stride outputs_.
    void processBlock(std::uint32_t inStride) noexcept;
    void processBlockTimeDomain(std::uint32_t inStride) noexcept;
    void processBlockFrequencyDomain(std::uint32_t inStride) noexcept;
    // Steps 1 to 3 of a block when the product is fused, output by output.
    void processFusedProducts(std::uint32_t inStride) noexcept;
    // Interleaved inputs gathered once for the mixes; sets mixInputs_.
    void gatherMixInputs(std::uint32_t inStride) noexcept;
    // A block of zeros for an output that no filter feeds.
    void silenceOutput(float* out, std::uint32_t stride) const noexcept;

    bool frequencyDomain_ = false;
    bool sse_ = false;
    bool sse2_ = false;
    const hcml::BlockOps* ops_ = nullptr;
    WeightedMixFunction mix_ = weightedMixSSE;
    double sampleRate_ = 0.0;
    std::uint32_t startLatency_ = 0;
    std::uint32_t blockSize_ = 0;
    std::uint32_t inputs_ = 0;
    std::uint32_t outputs_ = 0;

    // Time domain.
    hcml::GenericMatrix<float> gains_;  // inputs x outputs

    // Frequency domain.
    hcml::RealDFT<float> dft_;
    std::uint32_t dftSize_ = 0;
    std::uint32_t partitionCount_ = 0;
    std::uint32_t binTuples_ = 0;                            // tuples of N/2 + 1 bins
    std::uint32_t binStride_ = 0;                            // 4 x binTuples_ floats
    hcml::GenericVector<PartitionTransform, 0> partitions_;  // P
    hcml::GenericVector<PartitionBuffer, 0> ring_;           // P accumulators
    std::uint32_t ringIndex_ = 0;                            // accumulator due next
    // N samples: each partition's taps at set-up. While processing, the
    // blocks go through the DFT's own buffers.
    hcml::FloatTupleVector dftInput_;
    // Spectra of the current block's inputs, input after input (binStride_
    // floats each). All inputs are transformed before the accumulation so that
    // each accumulator is visited once per block with all of its terms.
    hcml::FloatTupleVector inputSpectraRe_;
    hcml::FloatTupleVector inputSpectraIm_;
    hcml::GenericMatrix<float> tails_;  // outputs x block size

    // The non-silent terms grouped by (partition, output): the terms of
    // partition k and output j are terms_[termStart_[k * outputs + j]] up to
    // terms_[termStart_[k * outputs + j + 1]], in input order.
    std::vector<hcml::SpectrumTerm> terms_;
    std::vector<std::uint32_t> termStart_;

    // Inputs that some kept filter reads, outputs that some kept filter
    // feeds; the others are neither transformed nor computed.
    std::vector<bool> inputUsed_;
    std::vector<bool> outputUsed_;

    // Per-block channel starts.
    std::vector<const float*> inputPointers_;
    std::vector<float*> outputPointers_;

    // The mixed form: mix m is sum over mixTerms_[mixStart_[m]..mixStart_[m+1])
    // of weight x input; the terms then read the mixes' spectra and the
    // common filters' partitions (commonRe_/commonIm_, partition after
    // partition of each common filter).
    bool factoringAllowed_ = true;
    bool factored_ = false;
    bool fusedProductAllowed_ = true;
    bool productFused_ = false;
    std::vector<WeightedInput> mixTerms_;
    std::vector<std::uint32_t> mixStart_;
    hcml::GenericVector<hcml::FloatTupleVector, 0> commonRe_;
    hcml::GenericVector<hcml::FloatTupleVector, 0> commonIm_;
    // Interleaved inputs gathered per input (inputs x block size).
    hcml::GenericMatrix<float> gathered_;
    std::vector<const float*> gatheredPointers_;
    // Where this block's mixes read their inputs (the inputs themselves or
    // the gathered copies).
    const float* const* mixInputs_ = nullptr;
    // A common filter that is an impulse at tap delay_: output
    // delayOutputs_[d] gets mix d of delayTerms_ (delayStart_ as mixStart_)
    // delayed through line d (delay_ + block size samples).
    std::uint32_t delay_ = 0;
    std::vector<WeightedInput> delayTerms_;
    std::vector<std::uint32_t> delayStart_;
    std::vector<std::uint32_t> delayOutputs_;
    hcml::GenericMatrix<float> delayLines_;

    // Skips the blocks of a steady input (frequency domain).
    RepeatedBlockTracker repeatTracker_;
    std::uint64_t repeatedBlocks_ = 0;
};

}  // namespace vell3
