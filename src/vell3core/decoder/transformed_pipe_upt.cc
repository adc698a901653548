/*
 * Sizes the render block from the pipe's buffer, sets up the decoding convolution and the limiter,
 * and takes a decoded block through gain, peak bookkeeping and the pipe writes. A derived stage
 * checks its input, decodes it and passes the interleaved result to limitRecordAndWrite, which
 * runs limitBlock, recordPeak and the pipe writes in that order. Block size and transformer are
 * settled in the constructor, while the limiter's gain carries over from one block to the next.
 * That gain is used without a lock, so one thread at a time may limit; only the peak statistics
 * are shared through stageMutex.
 */
#include "vell3core/decoder/transformed_pipe_upt.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "slib/conversions.h"
#include "slib/exceptions.h"
#include "slib/stage_profile.h"
#include "vell3core/decoder/transformed_pipe_upt_parallel.h"
#include "vell3core/decoder/transformed_pipe_upt_serial.h"

namespace vell3 {

namespace {

// Below this the decoding treats taps and gains as silent.
constexpr float kSilenceThreshold = 1e-8f;

// Frequency-domain blocks are at least this long, so that the DFTs pay off
// whatever the pipe's buffer length.
constexpr std::uint32_t kSmallestConvolutionBlock = 128;

// The classic locale keeps the decimal point a dot whatever the global locale is: 44100 gives
// "44.1" and 48000 gives "48".
std::string kiloHertz(double rate) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << rate * 0.001;
    return text.str();
}

// Multiplies frames [from, to) of an interleaved block by g.
void scaleFrames(float* samples, std::uint32_t channels, std::uint32_t from, std::uint32_t to,
                 float g) noexcept {
    // Both bounds are widened before the multiplication, so frames times channels cannot wrap in
    // 32 bits. An empty range leaves the block untouched.
    const std::size_t end = std::size_t{to} * channels;
    for (std::size_t i = std::size_t{from} * channels; i < end; ++i) {
        samples[i] *= g;
    }
}

}  // namespace

// Leaves the pipe unstarted: a derived constructor starts it once its own buffers exist.
TransformedPipeUPT::TransformedPipeUPT(const audiopipe::PipePtr& pipe, bool parallel,
                                       const strans::TimeDomainTransform<float, 1>& transform,
                                       slib::Log* log)
    : pipe(pipe), parallel(parallel), log(log) {
    if (pipe.isNull()) {
        throw slib::BadParameterException("A decoder stage needs an output pipe.");
    }
    pipeBufferLength = pipe->getBufferLength();
    // The buffer length is a divisor below, so zero has to be refused first.
    if (pipeBufferLength == 0) {
        throw slib::BadParameterException(
            "A decoder stage needs a pipe buffer of one frame or more.");
    }
    // The limiter is timed by the pipe's rate, whereas the durations in the log line come from the
    // transform's rate.
    const double pipeRate = pipe->getSampleRate();
    limiter.setUp(pipeRate);

    const double rate = transform.sampleRate;
    std::string line = parallel ? "Parallel " : "Serial ";
    // With a single coefficient per filter there is no convolution to speed up, so a block needs
    // no minimum length and equals one pipe buffer.
    if (transform.width == 1) {
        writesPerBlock = 1;
        blockFrames = pipeBufferLength;
        transformer.setUp(transform, kSilenceThreshold, blockFrames);
        line += "time-domain mode at " + kiloHertz(rate) + "kHz. Capacity is " +
                slib::toString<unsigned int>(blockFrames) + " (" +
                slib::formatDuration(blockFrames / rate) + ") on " +
                slib::toString<unsigned int>(pipeBufferLength) + ".";
    } else {
        // Division rounded up: a buffer of 50 frames gives 177 / 50 = 3 writes and a block of 150,
        // while a buffer of 441 gives 568 / 441 = 1 write.
        writesPerBlock = (kSmallestConvolutionBlock + pipeBufferLength - 1) / pipeBufferLength;
        // The product is formed in 64 bits so that the limit of 16777216 frames is tested against
        // the true value; the cast to 32 bits afterwards loses nothing.
        const std::uint64_t frames = std::uint64_t{writesPerBlock} * pipeBufferLength;
        if (frames > (1u << 24)) {
            throw slib::BadParameterException("The pipe's buffer is too long for the decoder.");
        }
        blockFrames = static_cast<std::uint32_t>(frames);
        std::uint32_t transformerBlock = blockFrames;
        // Only even lengths are halved, so a render block stays a whole number of transformer
        // blocks. 1024 goes to 512 and then 256, 1500 goes to 750 and then 375, and 513 stays as
        // it is because it is odd.
        while (transformerBlock > 511 && transformerBlock % 2 == 0) {
            transformerBlock /= 2;
        }
        transformer.setUp(transform, kSilenceThreshold, transformerBlock);
        // The latency, partition count and DFT size are results of setUp, so they are read only
        // after it.
        const std::uint32_t latency = transformer.getStartLatency();
        line += "frequency-domain mode at " + kiloHertz(rate) + "kHz. Capacity is " +
                slib::toString<unsigned int>(transformerBlock) + " (" +
                slib::formatDuration(transformerBlock / rate) + ") on " +
                slib::toString<unsigned int>(pipeBufferLength) + ", transform start latency is " +
                slib::toString<unsigned int>(latency) + " (" +
                slib::formatDuration(latency / rate) + "), DFT size is " +
                slib::toString<unsigned int>(transformer.getPartitionCount()) + " x " +
                slib::toString<unsigned int>(transformer.getDftSize()) + ".";
    }
    if (log != nullptr) {
        log->log(line, false);
    }
}

