#pragma once
// The decoder stage: the last step of every render block. It decodes the
// block's spherical-harmonic bus to the speaker outputs through the decoding
// transform (UnbufferedPartitionedTransformer_v4), adds the LFE and dialogue
// feeds delayed by the transform's start latency, limits the output so that
// its peak stays at 0.9, records the peak and whether the output stopped
// being a number, and writes the block to the output pipe.
//
// Two variants share this interface (createTransformedPipe picks one):
// TransformedPipeUPT_Serial does everything in the caller's call;
// TransformedPipeUPT_Parallel hands the block to its own thread "Decoder" and
// adds one block of latency.
//
// Use by the render thread, once per start: vell3::prepareDecoder gives the
// pipe, the transform and the feed-gain lists; createTransformedPipe(pipe,
// UseParallelDecoder, transform, verbose log) makes the stage; buses are
// sized to getBlockFrames() frames of getInputCount() channels; every block
// builds a ChannelFeedList from the feed-gain lists (the LFE and dialogue
// samples of the block) and calls processBus, then reads
// hasUndefinedAudio(); at the end of a run reportPeak, then delete.
//
// Threads: processBus, processInterleaved and flush are called by one thread
// (the render thread). hasUndefinedAudio, getPeak and reportPeak may be
// called from any thread; they take the stage mutex alone.

#include <cstdint>

#include "math/bus.h"
#include "math/generic_matrix.h"
#include "pipe/pipe.h"
#include "slib/log.h"
#include "slib/mutex.h"
#include "vell3core/decoder/channel_feed.h"
#include "vell3core/decoder/output_limiter.h"
#include "vell3core/strans/time_domain_transform.h"
#include "vell3core/decoder/unbuffered_partitioned_transformer_v4.h"

namespace vell3 {

class TransformedPipeUPT {
public:
    virtual ~TransformedPipeUPT();
    TransformedPipeUPT(const TransformedPipeUPT&) = delete;
    TransformedPipeUPT& operator=(const TransformedPipeUPT&) = delete;

    // One block: `bus` has getBlockFrames() frames and at least as many
    // channels as the transform has rows (ACN order). Feeds name distinct
    // output channels below the transform's column count and carry
    // getBlockFrames() samples each. Throws slib::BadParameterException for a
    // bus or feed of another shape, and whatever the pipe or the decoding
    // throws (the parallel variant: the failure of its thread, see there).
    virtual void processBus(const hcml::ac::Bus& bus, const ChannelFeedList& feeds) = 0;

    // The same for getBlockFrames() rows of interleaved inputs.
    virtual void processInterleaved(const hcml::GenericMatrix<float>& input,
                                    const ChannelFeedList& feeds) = 0;

    // Feeds one silent block per transformer partition, so that the
    // convolution's tail reaches the pipe; nothing in time-domain mode.
    virtual void flush();

    // Writes the peak report to `log` (see the .cc for the texts).
    void reportPeak(slib::Log& log);

    // Whether a block's peak was not a finite number (stage mutex).
    bool hasUndefinedAudio();
    // How many blocks so far had a peak that was not a finite number (stage
    // mutex). Such a block reaches the pipe as silence.
    std::uint64_t getUndefinedBlockCount();
    // The largest finite block peak so far, before limiting (stage mutex).
    float getPeak();

    // Frames that every call carries: writes per block x the pipe's buffer
    // length. The render thread sizes its buses by it.
    std::uint32_t getBlockFrames() const noexcept { return blockFrames; }
    std::uint32_t getWritesPerBlock() const noexcept { return writesPerBlock; }
    std::uint32_t getPipeBufferLength() const noexcept { return pipeBufferLength; }
    std::uint32_t getInputCount() const noexcept { return transformer.getInputCount(); }
    std::uint32_t getOutputCount() const noexcept { return transformer.getOutputCount(); }
    // The decoding's start latency in frames (also the feeds' delay).
    std::uint32_t getStartLatency() const noexcept { return transformer.getStartLatency(); }
    const UnbufferedPartitionedTransformer_v4& getTransformer() const noexcept {
        return transformer;
    }

    // Limits `frames` frames of `channels` interleaved samples in place and
    // returns the block peak (largest magnitude before limiting; not a number
    // when any sample is not a number). The gain moves towards 0.9 / peak
    // (1 for a peak up to 0.9) in steps of limiter.step frames by limiter.up
    // or limiter.down per step, never past the target; a rise from below
    // limiter.floor starts at the floor.
    static float limitBlock(std::uint32_t channels, std::uint32_t frames, float* samples,
                            OutputLimiter& limiter) noexcept;

protected:
    // Sizes the block from the pipe's buffer length B: in time-domain mode
    // (transform width 1) one write of B frames; otherwise k writes with k the
    // smallest count for which k x B >= 128, and transformer blocks of k x B
    // halved while above 511 and even. Sets the transformer up with the
    // silence threshold 1e-8, sets the limiter up from the pipe's rate and
    // writes the start-up line to `log`. `log` is not owned and outlives the
    // stage.
    TransformedPipeUPT(const audiopipe::PipePtr& pipe, bool parallel,
                       const strans::TimeDomainTransform<float, 1>& transform, slib::Log* log);

    // Throws slib::BadParameterException unless every feed names an output
    // channel in range, distinct from the others', and has samples.
    void checkFeeds(const ChannelFeedList& feeds) const;
    void checkBus(const hcml::ac::Bus& bus) const;
    void checkInterleaved(const hcml::GenericMatrix<float>& input) const;

    // Under the stage mutex: a peak that is not finite sets undefined audio,
    // a finite one above the stored peak replaces it.
    void recordPeak(float peak);
    // Limits, records the peak and writes the block (block frames x outputs
    // interleaved) as writes-per-block pipe writes. A block whose peak is not
    // finite is written as silence and leaves the limiter's gain as it was.
    void limitRecordAndWrite(float* block);

    audiopipe::PipePtr pipe;
    std::uint32_t pipeBufferLength = 0;
    bool parallel = false;
    slib::Log* log = nullptr;
    UnbufferedPartitionedTransformer_v4 transformer;
    std::uint32_t writesPerBlock = 1;
    std::uint32_t blockFrames = 0;
    OutputLimiter limiter;

    slib::Mutex stageMutex;  // guards the three fields below
    float peak = 0.0f;
    bool undefinedAudio = false;
    std::uint64_t undefinedBlocks = 0;
};

// A new stage for `pipe` (not started; the stage starts it) and the
// single-precision decoding `transform`, whose rows are the bus channels and
// whose columns are the pipe's channels in order. The parallel variant when
// `useParallelDecoder`. Owned by the caller; `log` outlives it. Throws the
// transformer's set-up errors and slib::OutOfMemoryException.
TransformedPipeUPT* createTransformedPipe(const audiopipe::PipePtr& pipe, bool useParallelDecoder,
                                          const strans::TimeDomainTransform<float, 1>& transform,
                                          slib::Log* log);

}  // namespace vell3
