#pragma once
// Test helpers for end-to-end checks through the exported functions: test
// signals for buffers and a reader of the WAV capture device's file.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pipe/pipe_test_support.h"
#include "platform/dsound/wav_writer.h"
#include "support/temp_dir.h"

namespace apitest {

// A capture file as floats (full scale 1), interleaved.
struct Capture {
    int channels = 0;
    std::vector<double> samples;

    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
    double at(std::size_t frame, int channel) const { return samples[frame * channels + channel]; }
    // Energy of one channel (or of all, channel -1) over [begin, end).
    double energy(std::size_t begin, std::size_t end, int channel = -1) const {
        double sum = 0.0;
        for (std::size_t f = begin; f < end && f < frames(); ++f) {
            for (int c = 0; c < channels; ++c) {
                if (channel < 0 || channel == c)
                    sum += at(f, c) * at(f, c);
            }
        }
        return sum;
    }
    // The first frame in which any channel exceeds `threshold`, or frames().
    std::size_t firstAbove(double threshold) const {
        for (std::size_t f = 0; f < frames(); ++f) {
            for (int c = 0; c < channels; ++c) {
                if (std::fabs(at(f, c)) > threshold)
                    return f;
            }
        }
        return frames();
    }
};

// Reads a capture file of 32-bit PCM; the channel count from its header.
inline Capture readCaptureFile(const std::string& path) {
    Capture capture;
    capture.channels = pipetest::captureChannelCount(path);
    if (capture.channels == 0)
        return capture;
    for (std::int32_t s : pipetest::readCapture(path))
        capture.samples.push_back(s / 2147483648.0);
    return capture;
}

// Deterministic white noise, uniform in [-amplitude, amplitude].
inline std::vector<float> whiteNoise(std::size_t frames, float amplitude, std::uint32_t seed = 1) {
    std::vector<float> out(frames);
    std::uint32_t state = seed;
    for (float& v : out) {
        state = state * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

inline std::vector<float> sine(std::size_t frames, double frequency, double rate, float amplitude) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * i / rate));
    return out;
}

}  // namespace apitest
