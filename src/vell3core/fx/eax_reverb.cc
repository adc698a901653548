/*
 * Turns a four-channel block (W, Y, Z, X) into early reflections and a late tail, and adds the
 * filtered sum to the output. The early path fills result_; the late path takes W alone through a
 * modulated delay, an echo and diffusers into the line bank, whose four channels are panned onto
 * result_. The order matters: panEarly scales result_ before placeLate adds to it, lateInput uses
 * frameCounter_ before echo advances it, and prepareLines sets the density_ and activeLines_ that
 * placeLate needs. A negative state value makes a block start at its target instead of moving
 * towards it.
 */
#include "vell3core/fx/eax_reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "math/block_ops.h"
#include "math/flush_tiny.h"
#include "math/flush_to_zero_guard.h"
#include "slib/exceptions.h"
#include "vell3core/fx/early_taps.h"
#include "vell3core/fx/modulation_delays.h"

namespace vell3::fx {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kSqrt3 = 1.7320508f;

// Diffuser delays in seconds.
constexpr double kInputDiffusers[4] = {0.0022100999485701323, 0.0017729300307109952,
                                       0.0026357299648225307, 0.002997379982843995};
constexpr double kOutputDiffusers[4] = {0.0013125, 0.00116667, 0.00152083, 0.000916667};

// Late lines: length in units of 0.1 s and the tap as a share of the length.
constexpr double kLowLength[4] = {0.876048229355365, 0.985602998593822, 1.207532637007535,
                                  1.100280978903174};
constexpr double kLowTap[4] = {0.795838220790029, 0.714227352663875, 0.57028034850955,
                               0.61478453874588};
constexpr double kHighLength[10] = {
    1.035768176382408, 1.087699685664848, 0.864485301496461, 0.80418587308377,  0.918757462594658,
    1.181935763405636, 1.289810629049316, 1.133390542306006, 0.979493852192536, 1.23597454065457};
constexpr double kHighTap[10] = {
    0.396096670627594, 0.476099503412843, 0.330523486062884, 0.273338650539517, 0.167228021100163,
    0.497965433076024, 0.877297526597977, 0.937065240740776, 0.93626015484333,  0.686179215088487};

// Tetrahedron corners in the world: a = 1/sqrt(3), b = sqrt(2/3).
constexpr float kA = 0.57735026f;
constexpr float kB = 0.8164966f;
// Row k is the direction of late channel k in placeLate. Each row has length 1 (1/3 + 2/3), and
// the four sum to zero, so no direction is favoured.
constexpr float kTetrahedron[4][3] = {
    {kA, kB, 0.0f}, {kA, -kB, 0.0f}, {-kA, 0.0f, kB}, {-kA, 0.0f, -kB}};

// An exact power is kept: 1024.0 gives 1024, while 1024.5 gives 2048.
std::uint32_t powerOfTwoAtLeast(double n) {
    std::uint32_t size = 1;
    while (size < n) {
        size <<= 1;
    }
    return size;
}

// Sample counts from parameters: clamped in floating point (a value that is
// not a number takes the lower bound) before the conversion.
std::int64_t clampedCount(double value, double lo, double hi) {
    if (!(value >= lo)) {
        value = lo;
    }
    if (value > hi) {
        value = hi;
    }
    // The cast drops the fraction, so callers that want rounding add 0.5 first, or 1.5 to round
    // and add one sample.
    return static_cast<std::int64_t>(value);
}

// Runs in the constructor's initialiser list, so a bad rate throws before the body sizes any ring.
// The negated comparison also catches a rate that is not a number.
double checkedRate(float sampleRate) {
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate)) {
        throw slib::BadParameterException("A reverb sample rate must be positive and finite.");
    }
    return sampleRate;
}