TransformedPipeUPT::~TransformedPipeUPT() = default;

// The silence goes through the virtual processInterleaved and so takes the same route as ordinary
// blocks. In the parallel variant the last silent block has only been handed over when this
// returns; it may not have been written yet.
void TransformedPipeUPT::flush() {
    if (!transformer.isFrequencyDomain()) {
        return;
    }
    hcml::GenericMatrix<float> silence(blockFrames, transformer.getInputCount());
    std::fill(silence.begin(), silence.end(), 0.0f);
    const ChannelFeedList none;
    for (std::uint32_t k = 0; k < transformer.getPartitionCount(); ++k) {
        processInterleaved(silence, none);
    }
}

// The flag latches: recordPeak sets it and nothing here clears it.
bool TransformedPipeUPT::hasUndefinedAudio() {
    slib::MutexLock lock(stageMutex);
    return undefinedAudio;
}

std::uint64_t TransformedPipeUPT::getUndefinedBlockCount() {
    slib::MutexLock lock(stageMutex);
    return undefinedBlocks;
}

float TransformedPipeUPT::getPeak() {
    slib::MutexLock lock(stageMutex);
    return peak;
}

// An undefined block leaves the stored peak alone. An infinity stored there could never be
// exceeded again and would hide the real level.
void TransformedPipeUPT::recordPeak(float blockPeak) {
    slib::MutexLock lock(stageMutex);
    if (!std::isfinite(blockPeak)) {
        undefinedAudio = true;
        ++undefinedBlocks;
    } else if (blockPeak > peak) {
        peak = blockPeak;
    }
}

// The values are copied under the mutex and the text is built and logged after its release, so a
// slow log does not hold up a thread that is recording a peak.
void TransformedPipeUPT::reportPeak(slib::Log& target) {
    float level = 0.0f;
    bool undefined = false;
    {
        slib::MutexLock lock(stageMutex);
        level = peak;
        undefined = undefinedAudio;
    }
    if (undefined) {
        target.log(
            "The peak output level was undefined. This indicates a software error of some kind.",
            true);
        return;
    }
    // Levels below -100 dB count as silence and are not reported, which also keeps zero away from
    // the logarithm.
    if (level < 0.00001f) {
        return;
    }
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(3);
    text << "The peak output level was " << level << " (" << 20.0 * std::log10(level) << "dB).";
    bool isError = false;
    // A level of 2.5 prints as "2.5 (7.96dB)" and is logged as an error. From 1 up to 2 the
    // limiter note is not an error, and from 0.1 up to 1 the level stands alone.
    if (level >= 2.0f) {
        text << " The peak was significantly above one; the limiter had to be used heavily to "
                "avoid clipping. You may wish to reduce the gain to improve audio quality.";
        isError = true;
    } else if (level >= 1.0f) {
        text << " The peak was above one; the limiter had to be used to avoid clipping.";
    } else if (level < 0.1f) {
        text << " There was more than 20dB of headroom.";
    }
    target.log(text.str(), isError);
}

