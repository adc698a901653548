#pragma once
// Decoding matrices and FIR decoders for a spherical-harmonic field (orders 1
// to 5, ACN channel order, orthonormal harmonics with the Condon-Shortley
// phase, encoded with gains 4 pi Y) to the speakers of a standard layout.

#include <cstdint>
#include <functional>
#include <vector>

#include "libbuilder/circular_decoder.h"
#include "libbuilder/standard_layouts.h"

namespace libbuilder {

// A real matrix: rows are field channels, columns the layout's speakers.
struct GainMatrix {
    int rows = 0;
    int cols = 0;
    std::vector<double> v;  // row-major

    GainMatrix() = default;
    GainMatrix(int r, int c) : rows(r), cols(c), v(static_cast<size_t>(r) * c, 0.0) {}
    double& at(int r, int c) { return v[static_cast<size_t>(r) * cols + c]; }
    double at(int r, int c) const { return v[static_cast<size_t>(r) * cols + c]; }
};

// A matrix of FIR filters of one length: filter (r, c) holds the taps from
// field channel r to speaker c; the window is [start, start + width).
struct FirDecoder {
    double sampleRate = 0;
    std::uint32_t start = 0;
    std::uint32_t width = 0;
    int rows = 0;
    int cols = 0;
    std::vector<float> taps;  // [row][col][tap], width taps each

    float* filter(int r, int c) { return &taps[(static_cast<size_t>(r) * cols + c) * width]; }
    const float* filter(int r, int c) const {
        return &taps[(static_cast<size_t>(r) * cols + c) * width];
    }
};

// The loudness every decoder is scaled to: a source at a main speaker's
// direction gives a summed speaker energy of k^2 with k = sqrt(4 pi) N^(1/4),
// N the number of main speakers -- the gain the dialogue feed gives a centre
// speaker, so switching order, layout or path does not change the level.
double decoderLevel(int mainSpeakerCount);

// The factor by which channel ACN(l, +-l) of a field encoded with 4 pi Y
// carries cos(l phi) / sin(l phi) for a source on the horizontal plane.
double sectoralGain(int degree);

// Maps a circular decoder of the layout's main speakers onto the rows of a
// field of the given order: only the sectoral channels are read; the bass
// speaker's column stays silent.
GainMatrix fieldMatrix(const CircularDecoder& d, int fieldOrder, const LayoutSpec& layout);

// How loudness is read: high frequencies add by energy (sum of squared
// gains), low frequencies coherently by pressure (sum of gains).
enum class LevelMeasure { Energy, Pressure };

// Scales the decoder so that, on average over the main speakers' directions,
// the energy is decoderLevel(N)^2 or the pressure decoderLevel(N).
void normaliseLevel(CircularDecoder& d, LevelMeasure measure);

// Scales d so that its energy averaged over the horizontal circle equals
// reference's: the low band of a dual-band decoder is levelled to its high
// band this way, so that the two bands carry the same energy and a source
// has no tilt between them.
void matchMeanEnergy(CircularDecoder& d, const CircularDecoder& reference);

// The crossover of the dual-band decoders: linear-phase, Hann-windowed sinc
// low-pass of 2 * delay + 1 taps; the high band is the complementary
// delay - low-pass, so the bands sum to a pure delay (phase-matched).
std::vector<double> crossoverLowPass(double sampleRate, double crossoverHz, int delay);

// Single band: a plain gain matrix (start 0, width 1, valid at any rate).
FirDecoder gainDecoder(const GainMatrix& m, double sampleRate);
// Dual band: low below the crossover, high above it.
FirDecoder dualBandDecoder(const GainMatrix& low, const GainMatrix& high, double sampleRate,
                           double crossoverHz, int delayAt48k);

// The field's encoding gains (4 pi Y, ACN order, 36 values) for a unit
// direction.
using FieldEncoder = std::function<void(double x, double y, double z, float* gains36)>;

// An encoder built on the math library's harmonics.
FieldEncoder referenceEncoder();

// Figures of an FIR decoder at one frequency: sources encoded at each degree
// of the horizontal circle, decoded, and the magnitude of each main speaker's
// response taken as its gain.
CircleMetrics measureDecoder(const FirDecoder& dec, const LayoutSpec& layout, double frequencyHz,
                             const FieldEncoder& encoder, const ImageTargets& targets);

// Level (dB re decoderLevel) of a source at each main speaker's direction.
std::vector<double> speakerDirectionLevelsDb(const FirDecoder& dec, const LayoutSpec& layout,
                                             double frequencyHz, const FieldEncoder& encoder,
                                             LevelMeasure measure);

}  // namespace libbuilder