// The one-pole low-pass of a decay boost: pole c - sqrt(c^2 - 1) with
// c = 2 - cos(2 pi f / fs).
void boostPole(double f, double fs, float& c0, float& c1) {
    // For f = 5000 and fs = 48000, c is 1.2066 and the pole 0.5314, so c1 = 0.5314 and c0 =
    // 0.4686. The two add up to 1, which passes a steady signal at gain 1.
    const double c = 2.0 - std::cos(2.0 * kPi * f / fs);
    const double pole = c - std::sqrt(c * c - 1.0);
    c1 = static_cast<float>(pole);
    c0 = static_cast<float>(1.0 - pole);
}

// A ratio a rounding error above 1 would otherwise take the boost branch of setShelf instead of
// its table branch.
double snapToOne(double ratio) { return std::fabs(ratio - 1.0) < 1e-5 ? 1.0 : ratio; }

}  // namespace

// Sizes the rings and work buffers up front, as process() is noexcept and resizes none of them.
// Tuples are groups of four frames, rounded up: a block of 5 frames takes 2.
EAXReverb::EAXReverb(const vell3::ListenerBasis& listenerBasis, std::uint32_t blockLength,
                     bool highQuality, float sampleRate)
    : basis_(listenerBasis),
      blockLength_(blockLength),
      tuples_((blockLength + 3) / 4),
      fs_(checkedRate(sampleRate)),
      highQuality_(highQuality),
      lateScale_(highQuality ? 5.0f : 2.5f),
      lineCount_(highQuality ? 10 : 4),
      features_(hcml::cpuFeatures),
      ops_(hcml::blockOpsFor(features_)),
      rampStep_(static_cast<float>(10.0 / fs_)),
      rampRate_(static_cast<float>(0.1 * fs_)),
      lines_(lineCount_, blockLength, features_.sse) {
    // Rings. The modulated read reaches about 0.435 fs (the longest base
    // delay plus twice the deepest swing), so its line holds at least
    // 0.45 fs + 2 samples.
    earlyLine_.resize(4 * powerOfTwoAtLeast(std::floor(0.65 * fs_ + 2.5)));
    earlyLine_.clear();
    modulationLine_.resize(
        powerOfTwoAtLeast(std::max(std::floor(0.4 * fs_ + 1.5), 0.45 * fs_ + 2.0)));
    modulationLine_.clear();
    echoLine_.resize(powerOfTwoAtLeast(std::floor(0.25 * fs_ + 1.5)));
    echoLine_.clear();

    for (int i = 0; i < 4; ++i) {
        inputDiffusers_[i].setUp(kInputDiffusers[i], fs_);
    }
    std::uint32_t smallestTap = std::numeric_limits<std::uint32_t>::max();
    for (std::uint32_t i = 0; i < lineCount_; ++i) {
        const double T = highQuality ? kHighLength[i] : kLowLength[i];
        const double R = highQuality ? kHighTap[i] : kLowTap[i];
        const float L = static_cast<float>(T * 0.1 * fs_);
        LateLine& line = lines_.line(i);
        // At least 2 samples leave room for a tap of 1 below the length, even at a tiny sample
        // rate. At 48000 Hz the first low-quality line has length 4205 and tap 3346.
        line.length = std::max<std::uint32_t>(static_cast<std::uint32_t>(L), 2);
        line.tap = std::min<std::uint32_t>(static_cast<std::uint32_t>(L * R), line.length - 1);
        // The ring must hold one sample more than the length, so a length of 4096 takes 8192.
        line.ring.resize(powerOfTwoAtLeast(line.length + 1.0));
        line.ring.clear();
        // Negative, because the tap is shorter than the line: 3346 / 4205 - 1 = -0.204.
        // prepareLines raises the feedback to this power to get the tap's gain.
        line.tapExponent = static_cast<float>(static_cast<double>(line.tap) / line.length - 1.0);
        smallestTap = std::min(smallestTap, line.tap);
    }
    // Kept in seconds for lateInput, which takes it off the wanted delay because the bank adds at
    // least this much itself. In high quality at 48000 Hz it is 737 samples, about 15 ms.
    smallestTap_ = static_cast<float>(smallestTap / fs_);
    for (int k = 0; k < 4; ++k) {
        outputDiffusers_[k].setUp(kOutputDiffusers[k], fs_);
    }

    filterParameters_.type = vell3::gf::FilterParameters::kBandPass;
    filterParameters_.slope = 1;
    tables_.prepare(fs_, true);

    // Slots 0 to 2 belong to the early Y, Z and X gains, 3 to 5 to the W shares mixed into them, 6
    // to W itself, and 7 to 22 to the late channels, four slots for each.
    for (float& g : rampGains_) {
        g = std::numeric_limits<float>::quiet_NaN();
    }
    // Cleared once: the spare lanes after the last frame stay 0 for good,
    // since the per-sample loops never touch them and the tuple-wise
    // operations only scale and add them.
    lateIn_.resize(blockLength_, 1);
    late_.resize(blockLength_, 4);
    result_.resize(blockLength_, 4);
    lateIn_.clear();
    late_.clear();
    result_.clear();
    try {
        modulationDelays_.resize(blockLength_);
    } catch (const std::bad_alloc&) {
        // Translated so that running out of memory here surfaces as the same exception type that
        // AllPassFilter::setUp throws.
        throw slib::OutOfMemoryException();
    }
}

