#pragma once
// The reverb core behind both EFX reverbs. Input: a first-order spherical-
// harmonic block (ACN W, Y, Z, X with the encoding gains of sh_gains.h).
// Output: early reflections (three delayed, turned copies of the input) and a
// late tail (the W channel through a modulated delay, an echo comb and four
// all-pass diffusers into a bank of damped feedback delay lines), the tail
// placed on four virtual sources at the corners of a tetrahedron fixed in the
// world, all through a band-pass output filter and added into the output.
//
// Delays (all sample counts are the delay from write to read):
// - all-pass diffusers: d = trunc(t fs + 0.5), w = x + g' w[-d];
// - late lines: the loop delay is `length` = trunc(float(T 0.1 fs)) and the
//   output is read `tap` samples after the write;
// - early taps: e, e + (5 l >> 4) + 1 and e + (13 l >> 4) + 2 samples after
//   the write, e = trunc(reflectionsDelay fs + 1.5), l = trunc(lateReverbDelay
//   fs + 0.5); the modulated late input reads the sample written `delay`
//   samples ago (0: the current one); the echo comb feeds back after
//   trunc(echoTime fs) samples.
//
// Parameter changes never click: delays cross-fade (early taps) or glide one
// sample at a time, gains ramp linearly at 10 per second, density and
// diffusion glide per block. The first block takes every target at once.
//
// Render thread only. Holds a reference to the renderer's listener basis,
// which must outlive the core; speedOfSound and metresPerUnit are set by the
// renderer before each block. Sets flush-to-zero and denormals-are-zero for
// each block and restores the caller's mode.

#include <cstdint>
#include <vector>

#include "math/block_ops_dispatch.h"
#include "math/bus.h"
#include "math/cpu_features.h"
#include "math/delay_line.h"
#include "slib/no_copy.h"
#include "vell3core/encoding/listener_basis.h"
#include "vell3core/fx/all_pass_filter.h"
#include "vell3core/fx/eax_reverb_parameters.h"
#include "vell3core/fx/late_lines.h"
#include "vell3core/gf/filter_kernel.h"

namespace vell3::fx {

class EAXReverb : private slib::NoCopy {
public:
    using LateLine = vell3::fx::LateLine;

    // Builds every ring and buffer for blocks of `blockLength` frames at
    // `sampleRate` Hz (positive): 10 late lines in high quality, else 4.
    // Copies hcml::cpuFeatures. Throws slib::OutOfMemoryException, and
    // slib::BadParameterException for a rate that is not positive and finite.
    EAXReverb(const vell3::ListenerBasis& listenerBasis, std::uint32_t blockLength,
              bool highQuality, float sampleRate);

    // Adds one block of reverb into output[0..3] (ACN W, Y, Z, X). input and
    // output hold blockLength frames per channel; the output channels are
    // 16-byte aligned with whole tuples ((blockLength + 3) / 4), which are
    // written whole. slotGain scales the output filter's gain.
    void process(const EAXReverbParameters& parameters, const float* const input[4],
                 float* const output[4], float slotGain) noexcept;

    float speedOfSound = 346.4f;  // units per second, set by the renderer
    float metresPerUnit = 1.0f;   // set by the renderer

    // Inspection (tests and diagnostics).
    std::uint32_t lineCount() const noexcept { return lineCount_; }
    const LateLine& lateLine(std::uint32_t i) const noexcept { return lines_.line(i); }
    const AllPassFilter& inputDiffuser(std::uint32_t i) const noexcept {
        return inputDiffusers_[i];
    }
    const AllPassFilter& outputDiffuser(std::uint32_t i) const noexcept {
        return outputDiffusers_[i];
    }
    std::uint32_t earlyLineSize() const noexcept { return earlyLine_.getSize() / 4; }
    std::uint32_t modulationLineSize() const noexcept { return modulationLine_.getSize(); }
    std::uint32_t echoLineSize() const noexcept { return echoLine_.getSize(); }
    float smallestTapSeconds() const noexcept { return smallestTap_; }
    // (lineCount - 2) x smoothed density + 2, after the last block.
    float activeLineCount() const noexcept { return activeLines_; }
    const vell3::gf::FilterTables& filterTables() const noexcept { return tables_; }

private:
    void processEarly(const EAXReverbParameters& p, const float* const input[4]) noexcept;
    void panEarly(const EAXReverbParameters& p) noexcept;
    void lateInput(const EAXReverbParameters& p, const float* w) noexcept;
    void echo(const EAXReverbParameters& p) noexcept;
    void prepareLines(const EAXReverbParameters& p) noexcept;
    void diffuse(AllPassFilter& diffuser, float* samples) noexcept;
    void placeLate(const EAXReverbParameters& p) noexcept;

    const vell3::ListenerBasis& basis_;
    const std::uint32_t blockLength_;
    const std::uint32_t tuples_;
    const double fs_;
    const bool highQuality_;
    const float lateScale_;
    const std::uint32_t lineCount_;
    const hcml::CpuFeatures features_;
    const hcml::BlockOps& ops_;
    const float rampStep_;  // gain per sample: 10 per second
    const float rampRate_;  // samples per unit of gain

    hcml::dsp::DelayLine earlyLine_;   // four floats (W, Y, Z, X) per entry
    std::uint32_t earlyPosition_ = 0;  // entry written last
    hcml::dsp::DelayLine modulationLine_;
    hcml::dsp::DelayLine echoLine_;
    std::int64_t currentEarly_ = -1;  // delays reached; -1: not set
    std::int64_t currentLate_ = -1;
    std::int64_t currentBase_ = -1;
    std::int64_t currentDepth_ = -1;
    std::int64_t currentEcho_ = -1;
    std::uint32_t frameCounter_ = 0;  // paces the one-sample glides
    double modulationPhase_ = 0.0;    // radians, 0..2 pi

    LateLineBank lines_;
    AllPassFilter inputDiffusers_[4];
    AllPassFilter outputDiffusers_[4];
    float smallestTap_ = 0.0f;  // seconds
    float diffusion_ = -1.0f;   // smoothed; -1: not set
    float density_ = -1.0f;
    float activeLines_ = 0.0f;
    float lineWeight_[10] = {};
    // The inputs of the late lines' coefficients when they were last computed.
    bool linesPrepared_ = false;
    double preparedDecays_[3] = {};     // D, HF decay, LF decay in samples
    float preparedReferences_[5] = {};  // the four references, activeLines_
    // The echo's feedback gain and the air's log10 of its HF gain, with the
    // inputs they were last computed from (compared bit for bit): a power
    // or a logarithm whose tables went cold during the wait costs more per
    // block than the echo itself, and the inputs rarely change.
    bool echoGainKnown_ = false;
    float echoGainInputs_[4] = {};  // echo time, decay time, echo depth, diffusion
    float echoGain_ = 0.0f;
    bool airLogKnown_ = false;
    float airLogInput_ = 0.0f;  // air absorption gain HF
    double airLog_ = 0.0;

    vell3::gf::FilterParameters filterParameters_;
    vell3::gf::FilterState filterState_;
    vell3::gf::FilterTables tables_;

    // 7 early gains (Y, Z, X self; Y, Z, X from W; W), then 16 late
    // placement gains (late channel k, output channel c at 7 + 4k + c). NaN:
    // the first block jumps to its targets.
    float rampGains_[23];

    std::vector<std::uint32_t> modulationDelays_;  // per frame of a block
    hcml::ac::Bus lateIn_;                         // 1 channel
    hcml::ac::Bus late_;                           // 4 late channels
    hcml::ac::Bus result_;                         // W, Y, Z, X
};

}  // namespace vell3::fx