namespace {

// The largest magnitude of the samples, NaN when any is NaN. Four samples at
// a time: a maximum has no rounding, so the answer is that of one sample
// after the other.
float blockPeak(const float* samples, std::size_t count) noexcept {
    // Clearing the sign bit yields the absolute value of each lane.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peak = _mm_setzero_ps();
    __m128 unordered = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(samples + i), magnitude);
        // NaNs are collected separately because _mm_max_ps returns its second operand when either
        // one is NaN: a NaN would enter the peak and be replaced by the next sample, vanishing
        // without trace.
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(a, a));
        peak = _mm_max_ps(peak, a);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peak);
    float p = 0.0f;
    for (float lane : lanes) {
        p = lane > p ? lane : p;
    }
    bool notANumber = _mm_movemask_ps(unordered) != 0;
    // Takes the up to three samples left over: of 10 samples, 8 go through the vector loop and 2
    // through this one.
    for (; i < count; ++i) {
        const float a = std::fabs(samples[i]);
        notANumber |= std::isnan(a);
        p = a > p ? a : p;
    }
    // An infinity needs no flag, since it survives the maximum and is returned as the peak.
    return notANumber ? std::numeric_limits<float>::quiet_NaN() : p;
}

}  // namespace

float TransformedPipeUPT::limitBlock(std::uint32_t channels, std::uint32_t frames, float* samples,
                                     OutputLimiter& limiter) noexcept {
    // The peak of the whole block is known before any sample is scaled, so the gain starts to move
    // at the first frame and not at the loud one.
    float p = blockPeak(samples, std::size_t{channels} * frames);

    const float ceiling = 0.9f;
    // A peak of 1.8 gives a target of 0.5. An infinite peak gives 0, and a NaN fails the
    // comparison and gives 1.
    const float target = p > ceiling ? ceiling / p : 1.0f;
    // At least one frame per step, or the loops below would not advance.
    const std::uint32_t step = static_cast<std::uint32_t>(std::max<std::int32_t>(limiter.step, 1));
    float gain = limiter.gain;
    std::uint32_t frame = 0;
    // Rising gain. With gain 0.1, floor 0.25 and target 1 the first step is 0.25; if the target
    // does not lie above the floor, the rise is by limiter.up from the current gain.
    if (target > gain) {
        float stepGain =
            (gain < limiter.floor && limiter.floor < target) ? limiter.floor : gain * limiter.up;
        while (stepGain < target && frame < frames) {
            const std::uint32_t end = std::min(frames, frame + step);
            scaleFrames(samples, channels, frame, end, stepGain);
            frame = end;
            stepGain *= limiter.up;
        }
        gain = std::min(stepGain, target);
    } else if (target < gain) {
        // Falling gain. From 1 towards 0.5 with a factor of 0.8, the steps are 0.8, 0.64 and
        // 0.512; the next, 0.4096, would pass the target, so the remaining frames get 0.5.
        float stepGain = gain * limiter.down;
        while (stepGain > target && frame < frames) {
            const std::uint32_t end = std::min(frames, frame + step);
            scaleFrames(samples, channels, frame, end, stepGain);
            frame = end;
            stepGain *= limiter.down;
        }
        gain = std::max(stepGain, target);
    }
    // Covers the frames after the last step, or the whole block when the gain already matched the
    // target. A gain of exactly 1 would change nothing and is skipped.
    if (frame < frames && gain != 1.0f) {
        scaleFrames(samples, channels, frame, frames, gain);
    }
    limiter.gain = gain;
    return p;
}