// Adds to output and does not overwrite it. Whole tuples are added, so each output channel needs
// room for the block length rounded up to a multiple of four.
void EAXReverb::process(const EAXReverbParameters& p, const float* const input[4],
                        float* const output[4], float slotGain) noexcept {
    if (blockLength_ == 0) {
        return;
    }
    hcml::DenormalsAreZeroGuard denormalMode;

    // 1. Output filter references.
    if (std::fabs(p.hfReference - tables_.hfReference) > 0.5f) {
        tables_.prepareHighStage(p.hfReference, true, fs_);
    }
    if (std::fabs(p.lfReference - tables_.lfReference) > 0.5f) {
        tables_.prepareLowStage(p.lfReference, true, fs_);
    }

    // 2-3. Early reflections into the result bus.
    processEarly(p, input);
    panEarly(p);

    // 4-7. The late input: modulated delay, echo comb, input diffusers.
    lateInput(p, input[0]);
    echo(p);
    if (diffusion_ < 0.0f) {
        diffusion_ = p.diffusion;
    } else {
        // Diffusion moves by at most 2 per second. A block of 480 frames at 48000 Hz allows 0.02,
        // so going from 0 to 1 takes 50 blocks.
        const float step = static_cast<float>(2.0 * blockLength_ / fs_);
        diffusion_ = std::clamp(p.diffusion, diffusion_ - step, diffusion_ + step);
    }
    float* lateIn = lateIn_.channels[0];
    // The input diffusers run in series on one channel, whereas the output diffusers further down
    // each take a late channel of their own.
    for (AllPassFilter& diffuser : inputDiffusers_) {
        diffuse(diffuser, lateIn);
    }
    hcml::addAntiDenormalNoise(lateIn, blockLength_);

    // 8-9. Late lines and output diffusers.
    prepareLines(p);
    lines_.run(lateIn, late_.channels);
    for (int k = 0; k < 4; ++k) {
        diffuse(outputDiffusers_[k], late_.channels[k]);
    }

    // 10. The late field on the world-fixed tetrahedron.
    placeLate(p);

    // 11. Output filter in place, then 12. into the output.
    filterParameters_.gain = p.gain;
    filterParameters_.gainHF = p.gainHF;
    filterParameters_.gainLF = p.gainLF;
    const std::int32_t silent = vell3::gf::filterChannels(
        filterParameters_, filterState_, result_.channels, result_.channels, 4, blockLength_,
        tables_, slotGain, 1.0f, 1.0f, features_.sse, 1);
    // Silence adds nothing, so the output stays untouched. Returning here and not earlier keeps
    // the rings, glides and ramps moving through silent blocks.
    if (silent == 1) {
        result_.clear();
        return;
    }
    for (int c = 0; c < 4; ++c) {
        ops_.addTuples(tuples_, output[c], result_.channels[c]);
    }
}

