#pragma once
// The test tone: a two-second 55 Hz chord of triangle waves (0.1 s rise,
// 0.9 s fall, then silence) synthesised once in memory and written to a pipe
// with one active channel by a thread of its own, "Player" (time-critical).
//
// Playback begins during construction. Destroying the player stops it at the
// next buffer boundary and waits for its thread; the caller keeps at most one
// player and destroys it before making the next.
//
// Threads: constructed and destroyed on the GUI thread; the pipe is used only
// by the player's thread while it plays. The pipe pointer's counter is
// thread-safe, so the caller may drop its own copy at any time.

#include <cstdint>

#include "math/generic_vector.h"
#include "pipe/pipe.h"
#include "slib/smart_ptr.h"
#include "slib/thread.h"

namespace roomtune {

using PipePtr = slib::SmartPtr<audiopipe::Pipe, slib::ThreadsafeCounter>;

class PlayerThread : public slib::Thread {
public:
    // Keeps the pipe, synthesises the tone at the linear amplitude gain (the
    // caller has checked it) and starts playing. On failure (the tone cannot
    // be allocated: slib::OutOfMemoryException; the thread cannot be made)
    // nothing is left playing and the exception passes on.
    PlayerThread(PipePtr pipe, double gain);
    // Stops and joins the thread, then frees the tone and the pipe.
    ~PlayerThread() override;

    // The tone, one float per frame; complete before the thread starts.
    const hcml::GenericVector<float>& getTone() const noexcept { return tone; }

    // Frames in the tone for a pipe of this rate (Hz) and buffer length: the
    // whole number of buffers closest to two seconds, at least one buffer
    // (0 for a buffer length of 0). Throws slib::OutOfMemoryException for a
    // length beyond 2^32 - 1 frames.
    static std::uint32_t toneLength(double sampleRate, std::uint32_t bufferLength);

    // Fills tone for a pipe of this rate and buffer length at linear
    // amplitude gain.
    static void synthesiseTone(hcml::GenericVector<float>& tone, double sampleRate,
                               std::uint32_t bufferLength, double gain);

protected:
    // Starts the pipe, writes the tone buffer by buffer until it ends or a
    // stop is requested, stops the pipe and releases it. A failing write
    // stops and releases the pipe too and ends the thread with the failure.
    void run() override;

private:
    // Fills the tone from the pipe's sample rate and buffer length.
    void synthesiseTone(double gain);

    PipePtr pipe;  // released by the body when it has played
    hcml::GenericVector<float> tone;
};

}  // namespace roomtune
