// Resampling quality of each reading approach, measured on pure tones: the
// level of everything in the output that is not the tone (distortion, phase
// jitter and aliases), relative to the tone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "quorl/sample_readers.h"
#include "test_buffers.h"
#include "vell3core/src/approach.h"

namespace {

using namespace quorl;
using vell3::src::Approach;

const double kPi = 3.14159265358979323846;

// Reads `frames` output frames of a mono float tone (amplitude 1) with an
// approach, in blocks of 512, and returns them scaled to -1..1.
std::vector<double> readTone(Approach approach, double toneHz, double bufferRate, double outputRate,
                             std::uint32_t frames) {
    test::TestBuffers buffers;
    const auto inputFrames =
        static_cast<std::uint32_t>(std::ceil(frames * bufferRate / outputRate) + 64);
    std::vector<float> tone(inputFrames);
    for (std::uint32_t i = 0; i < inputFrames; ++i) {
        tone[i] = static_cast<float>(std::sin(2 * kPi * toneHz * i / bufferRate));
    }
    Source source;
    Buffer* list[] = {buffers.make(inputFrames, AL_FORMAT_MONO_FLOAT32,
                                   static_cast<float>(bufferRate), tone.data())};
    EXPECT_TRUE(source.queueBuffers(list, 1));
    source.state = AL_PLAYING;
    vell3::src::VELL3SincTable table;
    MonoSincState sinc;
    if (approach >= Approach::SincLow) {
        table.setApproach(approach);
        sinc.setUp(table);
    }
    float history[8] = {};
    hcml::FloatTupleVector block;
    block.resize(512);
    std::vector<double> result;
    float scale = 0.0f;
    while (result.size() < frames) {
        switch (approach) {
        case Approach::Off:
            readNearestMono(source, block, scale, 1.0, outputRate);
            break;
        case Approach::Linear:
            readLinearMono(source, block, scale, 1.0, outputRate, history);
            break;
        case Approach::SincLow:
            readSincMono4(source, block, scale, 1.0, outputRate, sinc, hcml::sseSincDotOps);
            break;
        case Approach::SincMedium:
            readSincMono8(source, block, scale, 1.0, outputRate, sinc, hcml::sseSincDotOps);
            break;
        case Approach::SincHigh:
            readSincMono16(source, block, scale, 1.0, outputRate, sinc, hcml::sseSincDotOps);
            break;
        }
        for (std::uint32_t k = 0; k < block.length; ++k) {
            result.push_back(static_cast<double>(block.data[k]) * scale);
        }
    }
    result.resize(frames);
    source.markDeleted();
    return result;
}

// The tone's frequency in radians per output frame as the reader plays it:
// its position step is the ratio rounded to 16 (nearest, linear) or 19
// (sinc) fraction bits, which moves the tone by up to a millionth.
double playedOmega(Approach approach, double toneHz, double bufferRate, double outputRate) {
    const double bits = approach >= Approach::SincLow ? 524288.0 : 65536.0;
    const double step = std::floor(bufferRate / outputRate * bits + 0.5) / bits;
    return 2 * kPi * toneHz / bufferRate * step;
}

// Level in dB (relative to the tone) of what remains after the least-squares
// fit of a sine and cosine of frequency w (radians per frame) and a constant.
double residualDb(const std::vector<double>& y, std::size_t from, double w) {
    // Normal equations for (sin, cos, 1).
    double m[3][3] = {};
    double v[3] = {};
    for (std::size_t n = from; n < y.size(); ++n) {
        const double basis[3] = {std::sin(w * n), std::cos(w * n), 1.0};
        for (int r = 0; r < 3; ++r) {
            v[r] += basis[r] * y[n];
            for (int c = 0; c < 3; ++c) {
                m[r][c] += basis[r] * basis[c];
            }
        }
    }
    // Gaussian elimination (the system is well conditioned).
    for (int p = 0; p < 3; ++p) {
        for (int r = p + 1; r < 3; ++r) {
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 3; ++c) {
                m[r][c] -= f * m[p][c];
            }
            v[r] -= f * v[p];
        }
    }
    double x[3];
    for (int r = 2; r >= 0; --r) {
        double s = v[r];
        for (int c = r + 1; c < 3; ++c) {
            s -= m[r][c] * x[c];
        }
        x[r] = s / m[r][r];
    }
    double tone = 0.0;
    double rest = 0.0;
    for (std::size_t n = from; n < y.size(); ++n) {
        const double fit = x[0] * std::sin(w * n) + x[1] * std::cos(w * n);
        tone += fit * fit;
        const double e = y[n] - fit - x[2];
        rest += e * e;
    }
    return 10.0 * std::log10(rest / tone);
}

// Output level in dB relative to a full-scale sine.
double levelDb(const std::vector<double>& y, std::size_t from) {
    double sum = 0.0;
    for (std::size_t n = from; n < y.size(); ++n) {
        sum += y[n] * y[n];
    }
    return 10.0 * std::log10(sum / static_cast<double>(y.size() - from) / 0.5);
}

TEST(SampleReaderQuality, ToneAt1kHzAndAliasOf15kHz) {
    const Approach all[] = {Approach::Off, Approach::Linear, Approach::SincLow,
                            Approach::SincMedium, Approach::SincHigh};
    double at1k[5];
    double alias[5];
    for (int a = 0; a < 5; ++a) {
        const std::vector<double> y = readTone(all[a], 1000.0, 44100.0, 48000.0, 20000);
        at1k[a] = residualDb(y, 1024, playedOmega(all[a], 1000.0, 44100.0, 48000.0));
        // Ratio 2: 15 kHz lies above the output's Nyquist frequency of
        // 11025 Hz, so all that comes out is alias (at 7050 Hz).
        const std::vector<double> z = readTone(all[a], 15000.0, 44100.0, 22050.0, 12000);
        alias[a] = levelDb(z, 1024);
        std::printf("%-10s 1 kHz at 44.1/48: %7.1f dB   15 kHz alias at ratio 2: %7.1f dB\n",
                    vell3::src::approachToken(all[a]).c_str(), at1k[a], alias[a]);
    }
    EXPECT_LT(at1k[3], -70.0);  // SincMedium: 256 phases bound it near -76 dB
    for (int a = 2; a < 5; ++a) {
        EXPECT_LT(at1k[a], at1k[1]) << vell3::src::approachToken(all[a]).c_str();
        EXPECT_LT(alias[a], alias[1]) << vell3::src::approachToken(all[a]).c_str();
    }
}

}  // namespace