void EAXReverb::diffuse(AllPassFilter& diffuser, float* samples) noexcept {
    // Reads the smoothed diffusion_, which process() must update first. At 0 the gain is 0 and the
    // section becomes a plain delay.
    const float g = diffuser.scaledGain(diffusion_);
    if (features_.sse) {
        diffuser.processSSE(samples, blockLength_, g);
    } else {
        diffuser.process(samples, blockLength_, g);
    }
}

void EAXReverb::processEarly(const EAXReverbParameters& p, const float* const input[4]) noexcept {
    const std::int64_t targetEarly =
        clampedCount(p.reflectionsDelay * fs_ + 1.5, 1.0, std::floor(0.3 * fs_ + 1.5));
    const std::int64_t targetLate =
        clampedCount(p.lateReverbDelay * fs_ + 0.5, 0.0, std::floor(0.1 * fs_ + 0.5));
    if (currentEarly_ < 0) {
        currentEarly_ = targetEarly;
        currentLate_ = targetLate;
    }
    const bool changed = targetEarly != currentEarly_ || targetLate != currentLate_;
    // A change of taps is cross-faded over 2 ms, or 96 frames at 48000 Hz, and never past the
    // block's end. Below 500 Hz this comes to 0 frames and the new taps apply at once.
    const std::uint32_t fade =
        changed ? std::min<std::uint32_t>(static_cast<std::uint32_t>(0.002 * fs_), blockLength_)
                : 0;
    // The later taps lie 5/16 and 13/16 of the late delay after the first, and the extra 1 and 2
    // keep them apart when that delay is 0. With 10 ms and 20 ms at 48000 Hz the taps are 481, 782
    // and 1263.
    const std::uint32_t newTaps[3] = {
        static_cast<std::uint32_t>(targetEarly),
        static_cast<std::uint32_t>(targetEarly + ((5 * targetLate) >> 4) + 1),
        static_cast<std::uint32_t>(targetEarly + ((13 * targetLate) >> 4) + 2)};
    const std::uint32_t oldTaps[3] = {
        static_cast<std::uint32_t>(currentEarly_),
        static_cast<std::uint32_t>(currentEarly_ + ((5 * currentLate_) >> 4) + 1),
        static_cast<std::uint32_t>(currentEarly_ + ((13 * currentLate_) >> 4) + 2)};
    // Overwritten only after oldTaps has been built, since the cross-fade still needs the previous
    // delays.
    currentEarly_ = targetEarly;
    currentLate_ = targetLate;

    float* ring = earlyLine_.getBuffer();
    // Counts entries of four floats. At 48000 Hz there are 32768 of them, and the longest tap the
    // clamps allow is 14401 + 3900 + 2 = 18303.
    const std::uint32_t mask = earlyLine_.getSize() / 4 - 1;
    float* w = result_.channels[0];
    float* y = result_.channels[1];
    float* z = result_.channels[2];
    float* x = result_.channels[3];
    constexpr float kDiagonal = 0.707107f;
    // The first tap turned by 45 degrees one way about the vertical, the
    // second the other way, the third at half gain from the opposite side.
    auto combine = [&](const std::uint32_t* taps, float* out) {
        // earlyPosition_ is captured by reference, so each call measures its taps from the entry
        // the loop has just written.
        const float* t1 = ring + 4 * ((earlyPosition_ + taps[0]) & mask);
        const float* t2 = ring + 4 * ((earlyPosition_ + taps[1]) & mask);
        const float* t3 = ring + 4 * ((earlyPosition_ + taps[2]) & mask);
        out[0] = t1[0] + t2[0] + 0.5f * t3[0];
        out[1] = kDiagonal * (t1[1] - t1[3]) + kDiagonal * (t2[3] + t2[1]) - 0.5f * t3[1];
        out[2] = t1[2] + t2[2] - 0.5f * t3[2];
        out[3] = kDiagonal * (t1[1] + t1[3]) + kDiagonal * (t2[3] - t2[1]) - 0.5f * t3[3];
    };
    // After the cross-fade the taps hold still, and the SSE form takes the
    // rest of the block four frames at a time.
    const bool vector = features_.sse && earlyTapsFitSSE(newTaps, mask + 1);
    const std::uint32_t scalarEnd = vector ? fade : blockLength_;
    for (std::uint32_t i = 0; i < scalarEnd; ++i) {
        earlyPosition_ = (earlyPosition_ + mask) & mask;
        float* entry = ring + 4 * earlyPosition_;
        for (int c = 0; c < 4; ++c) {
            entry[c] = input[c][i];
        }
        float now[4];
        combine(newTaps, now);
        if (i < fade) {
            float before[4];
            combine(oldTaps, before);
            // Reaches exactly 1 on the last faded frame, so the next frame continues on the new
            // taps without a step.
            const float share = static_cast<float>(i + 1) / static_cast<float>(fade);
            for (int c = 0; c < 4; ++c) {
                now[c] = before[c] + share * (now[c] - before[c]);
            }
        }
        w[i] = now[0];
        y[i] = now[1];
        z[i] = now[2];
        x[i] = now[3];
    }
    if (vector) {
        earlyTapsSSE(ring, mask, earlyPosition_, newTaps, input, result_.channels, scalarEnd,
                     blockLength_);
    }
}

