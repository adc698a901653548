#pragma once
// Helpers for the tests of the decoding DSP: random decoding transforms, the
// direct convolution they must equal, and a pipe that records what it is
// given.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "math/generic_matrix.h"
#include "pipe/pipe.h"
#include "slib/exceptions.h"
#include "slib/mutex.h"
#include "vell3core/strans/time_domain_transform.h"

namespace decodertest {

using Transform = vell3::strans::TimeDomainTransform<float, 1>;

// rows x cols filters of `length` zero taps with the window (start, width).
inline Transform silentTransform(double rate, std::uint32_t start, std::uint32_t width,
                                 std::uint32_t length, std::uint32_t rows, std::uint32_t cols) {
    Transform t;
    t.sampleRate = rate;
    t.start = start;
    t.width = width;
    t.filters.resize(rows, cols);
    for (std::uint32_t i = 0; i < rows * cols; ++i) {
        t.filters[i].resize(length);
        for (std::uint32_t k = 0; k < length; ++k) {
            t.filters[i][k] = 0.0f;
        }
    }
    return t;
}

// rows x cols filters of `length` random taps in [-1, 1] scaled by `scale`;
// only the window (start, width) is filled, the rest is 0.
inline Transform randomTransform(double rate, std::uint32_t start, std::uint32_t width,
                                 std::uint32_t length, std::uint32_t rows, std::uint32_t cols,
                                 unsigned seed, float scale = 1.0f) {
    Transform t = silentTransform(rate, start, width, length, rows, cols);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (std::uint32_t i = 0; i < rows * cols; ++i) {
        for (std::uint32_t k = 0; k < width; ++k) {
            t.filters[i][(start + k) % length] = scale * dist(rng);
        }
    }
    return t;
}

// A dual-band decoding transform: filter (i, j) = a_ij x low + b_ij x high
// over the window, with one random low band and a high band that is either
// a delay of `delay` taps minus the low band (a linear-phase crossover) or,
// for delay < 0, random too. Rows in `silentRows` and columns in
// `silentCols` are all zero.
inline Transform dualBandTransform(double rate, std::uint32_t start, std::uint32_t width,
                                   std::uint32_t length, std::uint32_t rows, std::uint32_t cols,
                                   unsigned seed, int delay,
                                   const std::vector<std::uint32_t>& silentRows,
                                   const std::vector<std::uint32_t>& silentCols) {
    Transform t = silentTransform(rate, start, width, length, rows, cols);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> low(width);
    std::vector<float> high(width);
    for (std::uint32_t k = 0; k < width; ++k) {
        low[k] = 0.2f * dist(rng) * std::exp(-static_cast<float>(k) / 200.0f);
    }
    for (std::uint32_t k = 0; k < width; ++k) {
        high[k] = delay >= 0 ? (static_cast<int>(k) == delay ? 1.0f : 0.0f) - low[k]
                             : 0.2f * dist(rng) * std::exp(-static_cast<float>(k) / 150.0f);
    }
    const auto contains = [](const std::vector<std::uint32_t>& list, std::uint32_t v) {
        for (std::uint32_t x : list) {
            if (x == v) {
                return true;
            }
        }
        return false;
    };
    for (std::uint32_t i = 0; i < rows; ++i) {
        for (std::uint32_t j = 0; j < cols; ++j) {
            const float a = dist(rng);
            const float b = dist(rng);
            const bool silent = contains(silentRows, i) || contains(silentCols, j);
            auto& f = t.filters(i, j);
            for (std::uint32_t k = 0; k < width && !silent; ++k) {
                f[(start + k) % length] = a * low[k] + b * high[k];
            }
        }
    }
    return t;
}

// frames x channels random samples in [-1, 1].
inline hcml::GenericMatrix<float> randomBlock(std::uint32_t frames, std::uint32_t channels,
                                              unsigned seed) {
    hcml::GenericMatrix<float> m(frames, channels);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (float& v : m) {
        v = dist(rng);
    }
    return m;
}

// The direct convolution of interleaved input (frames x rows) with every
// filter's window (tap t = filter[(start + t) mod L]), in double precision:
// frames x cols interleaved.
inline std::vector<double> directConvolution(const Transform& t,
                                             const hcml::GenericMatrix<float>& input) {
    const std::uint32_t frames = input.getRows();
    const std::uint32_t rows = t.filters.getRows();
    const std::uint32_t cols = t.filters.getCols();
    const std::uint32_t length = t.filterLength();
    std::vector<double> out(std::size_t{frames} * cols, 0.0);
    for (std::uint32_t i = 0; i < rows; ++i) {
        for (std::uint32_t j = 0; j < cols; ++j) {
            const auto& f = t.filters(i, j);
            for (std::uint32_t k = 0; k < t.width; ++k) {
                const double tap = f[(t.start + k) % length];
                if (tap == 0.0) {
                    continue;
                }
                for (std::uint32_t n = k; n < frames; ++n) {
                    out[std::size_t{n} * cols + j] += tap * input(n - k, i);
                }
            }
        }
    }
    return out;
}

// A pipe that keeps every written buffer; it can be told to fail a write.
class RecordingPipe : public audiopipe::Pipe {
public:
    RecordingPipe(std::uint32_t bufferLength, std::uint32_t channels, double rate = 48000.0)
        : audiopipe::Pipe("Recorder", 0),
          bufferLength(bufferLength),
          channels(channels),
          rate(rate) {}

    double getSampleRate() override { return rate; }
    std::uint32_t getBufferLength() override { return bufferLength; }
    std::uint32_t getBufferCount() override { return 2; }
    std::uint32_t getLatency() override { return 2 * bufferLength; }
    std::int32_t getReservedValue() override { return 0; }
    std::int32_t getPlaybackChannelCount() override { return static_cast<std::int32_t>(channels); }
    std::string getPlaybackChannelName(std::int32_t i) override {
        return "Out " + std::to_string(i);
    }
    bool isEmulated() override { return false; }
    slib::StandardFormat getStandardFormat() override { return slib::StandardFormat{}; }
    std::int32_t getRecordingChannelCount() override { return 0; }
    std::string getRecordingChannelName(std::int32_t) override { return ""; }

    void start() override {
        slib::MutexLock lock(mutex);
        ++starts;
    }
    void write(const float* frames, float*) override {
        slib::MutexLock lock(mutex);
        if (failAfterWrites >= 0 && writes >= failAfterWrites) {
            throw slib::BadStateException("The device went away.");
        }
        samples.insert(samples.end(), frames, frames + std::size_t{bufferLength} * channels);
        ++writes;
    }
    void stop() override {
        slib::MutexLock lock(mutex);
        ++stops;
        if (failStop) {
            throw slib::BadStateException("Stop refused.");
        }
    }

    std::vector<float> recorded() {
        slib::MutexLock lock(mutex);
        return samples;
    }
    int writeCount() {
        slib::MutexLock lock(mutex);
        return writes;
    }

    slib::Mutex mutex;
    std::uint32_t bufferLength;
    std::uint32_t channels;
    double rate;
    std::vector<float> samples;
    int writes = 0;
    int starts = 0;
    int stops = 0;
    int failAfterWrites = -1;  // fail every write from this count on
    bool failStop = false;
};

}  // namespace decodertest
