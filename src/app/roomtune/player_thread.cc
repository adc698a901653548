/*
 * Computes the whole test tone on the constructing thread, then lets a second thread feed it to
 * the pipe one buffer at a time. The constructor fills the tone before it calls start, so run can
 * read it without a lock. The length is a whole number of pipe buffers, which lets run step by the
 * buffer length.
 */
#include "app/roomtune/player_thread.h"

#include <cmath>
#include <limits>
#include <utility>

#include "slib/exceptions.h"

namespace roomtune {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// 2 pi x 55 Hz.
constexpr double kFundamentalRadiansPerSecond = 345.57519189487726;
// 1 / 0.9: the fall from 1 to 0 between t = 0.1 and t = 1.
constexpr double kFallFactor = 1.1111111111111112;
// 2 / pi.
constexpr double kTriangleScale = 0.6366197723675814;

// Unit triangle wave of period 2 pi, rising through 0 at x = 0.
double triangle(double x) { return kTriangleScale * std::asin(std::sin(x)); }

}  // namespace

// In the body, pipe names the moved-from parameter, so the member is reached through the
// one-argument synthesiseTone. The pipe must not be null.
PlayerThread::PlayerThread(PipePtr pipe, double gain)
    : slib::Thread("Player", 4), pipe(std::move(pipe)) {
    synthesiseTone(gain);
    start();
}

PlayerThread::~PlayerThread() {
    // run uses tone and pipe, so the thread must have ended before either is released.
    join();
    tone.resize(0);
    pipe = PipePtr();
}

std::uint32_t PlayerThread::toneLength(double sampleRate, std::uint32_t bufferLength) {
    if (bufferLength == 0)
        return 0;
    // Rounds to the nearest count: 44100 Hz and 1024 frames give 86.13, so 86 buffers or 88064
    // frames.
    const double buffers = std::floor(2.0 * sampleRate / bufferLength + 0.5);
    // Negated so that NaN is refused too; the bound also keeps the product below within 64 bits.
    if (!(buffers < 4294967296.0))
        throw slib::OutOfMemoryException();
    const std::uint64_t frames =
        std::uint64_t{bufferLength} * static_cast<std::uint64_t>(buffers > 0 ? buffers : 0);
    if (frames > std::numeric_limits<std::uint32_t>::max())
        throw slib::OutOfMemoryException();
    return frames == 0 ? bufferLength : static_cast<std::uint32_t>(frames);
}

void PlayerThread::synthesiseTone(hcml::GenericVector<float>& tone, double sampleRate,
                                  std::uint32_t bufferLength, double gain) {
    const std::uint32_t n = toneLength(sampleRate, bufferLength);
    tone.resize(n);
    const double level = gain * 0.04;
    const double phaseStep = kFundamentalRadiansPerSecond / sampleRate;
    const double timeStep = 2.0 / n;
    double t = 0.0;
    double p = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        double envelope = 0.0;
        if (t < 0.1)
            envelope = 10.0 * t;
        else if (t < 1.0)
            envelope = (1.0 - t) * kFallFactor;
        // The fundamental at weight 2 and harmonics 2, 8, 10, 12, 16 and 20.
        const double wave = triangle(2.0 * p) + 2.0 * triangle(p) + triangle(8.0 * p) +
                            triangle(10.0 * p) + triangle(12.0 * p) + triangle(16.0 * p) +
                            triangle(20.0 * p);
        tone[i] = static_cast<float>(wave * envelope * envelope * level);
        p += phaseStep;
        // The harmonics are whole multiples of p, so taking off a full turn causes no jump in the
        // wave.
        if (p > kTwoPi)
            p -= kTwoPi;
        t += timeStep;
    }
}

void PlayerThread::synthesiseTone(double gain) {
    synthesiseTone(tone, pipe->getSampleRate(), pipe->getBufferLength(), gain);
}

void PlayerThread::run() {
    const std::uint32_t n = tone.getLength();
    const std::uint32_t b = pipe->getBufferLength();
    try {
        pipe->start();
        // n is a multiple of b, so the last write ends exactly at n; a buffer length of 0 gives n
        // = 0 and no pass.
        for (std::uint32_t offset = 0; !stopRequested() && offset < n; offset += b)
            pipe->write(tone.getData() + offset, nullptr);
    } catch (...) {
        // The failure is what the thread reports; a second one from stopping
        // would hide it.
        try {
            pipe->stop();
        } catch (...) {
        }
        pipe = PipePtr();
        throw;
    }
    pipe->stop();
    pipe = PipePtr();
}

}  // namespace roomtune