// Turns the reflections towards the pan vector. Its length moves weight from the channels' own
// signal to copies of W: with pan (0.6, 0, 0.8), length 1, Y, Z and X lose their own part and get
// 0, 0.8 h and -0.6 h of W.
void EAXReverb::panEarly(const EAXReverbParameters& p) noexcept {
    const float h = 0.5f * p.reflectionsGain;
    const float* pan = p.reflectionsPan;
    const float length = std::sqrt(pan[0] * pan[0] + pan[1] * pan[1] + pan[2] * pan[2]) + 1e-20f;
    const float self = (1.0f - length) * h;
    const float fromW[3] = {-h * pan[1], h * pan[2], -h * pan[0]};  // Y, Z, X
    float* w = result_.channels[0];
    for (int c = 0; c < 3; ++c) {
        float* channel = result_.channels[1 + c];
        ops_.applyGainRamp(tuples_, channel, self, rampGains_[c], rampStep_, rampRate_);
        ops_.addWithGainRamp(tuples_, channel, w, fromW[c], rampGains_[3 + c], rampStep_,
                             rampRate_);
    }
    // W is scaled last because the loop above mixes it in unscaled, with h already part of fromW;
    // scaling it earlier would apply h twice there.
    ops_.applyGainRamp(tuples_, w, h, rampGains_[6], rampStep_, rampRate_);
}