void TransformedPipeUPT::limitRecordAndWrite(float* block) {
    const std::uint32_t outputs = transformer.getOutputCount();
    // Saved because limitBlock overwrites the gain even for a block that is then discarded.
    const float gainBefore = limiter.gain;
    float blockPeak = 0.0f;
    {
        // The braces close the Limiter scope before the PipeWrite scope opens, so the two do not
        // overlap.
        slib::StageScope stage(slib::RenderStage::Limiter);
        blockPeak = limitBlock(outputs, blockFrames, block, limiter);
    }
    if (!std::isfinite(blockPeak)) {
        // The conversion to PCM turns a NaN into full scale and clips an
        // infinity: such a block would reach the speakers as a loud click.
        // It plays as silence, and an infinite peak does not pull the
        // limiter's gain down for the blocks that follow.
        std::fill(block, block + std::size_t{outputs} * blockFrames, 0.0f);
        // This matters for a NaN too: its target of 1 would have raised a gain that earlier loud
        // blocks had lowered.
        limiter.gain = gainBefore;
    }
    // Receives the peak measured before limiting, so a silenced block still counts as undefined.
    recordPeak(blockPeak);
    slib::StageScope stage(slib::RenderStage::PipeWrite);
    // The writes cover the block exactly, as blockFrames is writesPerBlock times the buffer
    // length. With a buffer of 50 frames and 2 outputs, write 2 starts at sample 200.
    for (std::uint32_t w = 0; w < writesPerBlock; ++w) {
        pipe->write(block + std::size_t{w} * pipeBufferLength * outputs, nullptr);
    }
}

void TransformedPipeUPT::checkFeeds(const ChannelFeedList& feeds) const {
    const std::uint32_t outputs = transformer.getOutputCount();
    for (std::size_t a = 0; a < feeds.size(); ++a) {
        const ChannelFeed& feed = feeds[a];
        // The negative test comes first because the cast would turn -1 into a huge channel number.
        // Missing samples are reported with the same text.
        if (feed.outputChannel < 0 || static_cast<std::uint32_t>(feed.outputChannel) >= outputs ||
            feed.samples == nullptr) {
            throw slib::BadParameterException("A feed names output channel " +
                                              slib::toString<int>(feed.outputChannel) +
                                              ", which the decoder does not have.");
        }
        // Each feed is compared with those before it. The parallel variant stores feeds by output
        // channel, so a second feed for one channel would overwrite the first.
        for (std::size_t b = 0; b < a; ++b) {
            if (feeds[b].outputChannel == feed.outputChannel) {
                throw slib::BadParameterException("Two feeds name output channel " +
                                                  slib::toString<int>(feed.outputChannel) + ".");
            }
        }
    }
}

// The frame count must match exactly; surplus channels are accepted.
void TransformedPipeUPT::checkBus(const hcml::ac::Bus& bus) const {
    if (bus.frames != blockFrames || bus.channelCount < transformer.getInputCount()) {
        throw slib::BadParameterException("The decoder was given a bus of the wrong shape.");
    }
}

void TransformedPipeUPT::checkInterleaved(const hcml::GenericMatrix<float>& input) const {
    if (input.getRows() != blockFrames || input.getCols() < transformer.getInputCount()) {
        throw slib::BadParameterException("The decoder was given a block of the wrong shape.");
    }
}

// If a constructor throws, the new expression releases the storage and the caller has nothing to
// delete.
TransformedPipeUPT* createTransformedPipe(const audiopipe::PipePtr& pipe, bool useParallelDecoder,
                                          const strans::TimeDomainTransform<float, 1>& transform,
                                          slib::Log* log) {
    if (useParallelDecoder) {
        return new TransformedPipeUPT_Parallel(pipe, transform, log);
    }
    return new TransformedPipeUPT_Serial(pipe, transform, log);
}

}  // namespace vell3