void EAXReverb::lateInput(const EAXReverbParameters& p, const float* w) noexcept {
    // With delays of 10 ms and 20 ms and a smallest tap of 737 samples at 48000 Hz, the base is
    // 1440 - 737 + 1 = 704. A sum shorter than the tap clamps to 0.
    const std::int64_t targetBase =
        clampedCount((p.lateReverbDelay + p.reflectionsDelay - smallestTap_) * fs_ + 1.5, 0.0,
                     std::floor(0.4 * fs_));
    // The swing covers twice this depth. At 48000 Hz the clamps allow 19200 + 2 * 1200 = 21600
    // samples, which fits the ring of 32768.
    const std::int64_t targetDepth =
        clampedCount(p.modulationDepth * fs_ * 0.025, 0.0, std::floor(0.025 * fs_));
    if (currentBase_ < 0) {
        currentBase_ = targetBase;
        currentDepth_ = targetDepth;
    }
    // The period is held to at least one sample, which avoids a division by zero and keeps the
    // step at or below one full turn.
    const double phaseStep = 2.0 * kPi / std::max(p.modulationTime * fs_, 1.0);
    float* ring = modulationLine_.getBuffer();
    const std::uint32_t mask = modulationLine_.getMask();
    std::uint32_t pos = modulationLine_.getPosition();
    float* out = lateIn_.channels[0];
    if (currentBase_ == targetBase && currentDepth_ == targetDepth) {
        // No glide: the delays depend on the phase alone and are computed
        // for the whole block first, two at a time, off the ring's path.
        std::uint32_t* delays = modulationDelays_.data();
        (features_.sse2 ? modulationDelaysSSE2 : modulationDelays)(
            modulationPhase_, phaseStep, currentBase_, currentDepth_, mask, blockLength_, delays);
        for (std::uint32_t i = 0; i < blockLength_; ++i) {
            pos = (pos + mask) & mask;
            // Written before the read, so a delay of 0 returns the current sample.
            ring[pos] = w[i];
            out[i] = ring[(pos + delays[i]) & mask];
        }
        modulationLine_.setPosition(pos);
        hcml::addAntiDenormalNoise(out, blockLength_);
        return;
    }
    // A local copy, because echo() walks through the same counts for this block and stores the
    // result.
    std::uint32_t counter = frameCounter_;
    for (std::uint32_t i = 0; i < blockLength_; ++i) {
        pos = (pos + mask) & mask;
        ring[pos] = w[i];
        // The base moves one sample every fourth frame, so a glide from 704 to 824 takes 480
        // frames. The depth below moves one sample every frame.
        if ((counter & 3) == 0 && currentBase_ != targetBase) {
            currentBase_ += currentBase_ < targetBase ? 1 : -1;
        }
        if (currentDepth_ != targetDepth) {
            currentDepth_ += currentDepth_ < targetDepth ? 1 : -1;
        }
        ++counter;
        const double t = 2.0 * modulationPhase_ / kPi;
        // t runs from 0 to 4 over a cycle: the triangle is 1 at t = 1, 0 at t = 2 and -1 at t = 3.
        // Adding 1 makes the delay swing between the base and the base plus twice the depth.
        const double triangle = t < 1.0 ? t : (t < 3.0 ? 2.0 - t : t - 4.0);
        const double delay = std::trunc(static_cast<double>(currentBase_) +
                                        (triangle + 1.0) * static_cast<double>(currentDepth_));
        const std::uint32_t k =
            delay <= 0.0 ? 0u : static_cast<std::uint32_t>(std::min<double>(delay, mask));
        out[i] = ring[(pos + k) & mask];
        modulationPhase_ += phaseStep;
        // One subtraction is enough, since the step never exceeds a full turn.
        if (modulationPhase_ > 2.0 * kPi) {
            modulationPhase_ -= 2.0 * kPi;
        }
    }
    modulationLine_.setPosition(pos);
    hcml::addAntiDenormalNoise(out, blockLength_);
}

void EAXReverb::echo(const EAXReverbParameters& p) noexcept {
    const std::uint32_t mask = echoLine_.getMask();
    // At least 1, as the read looks currentEcho_ - 1 entries above the last write, and at most
    // mask, so that it stays inside the ring.
    const std::int64_t target = clampedCount(p.echoTime * fs_, 1.0, mask);
    if (currentEcho_ < 0) {
        currentEcho_ = target;
    }
    const float inputs[4] = {p.echoTime, p.decayTime, p.echoDepth, p.diffusion};
    if (!echoGainKnown_ || std::memcmp(inputs, echoGainInputs_, sizeof inputs) != 0) {
        echoGainKnown_ = true;
        std::memcpy(echoGainInputs_, inputs, sizeof inputs);
        // Repeats fall by 60 dB over the decay time, scaled by depth and up to halved by
        // diffusion. An echo time of 0.1 s, decay of 1.5 s, depth of 0.5 and diffusion of 1 give
        // -0.631 * 0.5 * 0.5 = -0.158.
        echoGain_ =
            static_cast<float>(-std::pow(10.0, -3.0 * p.echoTime / std::max(p.decayTime, 1e-6f)) *
                               p.echoDepth * (1.0 - 0.5 * p.diffusion));
    }
    const float gain = echoGain_;
    float* ring = echoLine_.getBuffer();
    std::uint32_t pos = echoLine_.getPosition();
    float* x = lateIn_.channels[0];
    std::uint32_t counter = frameCounter_;
    for (std::uint32_t i = 0; i < blockLength_; ++i) {
        if ((counter & 3) == 0 && currentEcho_ != target) {
            currentEcho_ += currentEcho_ < target ? 1 : -1;
        }
        ++counter;
        // Read before the write: the sample written currentEcho_ frames ago.
        const float y =
            x[i] + gain * ring[(pos + static_cast<std::uint32_t>(currentEcho_) - 1) & mask];
        pos = (pos + mask) & mask;
        // The stored value is fed back on later frames, so it is the one flushed; the output takes
        // y as computed.
        ring[pos] = hcml::flushTiny(y);
        x[i] = y;
    }
    echoLine_.setPosition(pos);
    // Stored once per block, which keeps the every-fourth-frame steps of both glides regular
    // across block borders.
    frameCounter_ = counter;
}

void EAXReverb::prepareLines(const EAXReverbParameters& p) noexcept {
    if (density_ < 0.0f) {
        density_ = p.density;
    } else {
        // Density may rise twice as fast as it falls: 480 frames at 48000 Hz allow 0.04 up but
        // 0.02 down.
        const float up = static_cast<float>(4.0 * blockLength_ / fs_);
        const float down = static_cast<float>(2.0 * blockLength_ / fs_);
        density_ = std::clamp(p.density, density_ - down, density_ + up);
    }
    activeLines_ = static_cast<float>(lineCount_ - 2) * density_ + 2.0f;
    const std::uint32_t whole = static_cast<std::uint32_t>(std::clamp(activeLines_, 0.0f, 10.0f));
    for (std::uint32_t i = 0; i < lineCount_; ++i) {
        lineWeight_[i] = i < whole    ? 1.0f
                         : i == whole ? std::sqrt(activeLines_ - static_cast<float>(whole))
                                      : 0.0f;
    }

    const double D = std::max(static_cast<double>(p.decayTime) * fs_, 1.0);
    double hfDecay = static_cast<double>(p.decayHFRatio) * D;
    // A gain below 1 has a negative logarithm, which makes the limit a positive sample count:
    // -0.0004 dB per sample gives 150000. A gain of 1 would divide by zero.
    if (p.decayHFLimit && p.airAbsorptionGainHF < 1.0f) {
        // Samples to -60 dB through air at the given gain per metre.
        if (!airLogKnown_ ||
            std::memcmp(&p.airAbsorptionGainHF, &airLogInput_, sizeof(float)) != 0) {
            airLogKnown_ = true;
            airLogInput_ = p.airAbsorptionGainHF;
            airLog_ = std::log10(static_cast<double>(p.airAbsorptionGainHF));
        }
        const double dbPerSample = 20.0 * airLog_ * metresPerUnit * speedOfSound / fs_;
        const double limit = -60.0 / dbPerSample;
        if (limit < hfDecay) {
            hfDecay = limit;
        }
    }
    const double lfDecay = static_cast<double>(p.decayLFRatio) * D;
    // The same inputs give the same coefficients, so the powers per line are
    // computed again only when an input changed, compared bit for bit.
    const double decays[3] = {D, hfDecay, lfDecay};
    // The tables' own references are included because setShelf copies table entries, and
    // activeLines_ because it sets the line weights.
    const float references[5] = {p.hfReference, p.lfReference, tables_.hfReference,
                                 tables_.lfReference, activeLines_};
    if (linesPrepared_ && std::memcmp(decays, preparedDecays_, sizeof decays) == 0 &&
        std::memcmp(references, preparedReferences_, sizeof references) == 0) {
        return;
    }
    linesPrepared_ = true;
    std::memcpy(preparedDecays_, decays, sizeof decays);
    std::memcpy(preparedReferences_, references, sizeof references);
    float boostHfC0, boostHfC1, boostLfC0, boostLfC1;
    boostPole(p.hfReference, fs_, boostHfC0, boostHfC1);
    boostPole(p.lfReference, fs_, boostLfC0, boostLfC1);
    // A band's shelf for ratio r of its decay to the mid decay: above 1
    // the boost section adding r - 1, else the table section of
    // amplitude r.
    const auto setShelf = [](double r, const auto& table, float boostC0, float boostC1, float& c0,
                             float& c1, float& boost) {
        // Both branches write all three outputs, so a line that moves from boost to cut does not
        // keep an old boost.
        if (r > 1.0) {
            c0 = boostC0;
            c1 = boostC1;
            boost = static_cast<float>(r - 1.0);
        } else {
            const auto& k = table[vell3::gf::FilterTables::entryFor(static_cast<float>(r))];
            c0 = k.c0;
            c1 = k.c1;
            boost = 0.0f;
        }
    };

    for (std::uint32_t i = 0; i < lineCount_; ++i) {
        LateLine& line = lines_.line(i);
        const double n = line.length;
        // Gain for one trip through the line, such that D samples lose 60 dB. For n = 4205 and D =
        // 72000 it is 0.668.
        const double K = std::pow(10.0, -3.0 * n / D);
        line.feedback = static_cast<float>(-K * lineWeight_[i]);
        // tapExponent is negative, so a feedback of 0 would make the tapGain power below infinite.
        if (line.silent()) {
            continue;  // cleared by the bank
        }
        // With K = 0.668, a high-frequency decay half as long gives the ratio 0.668 and a table
        // entry; one twice as long gives 1.22 and a boost of 0.22.
        setShelf(snapToOne(std::pow(10.0, -3.0 * n / hfDecay) / K), tables_.hf1, boostHfC0,
                 boostHfC1, line.hfC0, line.hfC1, line.hfBoost);
        setShelf(snapToOne(std::pow(10.0, -3.0 * n / lfDecay) / K), tables_.lf1, boostLfC0,
                 boostLfC1, line.lfC0, line.lfC1, line.lfBoost);
        // At full weight, feedback times this power is the decay over the tap's own delay: 0.668 *
        // 1.086 = 0.725, or 10^(-3 * 3346 / 72000). Lines from the fifth on enter at half of that.
        line.tapGain = static_cast<float>(std::pow(std::fabs(static_cast<double>(line.feedback)),
                                                   static_cast<double>(line.tapExponent)) *
                                          (i < 4 ? 1.0 : 0.5));
    }
}

void EAXReverb::placeLate(const EAXReverbParameters& p) noexcept {
    // Dividing by the active lines offsets the level that more lines add: in high quality the
    // factor is 2.5 at density 0 and 0.5 at density 1.
    const float g = lateScale_ / activeLines_ * p.lateReverbGain;
    const float f = 0.7f + 0.3f * density_;
    const float* q = p.lateReverbPan;
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    // In high quality W rises from 0.6 g without pan to g at pan length 1.
    const float wGain = highQuality_ ? g * (0.6f + 0.4f * length) : g;
    for (int k = 0; k < 4; ++k) {
        float v[3];
        vell3::rotateToListener(basis_, kTetrahedron[k][0], kTetrahedron[k][1], kTetrahedron[k][2],
                                &v[0], &v[1], &v[2]);
        float d[3];
        for (int a = 0; a < 3; ++a) {
            // At pan length 0 each channel keeps its own corner, drawn in to 0.7 at density 0. At
            // length 1 the corner term vanishes and all four channels point along the pan vector.
            d[a] = q[a] + f * v[a] * (1.0f - length);
        }
        // Axes and signs follow panEarly: Y comes from -d[1], Z from d[2] and X from -d[0].
        const float targets[4] = {wGain, -kSqrt3 * g * d[1], kSqrt3 * g * d[2], -kSqrt3 * g * d[0]};
        for (int c = 0; c < 4; ++c) {
            ops_.addWithGainRamp(tuples_, result_.channels[c], late_.channels[k], targets[c],
                                 rampGains_[7 + 4 * k + c], rampStep_, rampRate_);
        }
    }
}

}  // namespace vell3::fx
